// The in-memory source and the standard-library file source.
#include "image/byte_source.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace zrk::image {

Errno MemorySource::read_at(std::uint64_t offset, void* buffer, std::size_t n) {
    // The offset is tested first so that the subtraction cannot wrap, as offset + n could. Of 10
    // bytes, 3 at offset 8 give EIO, while 0 at offset 10 succeed.
    if (offset > bytes_.size() || n > bytes_.size() - offset) return EIO;
    // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
    if (n != 0) std::memcpy(buffer, bytes_.data() + offset, n);
    return 0;
}

namespace {

// All reads share one stream position, so calls on the same object must not overlap.
class FileSource final : public ByteSource {
public:
    FileSource(std::ifstream in, std::uint64_t size) : in_(std::move(in)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    Errno read_at(std::uint64_t offset, void* buffer, std::size_t n) override {
        if (offset > size_ || n > size_ - offset) return EIO;
        // Error flags left by an earlier short read would make the seek and the read fail too.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(n));
        // A file that has shrunk since its size was taken shows up here as a short count.
        return in_.gcount() == static_cast<std::streamsize>(n) ? 0 : EIO;
    }

private:
    std::ifstream in_;
    std::uint64_t size_;
};

}  // namespace

Errno open_file_source(const std::string& host_path, std::shared_ptr<ByteSource>& out) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(host_path, error);
    // A status that could not be determined also counts as not existing, so that failure returns
    // ENOENT as well.
    if (!fs::exists(status)) return ENOENT;
    if (fs::is_directory(status)) return EISDIR;
    // Only a regular file has a length to trust; a FIFO or device could block
    // or run on without end.
    if (!fs::is_regular_file(status)) return EINVAL;
    const std::uintmax_t size = fs::file_size(host_path, error);
    if (error) return EIO;
    std::ifstream in(host_path, std::ios::binary);
    if (!in) return EACCES;
    // The caller's pointer is replaced only on success; the size taken above stays the source's
    // length.
    out = std::make_shared<FileSource>(std::move(in), size);
    return 0;
}

}  // namespace zrk::image
