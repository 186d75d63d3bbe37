// The DOS machine over host directories: resolving DOS paths drive by drive
// with FAT-style name matching, the file and directory services, drives and
// their current directories, volume labels, the changer and the profile.
// POSIX calls only; the choices where DOS and the host differ are listed in
// dos_machine.hpp.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/ascii.hpp"
#include "platform/dos/dos_machine.hpp"

namespace zrk::platform::dos {

namespace {

constexpr const char* label_file = ".windows-label";
constexpr std::size_t label_length = 11;


bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string join_host(const std::string& root, const std::vector<std::string>& parts) {
    std::string out = root;
    for (const auto& p : parts) {
        if (out.empty() || out.back() != '/') out += '/';
        out += p;
    }
    return out;
}

// A DOS path taken apart and mapped onto the host.
struct Resolved {
    int drive = 0;
    std::vector<std::string> parts;  // names below the root, host spelling where found
    std::string host;
    bool last_exact = true;          // the final name matched exactly (or was not found)
    std::string last_given;          // the final name as it was given
};

// Reads the label file of a medium root: ENOENT when there is none.
Errno read_label_file(const std::string& root, std::string& out) {
    std::string path = root + "/" + label_file;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ENOENT;
    }
    std::string text;
    char buf[256];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return e;
        }
        if (r == 0) break;
        text.append(buf, static_cast<std::size_t>(r));
        if (text.find('\n') != std::string::npos || text.size() > 4096) break;
    }
    ::close(fd);
    if (std::size_t lf = text.find('\n'); lf != std::string::npos) text.resize(lf);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    if (text.size() > label_length) text.resize(label_length);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty()) return ENOENT;
    out = text;
    return 0;
}

// Writes the label file, never through a symbolic link.
Errno write_label_file(const std::string& root, const std::string& label) {
    std::string text = label;
    if (text.size() > label_length) text.resize(label_length);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty() || text.find_first_of("\r\n") != std::string::npos) return EINVAL;
    text += '\n';
    std::string path = root + "/" + label_file;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return e;
        }
        done += static_cast<std::size_t>(w);
    }
    if (::close(fd) != 0) return errno;
    return 0;
}

// ZRKINST 2 -> ZRKINST.2, ABCDEFGH 3 -> ABCDEFGH. 3, DISK1 -> DISK1.
std::string file_name_form(const std::string& label) {
    std::string name = label.substr(0, std::min<std::size_t>(8, label.size()));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (label.size() <= 8) return name;
    return name + "." + label.substr(8);
}

std::uint32_t host_available_memory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kb = 0;
    std::string unit;
    while (meminfo >> key >> kb >> unit) {
        if (key == "MemAvailable:") return static_cast<std::uint32_t>(std::min<std::uint64_t>(kb * 1024, UINT32_MAX));
    }
    long pages = ::sysconf(_SC_AVPHYS_PAGES);
    long page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return 0;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page), UINT32_MAX));
}

class HostDirectoryMachine final : public DosMachine {
public:
    explicit HostDirectoryMachine(MachineConfig config) : cfg_(std::move(config)) {
        for (int d = 0; d < drive_count; ++d) state_[d].medium = cfg_.drives[d].first_medium;
        choose_start_drive();
    }

    // --- files ---
    Errno open_file(const std::string& path, OpenMode mode, bool text, std::unique_ptr<File>& out) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        int flags = O_CLOEXEC | O_NONBLOCK;
        bool readable = true, writable = false;
        switch (mode) {
        case OpenMode::read:
            flags |= O_RDONLY;
            break;
        case OpenMode::write:
            flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
            readable = false;
            writable = true;
            break;
        case OpenMode::append_update:
            flags |= O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW;
            writable = true;
            break;
        }
        if (writable) {
            if (Errno e = link_in_way(r)) return e;
            // The read-only attribute holds for root too, as on DOS.
            struct stat st {};
            if (::lstat(r.host.c_str(), &st) == 0) {
                if (S_ISDIR(st.st_mode)) return EACCES;
                if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return EACCES;
            }
        }
        int fd = ::open(r.host.c_str(), flags, 0666);
        if (fd < 0) return errno == EISDIR ? EACCES : errno;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            int e = errno;
            ::close(fd);
            return e;
        }
        if (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
            ::close(fd);
            return EACCES;
        }
        int fl = ::fcntl(fd, F_GETFL);
        if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
        out = make_dos_file(fd, readable, writable, text);
        return 0;
    }

    Errno get_attributes(const std::string& path, FileAttributes& out) override {
        struct stat st {};
        if (Errno e = stat_path(path, st)) return e;
        out.directory = S_ISDIR(st.st_mode);
        out.read_only = (st.st_mode & S_IWUSR) == 0;
        return 0;
    }

    Errno set_read_only(const std::string& path, bool read_only) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        if (Errno e = link_in_way(r)) return e;
        struct stat st {};
        if (::stat(r.host.c_str(), &st) != 0) return errno;
        mode_t mode = st.st_mode & 07777;
        mode = read_only ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
        if (::chmod(r.host.c_str(), mode) != 0) return errno;
        return 0;
    }

    Errno check_access(const std::string& path, bool write) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        struct stat st {};
        if (::stat(r.host.c_str(), &st) != 0) return errno;
        if (!write) return 0;
        if ((st.st_mode & S_IWUSR) == 0) return EACCES;
        if (::access(r.host.c_str(), W_OK) != 0) return errno;
        return 0;
    }

    Errno delete_file(const std::string& path) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        if (Errno e = link_in_way(r)) return e;
        struct stat st {};
        if (::lstat(r.host.c_str(), &st) != 0) return errno;
        if (S_ISDIR(st.st_mode)) return EACCES;
        if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return EACCES;
        if (::unlink(r.host.c_str()) != 0) return errno == EISDIR ? EACCES : errno;
        return 0;
    }

    Errno rename_file(const std::string& from, const std::string& to) override {
        Resolved a, b;
        if (Errno e = resolve(from, a)) return e;
        if (Errno e = resolve(to, b)) return e;
        if (Errno e = link_in_way(a)) return e;
        if (Errno e = link_in_way(b)) return e;
        if (a.drive != b.drive || a.host.rfind(root(a.drive), 0) != 0 || b.host.rfind(root(b.drive), 0) != 0)
            return EXDEV;
        struct stat sa {};
        if (::lstat(a.host.c_str(), &sa) != 0) return errno;
        std::string target = b.host;
        if (!b.last_exact) {
            // FOO -> foo: the target matched the source only without case; rename to the new spelling.
            struct stat sb {};
            if (::lstat(b.host.c_str(), &sb) == 0 && sb.st_dev == sa.st_dev && sb.st_ino == sa.st_ino) {
                std::vector<std::string> parts = b.parts;
                parts.back() = b.last_given;
                target = join_host(root(b.drive), parts);
            }
        }
        struct stat sb {};
        if (::lstat(target.c_str(), &sb) == 0) return EEXIST;
        if (::rename(a.host.c_str(), target.c_str()) != 0) return errno;
        return 0;
    }

    Errno make_directory(const std::string& path) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        if (r.parts.empty()) return EEXIST;  // the root
        if (Errno e = link_in_way(r)) return e;
        if (::mkdir(r.host.c_str(), 0777) != 0) return errno;
        return 0;
    }

    Errno remove_directory(const std::string& path) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        if (r.parts.empty()) return EACCES;  // a root cannot go
        if (Errno e = link_in_way(r)) return e;
        struct stat st {};
        if (::lstat(r.host.c_str(), &st) != 0) return errno;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
        if (r.parts == state_[r.drive].cwd) return EACCES;  // DOS keeps the current directory
        if (::rmdir(r.host.c_str()) != 0) return errno;
        return 0;
    }

    Errno get_file_times(const std::string& path, FileTimes& out) override {
        struct stat st {};
        if (Errno e = stat_path(path, st)) return e;
        out.access_seconds = st.st_atim.tv_sec;
        out.access_nanoseconds = st.st_atim.tv_nsec;
        out.modify_seconds = st.st_mtim.tv_sec;
        out.modify_nanoseconds = st.st_mtim.tv_nsec;
        return 0;
    }

    Errno set_file_times(const std::string& path, const FileTimes& times) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        if (Errno e = link_in_way(r)) return e;
        if (times.access_nanoseconds < 0 || times.access_nanoseconds > 999999999 ||
            times.modify_nanoseconds < 0 || times.modify_nanoseconds > 999999999)
            return EINVAL;
        timespec ts[2];
        ts[0].tv_sec = static_cast<time_t>(times.access_seconds);
        ts[0].tv_nsec = static_cast<long>(times.access_nanoseconds);
        ts[1].tv_sec = static_cast<time_t>(times.modify_seconds);
        ts[1].tv_nsec = static_cast<long>(times.modify_nanoseconds);
        if (::utimensat(AT_FDCWD, r.host.c_str(), ts, 0) != 0) return errno;
        return 0;
    }

    // --- drives and directories ---
    int current_drive() override { return current_; }

    Errno select_drive(int drive) override {
        if (!has_drive(drive)) return EINVAL;
        if (::chdir(join_host(root(drive), state_[drive].cwd).c_str()) != 0) {
            // The directory went away underneath: DOS falls back to the root.
            if (::chdir(root(drive).c_str()) != 0) return errno;
            state_[drive].cwd.clear();
        }
        current_ = drive;
        return 0;
    }

    Errno get_current_directory(int drive, std::string& out) override {
        if (!has_drive(drive)) return EINVAL;
        std::string s = drive_name(drive);
        s += ":\\";
        for (std::size_t i = 0; i < state_[drive].cwd.size(); ++i) {
            if (i > 0) s += '\\';
            s += state_[drive].cwd[i];
        }
        out = s;
        return 0;
    }

    Errno change_directory(const std::string& path) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        struct stat st {};
        if (::stat(r.host.c_str(), &st) != 0) return errno;
        if (!S_ISDIR(st.st_mode)) return ENOTDIR;
        if (r.drive == current_ && ::chdir(r.host.c_str()) != 0) return errno;
        state_[r.drive].cwd = r.parts;
        return 0;
    }

    Errno disk_free(int drive, DiskGeometry& out) override {
        if (!has_drive(drive)) return EINVAL;
        const DriveConfig& d = cfg_.drives[drive];
        struct statvfs vfs {};
        bool have_vfs = ::statvfs(root(drive).c_str(), &vfs) == 0;
        if (!have_vfs && (!d.free_bytes || !d.cluster_bytes)) return errno;
        std::uint64_t block = have_vfs ? (vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize) : 512;
        std::uint64_t cluster = d.cluster_bytes ? *d.cluster_bytes : block;
        if (cluster == 0) cluster = 512;
        if (cluster > UINT32_MAX) cluster = UINT32_MAX;
        std::uint64_t free = d.free_bytes ? *d.free_bytes
                                          : static_cast<std::uint64_t>(vfs.f_bavail) * block;
        std::uint64_t total = have_vfs ? static_cast<std::uint64_t>(vfs.f_blocks) * block : free;
        if (total < free) total = free;
        std::uint32_t bps = cluster % 512 == 0 ? 512 : static_cast<std::uint32_t>(cluster);
        std::uint32_t spc = static_cast<std::uint32_t>(cluster / bps);
        // A big disk reports just under 4 GiB instead of wrapping to a small number.
        std::uint64_t max_clusters = UINT32_MAX / cluster;
        out.available_clusters = static_cast<std::uint32_t>(std::min(free / cluster, max_clusters));
        out.total_clusters = static_cast<std::uint32_t>(std::min(total / cluster, max_clusters));
        out.sectors_per_cluster = spc;
        out.bytes_per_sector = bps;
        return 0;
    }

    unsigned drive_type(int drive) override {
        if (!has_drive(drive)) return drive_no_root;
        return cfg_.drives[drive].type;
    }

    // --- volume labels ---
    Errno read_volume_label(int drive, std::string& out) override {
        std::string label;
        if (Errno e = find_volume_label(drive, label)) return e;
        out = file_name_form(label);
        return 0;
    }

    Errno find_volume_label(int drive, std::string& out) override {
        if (!has_drive(drive)) return EINVAL;
        return read_label_file(root(drive), out);  // afresh every time: disks change
    }

    Errno rename_volume_label(int drive, const std::string& label) override {
        if (!has_drive(drive)) return EINVAL;
        std::string old;
        if (Errno e = read_label_file(root(drive), old)) return e;
        return write_label_file(root(drive), label);
    }

    Errno create_volume_label(const std::string& label) override {
        return write_label_file(root(current_), label);
    }

    // --- changer ---
    std::size_t medium_count(int drive) override {
        if (!has_drive(drive) || !cfg_.drives[drive].changer) return 0;
        return cfg_.drives[drive].media.size();
    }

    std::size_t current_medium(int drive) override {
        if (!has_drive(drive)) return 0;
        return state_[drive].medium;
    }

    bool insert_next_medium(int drive) override {
        if (!has_drive(drive) || !cfg_.drives[drive].changer) return false;
        DriveState& s = state_[drive];
        s.medium = (s.medium + 1) % cfg_.drives[drive].media.size();
        s.cwd.clear();  // a new disk starts at its root
        if (drive == current_) (void)::chdir(root(drive).c_str());
        return true;
    }

    // --- the program's world ---
    std::optional<std::string> environment(const std::string& name) override {
        for (const auto& [k, v] : cfg_.environment)
            if (same_ascii_nocase(k, name)) return v;
        return std::nullopt;
    }

    std::string module_file_name() override { return cfg_.program; }

    bool windows_directory(std::string& out) override {
        if (cfg_.windows_directory.empty()) return false;
        out = cfg_.windows_directory;
        return true;
    }

    bool system_directory(std::string& out) override {
        if (cfg_.system_directory.empty()) return false;
        out = cfg_.system_directory;
        return true;
    }

    std::string profile_string(const std::string& section, const std::string& key,
                               const std::string& fallback, std::size_t size) override {
        if (cfg_.profile.empty()) return cut(fallback, size);
        return lookup(cfg_.profile, section, key, fallback, size);
    }

    std::string private_profile_string(const std::string& section, const std::string& key,
                                       const std::string& fallback, std::size_t size,
                                       const std::string& file) override {
        std::string path = file;
        if (file.find_first_of("\\/:") == std::string::npos && !cfg_.windows_directory.empty()) {
            path = cfg_.windows_directory;
            if (path.back() != '\\' && path.back() != '/') path += '\\';
            path += file;
        }
        return lookup(path, section, key, fallback, size);
    }

    std::uint32_t free_memory() override {
        if (cfg_.memory_free) return *cfg_.memory_free;
        return host_available_memory();
    }

    Errno host_path(const std::string& path, std::string& out) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        out = r.host;
        return 0;
    }

    std::string windows_runner() override { return cfg_.runner; }

private:
    struct DriveState {
        std::size_t medium = 0;
        std::vector<std::string> cwd;
    };

    bool has_drive(int drive) const {
        return drive >= 0 && drive < drive_count && cfg_.drives[drive].present;
    }

    const std::string& root(int drive) const { return cfg_.drives[drive].media[state_[drive].medium]; }

    // The drive whose root holds the host working directory, with the rest as
    // its current directory; else the program's drive; else the first one.
    void choose_start_drive() {
        current_ = -1;
        char* cwd = ::realpath(".", nullptr);  // roots are canonical too
        std::string here = cwd ? cwd : "";
        std::free(cwd);
        std::size_t best = 0;
        for (int d = 0; d < drive_count && !here.empty(); ++d) {
            if (!cfg_.drives[d].present) continue;
            std::string r = root(d);
            if (here == r || (here.rfind(r == "/" ? r : r + "/", 0) == 0)) {
                if (current_ < 0 || r.size() > best) {
                    current_ = d;
                    best = r.size();
                }
            }
        }
        if (current_ >= 0) {
            std::string rest = here.substr(best);
            std::vector<std::string> parts;
            std::size_t i = 0;
            while (i < rest.size()) {
                while (i < rest.size() && rest[i] == '/') ++i;
                std::size_t j = rest.find('/', i);
                if (j == std::string::npos) j = rest.size();
                if (j > i) parts.push_back(rest.substr(i, j - i));
                i = j;
            }
            state_[current_].cwd = parts;
            return;
        }
        const std::string& p = cfg_.program;
        if (p.size() >= 2 && p[1] == ':') {
            const int d = drive_index(p[0]);
            if (has_drive(d)) {
                current_ = d;
                return;
            }
        }
        for (int d = 0; d < drive_count; ++d)
            if (cfg_.drives[d].present) {
                current_ = d;
                return;
            }
        current_ = 0;
    }

    // The host name in `dir` for the DOS name `name`: exact first, else the one
    // equal without regard to ASCII case. False when there is none.
    static bool match_name(const std::string& dir, const std::string& name, std::string& found, bool& exact) {
        std::string exact_path = dir + (dir.back() == '/' ? "" : "/") + name;
        struct stat st {};
        if (::lstat(exact_path.c_str(), &st) == 0) {
            found = name;
            exact = true;
            return true;
        }
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) return false;
        bool any = false;
        while (const dirent* e = ::readdir(d)) {
            std::string entry = e->d_name;
            if (entry == "." || entry == "..") continue;
            if (same_ascii_nocase(entry, name) && (!any || entry < found)) {
                found = entry;
                any = true;
            }
        }
        ::closedir(d);
        exact = false;
        return any;
    }

    Errno resolve(const std::string& path, Resolved& r) {
        if (path.empty() || path.find('\0') != std::string::npos) return ENOENT;
        std::size_t i = 0;
        int drive = current_;
        if (path.size() >= 2 && path[1] == ':') {
            drive = drive_index(path[0]);
            if (drive < 0) return ENOENT;
            i = 2;
        }
        if (!has_drive(drive)) return ENOENT;
        std::vector<std::string> parts;
        if (i < path.size() && is_separator(path[i])) {
            ++i;
        } else {
            parts = state_[drive].cwd;
        }
        std::string last_given;
        while (i < path.size()) {
            std::size_t j = i;
            while (j < path.size() && !is_separator(path[j])) ++j;
            std::string name = path.substr(i, j - i);
            i = j + 1;
            if (name.empty() || name == ".") continue;
            if (name == "..") {
                if (!parts.empty()) parts.pop_back();  // never above the root
                continue;
            }
            parts.push_back(name);
        }
        if (!parts.empty()) last_given = parts.back();
        // Map each name onto the host, FAT style; below a missing name keep the spelling.
        const std::string& top = root(drive);
        std::string dir = top;
        bool exists = true;
        r.last_exact = true;
        for (auto& name : parts) {
            if (exists) {
                std::string found;
                bool exact = true;
                if (match_name(dir, name, found, exact)) {
                    name = found;
                    r.last_exact = exact;
                } else {
                    exists = false;
                    r.last_exact = true;
                }
            } else {
                r.last_exact = true;
            }
            dir = join_host(dir, {name});
        }
        r.drive = drive;
        r.host = join_host(top, parts);
        r.parts = std::move(parts);
        r.last_given = last_given;
        return 0;
    }

    // What the machine writes, deletes or renames is never reached through
    // a symbolic link below the drive's root: a link in a staging directory
    // must not lead a write or a delete into a directory outside it.
    Errno link_in_way(const Resolved& r) const {
        std::string dir = root(r.drive);
        for (std::size_t i = 0; i + 1 < r.parts.size(); ++i) {
            dir = join_host(dir, {r.parts[i]});
            struct stat st {};
            if (::lstat(dir.c_str(), &st) != 0) return 0;  // missing: the operation says so
            if (S_ISLNK(st.st_mode)) return ELOOP;
        }
        return 0;
    }

    Errno stat_path(const std::string& path, struct stat& st) {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        if (::stat(r.host.c_str(), &st) != 0) return errno;
        return 0;
    }

    static std::string cut(const std::string& s, std::size_t size) {
        if (size == 0) return {};
        return s.size() > size - 1 ? s.substr(0, size - 1) : s;
    }

    std::string lookup(const std::string& dos_path, const std::string& section, const std::string& key,
                       const std::string& fallback, std::size_t size) {
        std::unique_ptr<File> f;
        if (open_file(dos_path, OpenMode::read, false, f) != 0) return cut(fallback, size);
        // A profile is a regular file, read no further than its size.
        OpenFileFacts facts;
        if (f->facts(facts) != 0 || !facts.regular) return cut(fallback, size);
        std::string text;
        char buf[4096];
        while (text.size() < facts.size) {
            std::size_t got = 0;
            Errno e = f->read(buf, sizeof buf, got);
            text.append(buf, got);
            if (e != 0 || got < sizeof buf) break;
        }
        (void)f->close();
        std::string value;
        if (!ini_lookup(text, section, key, value)) return cut(fallback, size);
        return cut(value, size);
    }

    MachineConfig cfg_;
    std::array<DriveState, drive_count> state_;
    int current_ = 0;
};

}  // namespace

bool ini_lookup(const std::string& text, const std::string& section, const std::string& key,
                std::string& value) {
    if (key.empty()) return false;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    auto trim = [&](std::string s) {
        std::size_t b = 0, e = s.size();
        while (b < e && blank(s[b])) ++b;
        while (e > b && blank(s[e - 1])) --e;
        return s.substr(b, e - b);
    };
    std::string want_section = trim(section);
    std::string want_key = trim(key);
    bool in_section = false;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t lf = text.find('\n', pos);
        if (lf == std::string::npos) lf = text.size();
        std::string line = trim(text.substr(pos, lf - pos));
        pos = lf + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            std::size_t close = line.find(']');
            std::string name = trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            in_section = same_ascii_nocase(name, want_section);
            continue;
        }
        if (!in_section) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (!same_ascii_nocase(trim(line.substr(0, eq)), want_key)) continue;
        std::string v = trim(line.substr(eq + 1));
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        value = v;
        return true;
    }
    return false;
}

namespace {

// The first machine of the chain of forwards that is also a T.
template <typename T>
T* behind_forwards(Machine& m) {
    Machine* at = &m;
    for (;;) {
        if (auto* found = dynamic_cast<T*>(at)) return found;
        auto* forwarding = dynamic_cast<ForwardingMachine*>(at);
        if (forwarding == nullptr) return nullptr;
        at = &forwarding->inner();
    }
}

}  // namespace

MediaChanger* media_changer(Machine& m) { return behind_forwards<MediaChanger>(m); }
DosMachine* dos_machine(Machine& m) { return behind_forwards<DosMachine>(m); }

std::unique_ptr<DosMachine> make_dos_machine(MachineConfig config) {
    return std::make_unique<HostDirectoryMachine>(std::move(config));
}

}  // namespace zrk::platform::dos
