// A directory entry held by descriptor; see held_entry.hpp.
#include "platform/posix/held_entry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zrk::platform::posix {

namespace {

// What opens an entry without reading it: O_PATH does not open the file at
// all (a device's driver never hears of it); elsewhere a read-only open that
// neither blocks nor takes a terminal.
#if defined(O_PATH)
constexpr int hold_flags = O_PATH | O_CLOEXEC;
#else
constexpr int hold_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif
constexpr int read_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

Errno HeldEntry::hold(int directory_fd, const std::string& name, bool follow_links) {
    directory_ = directory_fd;
    name_ = name;
    follow_links_ = follow_links;
    fd_.reset(::openat(directory_fd, name.c_str(), hold_flags | (follow_links ? 0 : O_NOFOLLOW)));
    if (!fd_) return errno;
    if (::fstat(fd_.get(), &status_) != 0) return errno;
    // O_PATH with O_NOFOLLOW holds the link itself.
    if (S_ISLNK(status_.st_mode)) return ELOOP;
    return 0;
}

std::string HeldEntry::proc_name() const { return "/proc/self/fd/" + std::to_string(fd_.get()); }

Errno HeldEntry::reopen(UniqueFd& out) const {
    out.reset(::openat(directory_, name_.c_str(), read_flags | (follow_links_ ? 0 : O_NOFOLLOW)));
    if (!out) return errno;
    struct stat now {};
    if (::fstat(out.get(), &now) != 0) return errno;
    // Another file came under the name meanwhile: not the one to change.
    if (now.st_dev != status_.st_dev || now.st_ino != status_.st_ino) return ENOENT;
    return 0;
}

Errno HeldEntry::change_mode(mode_t mode) {
    if (!fd_) return EBADF;
#if defined(O_PATH)
    // A descriptor of O_PATH takes no fchmod; its name under /proc is the
    // held file itself, whatever happens to the name in the directory.
    if (::chmod(proc_name().c_str(), mode) == 0) return 0;
    if (errno != ENOENT) return errno;
    UniqueFd readable;
    if (Errno e = reopen(readable)) return e;
    return ::fchmod(readable.get(), mode) != 0 ? errno : 0;
#else
    return ::fchmod(fd_.get(), mode) != 0 ? errno : 0;
#endif
}

Errno HeldEntry::change_times(const timespec times[2]) {
    if (!fd_) return EBADF;
#if defined(O_PATH)
    if (::utimensat(AT_FDCWD, proc_name().c_str(), times, 0) == 0) return 0;
    if (errno != ENOENT) return errno;
    UniqueFd readable;
    if (Errno e = reopen(readable)) return e;
    return ::futimens(readable.get(), times) != 0 ? errno : 0;
#else
    return ::futimens(fd_.get(), times) != 0 ? errno : 0;
#endif
}

}  // namespace zrk::platform::posix
