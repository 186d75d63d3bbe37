// The size watch on copy sources and the size check of targets.
#include "copy/sized_source.hpp"

#include <algorithm>
#include <cerrno>

namespace zrk {

namespace {

class SizedSource final : public platform::File {
public:
    SizedSource(std::unique_ptr<platform::File> inner, std::uint64_t size)
        : inner_(std::move(inner)), left_(size) {}

    platform::Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        got = 0;
        if (n == 0) return 0;
        if (left_ == 0) return confirm_end();
        const std::size_t asked = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
        if (platform::Errno e = inner_->read(buffer, asked, got)) return e;
        // The end came before the size the file had when it was opened.
        if (got == 0) return EIO;
        left_ -= got;
        return 0;
    }
    platform::Errno write(const void*, std::size_t, std::size_t& put) override {
        put = 0;
        return EBADF;
    }
    platform::Errno read_line(char* buffer, std::size_t size, bool& got) override {
        return inner_->read_line(buffer, size, got);
    }
    platform::Errno close() override { return inner_->close(); }
    platform::Errno transfer_to(File& target, std::size_t n, std::size_t& moved) override {
        moved = 0;
        // At the size: the host is asked for one byte more, which must not be
        // there (one that came went to the target: the source grew, and the
        // target's error says the copy is not whole).
        if (left_ == 0) {
            if (n == 0) return ENOSYS;
            const platform::Errno e = inner_->transfer_to(target, 1, moved);
            return moved == 0 ? e : EFBIG;
        }
        const std::size_t asked = static_cast<std::size_t>(std::min<std::uint64_t>(n, left_));
        const platform::Errno e = inner_->transfer_to(target, asked, moved);
        left_ -= std::min<std::uint64_t>(moved, left_);
        return e;
    }
    platform::Errno facts(platform::OpenFileFacts& out) override { return inner_->facts(out); }

private:
    // All the bytes are in: one more must not be there.
    platform::Errno confirm_end() {
        unsigned char probe = 0;
        std::size_t got = 0;
        if (platform::Errno e = inner_->read(&probe, 1, got)) return e;
        return got == 0 ? 0 : EIO;
    }

    std::unique_ptr<platform::File> inner_;
    std::uint64_t left_;
};

}  // namespace

Status watch_source_size(std::unique_ptr<platform::File>& file, std::uint64_t& size, bool& known) {
    size = 0;
    known = false;
    platform::OpenFileFacts facts;
    const platform::Errno e = file->facts(facts);
    if (e == ENOSYS) return Status::ok;
    if (e != 0) return Status::cannot_read;
    if (!facts.regular) return Status::not_found;
    if (facts.size > largest_copy_source) return Status::cannot_read;
    size = facts.size;
    known = true;
    file = std::make_unique<SizedSource>(std::move(file), facts.size);
    return Status::ok;
}

Status check_target_size(platform::File& target, std::uint64_t expected) {
    platform::OpenFileFacts facts;
    const platform::Errno e = target.facts(facts);
    if (e == ENOSYS) return Status::ok;
    if (e != 0 || facts.size != expected) return Status::cannot_write;
    return Status::ok;
}

}  // namespace zrk
