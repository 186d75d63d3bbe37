// Where an image's bytes come from. The readers in this folder see an image
// only through ByteSource, so the same code runs over a host file, over the
// DOS machine's host seam, or over bytes in memory (tests, fuzzing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zrk::image {

// A POSIX errno value; 0 is success.
using Errno = int;

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The image's length in bytes, fixed for the source's life.
    virtual std::uint64_t size() const = 0;
    // Reads exactly n bytes at offset: EIO when the range runs past the end
    // or the read fails, and the buffer's contents are then unspecified.
    virtual Errno read_at(std::uint64_t offset, void* buffer, std::size_t n) = 0;
};

// Bytes held in memory.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    MemorySource(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
    std::uint64_t size() const override { return bytes_.size(); }
    Errno read_at(std::uint64_t offset, void* buffer, std::size_t n) override;

private:
    std::vector<std::uint8_t> bytes_;
};

// A regular host file opened for reading through the standard library (the
// tools' way in; the DOS machine brings its own source over the host seam).
// ENOENT, EACCES, or EISDIR/EINVAL when the name is no regular file.
Errno open_file_source(const std::string& host_path, std::shared_ptr<ByteSource>& out);

}  // namespace zrk::image
