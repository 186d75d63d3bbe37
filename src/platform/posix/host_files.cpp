// The host seam's files and directories on POSIX: every call below a drive's
// root is an *at() call on an open directory; a name that must not be a link
// is opened with O_NOFOLLOW, and modes and times are changed on the file held
// open (held_entry.hpp). Only this file and its neighbours in posix/ call
// the file system.
#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/host.hpp"
#include "platform/host/native_handle.hpp"
#include "platform/posix/held_entry.hpp"
#include "platform/posix/unique_fd.hpp"

namespace zrk::platform::host {

namespace {

int fd_of(const Directory& dir) { return static_cast<int>(dir.native()); }

EntryKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::file;
    if (S_ISDIR(mode)) return EntryKind::directory;
    if (S_ISLNK(mode)) return EntryKind::link;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::device;
    return EntryKind::other;
}

void describe(const struct stat& st, EntryInfo& out) {
    out.kind = kind_of(st.st_mode);
    out.owner_writable = (st.st_mode & S_IWUSR) != 0;
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.times.access_seconds = st.st_atim.tv_sec;
    out.times.access_nanoseconds = st.st_atim.tv_nsec;
    out.times.modify_seconds = st.st_mtim.tv_sec;
    out.times.modify_nanoseconds = st.st_mtim.tv_nsec;
    out.change_seconds = st.st_ctim.tv_sec;
    out.change_nanoseconds = st.st_ctim.tv_nsec;
    out.identity = FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                                static_cast<std::uint64_t>(st.st_ino)};
}

int link_flag(Links links) { return links == Links::refuse ? AT_SYMLINK_NOFOLLOW : 0; }

// A plain file with other names (hard links) may be seen under them outside
// the drive: where links are refused, it is not written, nor are its mode or
// times changed, through this one.
bool shared_by_other_names(const struct stat& st, Links links) {
    return links == Links::refuse && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

}  // namespace

// --- handles ---

Errno close_native(std::intptr_t native) {
    return ::close(static_cast<int>(native)) != 0 ? errno : 0;
}

Errno FileHandle::read(void* buffer, std::size_t n, std::size_t& got) {
    got = 0;
    if (!is_open()) return EBADF;
    for (;;) {
        const ssize_t r = ::read(static_cast<int>(native_), buffer, n);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        got = static_cast<std::size_t>(r);
        return 0;
    }
}

Errno FileHandle::write(const void* buffer, std::size_t n, std::size_t& put) {
    put = 0;
    if (!is_open()) return EBADF;
    const auto* p = static_cast<const unsigned char*>(buffer);
    while (put < n) {
        const ssize_t w = ::write(static_cast<int>(native_), p + put, n - put);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (w == 0) return EIO;
        put += static_cast<std::size_t>(w);
    }
    return 0;
}

Errno FileHandle::stat(EntryInfo& out) const {
    struct stat st {};
    if (!is_open()) return EBADF;
    if (::fstat(static_cast<int>(native_), &st) != 0) return errno;
    describe(st, out);
    return 0;
}

bool FileHandle::can_send() {
    struct stat st {};
    if (!is_open() || ::fstat(static_cast<int>(native_), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int flags = ::fcntl(static_cast<int>(native_), F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
}

bool FileHandle::can_receive() {
    struct stat st {};
    if (!is_open() || ::fstat(static_cast<int>(native_), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The kernel takes no copy into a file in append mode.
    const int flags = ::fcntl(static_cast<int>(native_), F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && (flags & O_APPEND) == 0;
}

Errno FileHandle::send_to(FileHandle& target, std::size_t n, std::size_t& moved) {
    moved = 0;
#if defined(__linux__)
    for (;;) {
        const ssize_t r = ::copy_file_range(static_cast<int>(native_), nullptr,
                                            static_cast<int>(target.native_), nullptr, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r > 0) {
            moved = static_cast<std::size_t>(r);
            return 0;
        }
        // A full disk or a file grown too large is the target's; anything
        // else (the end, a host that cannot, an error whose side is unknown)
        // is left to reads and writes, which tell whose it is.
        if (r < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) return errno;
        return ENOSYS;
    }
#else
    (void)target;
    (void)n;
    return ENOSYS;
#endif
}

Errno FileHandle::take_back(std::size_t n) {
    if (!is_open()) return EBADF;
    const int fd = static_cast<int>(native_);
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return errno;
    if (static_cast<std::uint64_t>(at) < n) return EINVAL;
    const off_t to = at - static_cast<off_t>(n);
    if (n > 0 && (::ftruncate(fd, to) != 0 || ::lseek(fd, to, SEEK_SET) < 0)) return errno;
    return 0;
}

Errno FileHandle::try_lock() {
    if (!is_open()) return EBADF;
    while (::flock(static_cast<int>(native_), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return errno == EWOULDBLOCK ? EBUSY : errno;
    }
    return 0;
}

// --- directories ---

Errno open_directory(const std::string& host_path, Directory& out) {
    const int fd = ::open(host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    out = Directory(fd);
    return 0;
}

Errno open_directory(const Directory& at, const std::string& name, Links links, Directory& out) {
    const int nofollow = links == Links::refuse ? O_NOFOLLOW : 0;
    const int fd = ::openat(fd_of(at), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | nofollow);
    if (fd < 0) {
        const int error = errno;
        // O_DIRECTORY tells a link as "not a directory"; say what is in the way.
        struct stat st {};
        if (links == Links::refuse && error == ENOTDIR &&
            ::fstatat(fd_of(at), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            return ELOOP;
        return error;
    }
    out = Directory(fd);
    return 0;
}

Errno list_directory(const Directory& dir, std::vector<std::string>& names) {
    // fdopendir takes the descriptor over, so it gets a copy of its own.
    posix::UniqueFd copy(::fcntl(fd_of(dir), F_DUPFD_CLOEXEC, 0));
    if (!copy) return errno;
    posix::UniqueDir stream(::fdopendir(copy.get()));
    if (!stream) return errno;
    (void)copy.release();  // the stream's now
    ::rewinddir(stream.get());
    names.clear();
    errno = 0;
    while (const dirent* entry = ::readdir(stream.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    return errno;
}

Errno make_directory(const Directory& at, const std::string& name) {
    return ::mkdirat(fd_of(at), name.c_str(), 0777) != 0 ? errno : 0;
}

Errno remove_directory(const Directory& at, const std::string& name) {
    return ::unlinkat(fd_of(at), name.c_str(), AT_REMOVEDIR) != 0 ? errno : 0;
}

Errno enter_directory(const Directory& dir) { return ::fchdir(fd_of(dir)) != 0 ? errno : 0; }

// --- entries ---

Errno stat_entry(const Directory& at, const std::string& name, Links links, EntryInfo& out) {
    struct stat st {};
    if (::fstatat(fd_of(at), name.c_str(), &st, link_flag(links)) != 0) return errno;
    describe(st, out);
    return 0;
}

Errno open_file(const Directory& at, const std::string& name, FileAccess access, Links links,
                FileHandle& out) {
    int flags = O_CLOEXEC | O_NONBLOCK;  // a FIFO must not hold the open up
    switch (access) {
    case FileAccess::read: flags |= O_RDONLY; break;
    case FileAccess::write: flags |= O_WRONLY | O_CREAT; break;  // cut once it is known to be ours
    case FileAccess::append_update: flags |= O_RDWR | O_CREAT | O_APPEND; break;
    }
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    posix::UniqueFd fd(::openat(fd_of(at), name.c_str(), flags, 0666));
    if (!fd) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return EACCES;
    if (access != FileAccess::read && shared_by_other_names(st, links)) return EMLINK;
    if (access == FileAccess::write && S_ISREG(st.st_mode) && st.st_size > 0 &&
        ::ftruncate(fd.get(), 0) != 0)
        return errno;
    const int fl = ::fcntl(fd.get(), F_GETFL);
    if (fl >= 0) (void)::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
    out = FileHandle(fd.release());
    return 0;
}

Errno remove_file(const Directory& at, const std::string& name) {
    return ::unlinkat(fd_of(at), name.c_str(), 0) != 0 ? errno : 0;
}

Errno rename_entry(const Directory& from_dir, const std::string& from, const Directory& to_dir,
                   const std::string& to) {
#if defined(RENAME_NOREPLACE)
    if (::renameat2(fd_of(from_dir), from.c_str(), fd_of(to_dir), to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    // A file system without the atomic form: look first.
    struct stat st {};
    if (::fstatat(fd_of(to_dir), to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(fd_of(from_dir), from.c_str(), fd_of(to_dir), to.c_str()) != 0 ? errno : 0;
}

Errno set_owner_writable(const Directory& at, const std::string& name, bool writable,
                         Links links) {
    // The mode is read from and written to the one file held, never by name twice.
    posix::HeldEntry entry;
    if (Errno e = entry.hold(fd_of(at), name, links == Links::follow)) return e;
    if (shared_by_other_names(entry.status(), links)) return EMLINK;
    mode_t mode = entry.status().st_mode & 07777;
    mode = writable ? (mode | S_IWUSR) : (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
    return entry.change_mode(mode);
}

Errno set_times(const Directory& at, const std::string& name, const FileTimes& times,
                Links links) {
    if (times.access_nanoseconds < 0 || times.access_nanoseconds > 999999999 ||
        times.modify_nanoseconds < 0 || times.modify_nanoseconds > 999999999)
        return EINVAL;
    timespec ts[2];
    ts[0].tv_sec = static_cast<time_t>(times.access_seconds);
    ts[0].tv_nsec = static_cast<long>(times.access_nanoseconds);
    ts[1].tv_sec = static_cast<time_t>(times.modify_seconds);
    ts[1].tv_nsec = static_cast<long>(times.modify_nanoseconds);
    // A link at the name is refused (ELOOP) rather than given the times.
    posix::HeldEntry entry;
    if (Errno e = entry.hold(fd_of(at), name, links == Links::follow)) return e;
    if (shared_by_other_names(entry.status(), links)) return EMLINK;
    return entry.change_times(ts);
}

Errno check_write_access(const Directory& at, const std::string& name) {
    return ::faccessat(fd_of(at), name.c_str(), W_OK, 0) != 0 ? errno : 0;
}

Errno disk_space(const Directory& dir, DiskSpace& out) {
    struct statvfs vfs {};
    if (::fstatvfs(fd_of(dir), &vfs) != 0) return errno;
    out.block_bytes = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    out.free_blocks = static_cast<std::uint64_t>(vfs.f_bavail);
    out.total_blocks = static_cast<std::uint64_t>(vfs.f_blocks);
    return 0;
}

Errno stat_path(const std::string& host_path, EntryInfo& out) {
    struct stat st {};
    if (::stat(host_path.c_str(), &st) != 0) return errno;
    describe(st, out);
    return 0;
}

Errno make_directories(const std::string& host_path) {
    std::size_t i = 0;
    while (i <= host_path.size()) {
        std::size_t slash = host_path.find('/', i);
        if (slash == std::string::npos) slash = host_path.size();
        const std::string so_far = host_path.substr(0, slash);
        i = slash + 1;
        if (so_far.empty()) continue;
        if (::mkdir(so_far.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    }
    struct stat st {};
    if (::stat(host_path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace zrk::platform::host
