// The bounded reading of input files.
#include "system/input_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zrk {

namespace {

// Delivers at most `budget` bytes (in text mode: characters, never more than
// the bytes they came from) and then reports the end of the file.
class BoundedFile final : public platform::File {
public:
    BoundedFile(std::unique_ptr<platform::File> inner, std::uint64_t budget)
        : inner_(std::move(inner)), budget_(budget) {}

    platform::Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        got = 0;
        const std::size_t asked = static_cast<std::size_t>(std::min<std::uint64_t>(n, budget_));
        if (asked == 0) return 0;
        const platform::Errno e = inner_->read(buffer, asked, got);
        budget_ -= std::min<std::uint64_t>(got, budget_);
        return e;
    }
    platform::Errno write(const void*, std::size_t, std::size_t& put) override {
        put = 0;
        return EBADF;
    }
    platform::Errno read_line(char* buffer, std::size_t size, bool& got) override {
        got = false;
        if (budget_ == 0 || size == 0) return 0;
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(size, budget_ + 1));
        const platform::Errno e = inner_->read_line(buffer, room, got);
        // A line of NULs counts too: every line spends something.
        if (got) budget_ -= std::min<std::uint64_t>(std::max<std::size_t>(1, strnlen(buffer, room)), budget_);
        return e;
    }
    platform::Errno close() override { return inner_->close(); }
    platform::Errno facts(platform::OpenFileFacts& out) override { return inner_->facts(out); }

private:
    std::unique_ptr<platform::File> inner_;
    std::uint64_t budget_;
};

}  // namespace

platform::Errno open_input(const std::string& path, bool text,
                           std::unique_ptr<platform::File>& out) {
    std::unique_ptr<platform::File> file;
    if (platform::Errno e = platform::machine().open_file(path, platform::OpenMode::read, text, file))
        return e;
    if (!file) return ENOENT;
    platform::OpenFileFacts facts;
    const platform::Errno asked = file->facts(facts);
    if (asked == ENOSYS) {
        out = std::move(file);
        return 0;
    }
    if (asked != 0) return asked;
    if (!facts.regular) return EACCES;
    out = std::make_unique<BoundedFile>(std::move(file), facts.size);
    return 0;
}

}  // namespace zrk
