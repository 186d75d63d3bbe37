// Owners of POSIX descriptors and directory streams: closed on every way out.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <utility>

namespace zrk::platform::posix {

// Each owner holds one handle and closes it in its destructor, skipping the empty values -1 and
// null. A UniqueFd can pass its descriptor on by move, built on release and reset, while a
// UniqueDir stays where it was made. get only lends the handle.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    explicit operator bool() const { return is_open(); }
    // Leaves this owner empty without closing; the caller must now close the descriptor.
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        // The old descriptor is closed before the new one is stored, so fd must not be the number
        // already held.
        if (fd_ >= 0) (void)::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

class UniqueDir {
public:
    UniqueDir() = default;
    explicit UniqueDir(DIR* dir) : dir_(dir) {}
    ~UniqueDir() {
        if (dir_ != nullptr) (void)::closedir(dir_);
    }
    UniqueDir(const UniqueDir&) = delete;
    UniqueDir& operator=(const UniqueDir&) = delete;

    DIR* get() const { return dir_; }
    explicit operator bool() const { return dir_ != nullptr; }

private:
    DIR* dir_ = nullptr;
};

}  // namespace zrk::platform::posix
