// The DOS machine as the system sees it: files, drives, labels, the
// environment and profiles, all by DOS path. dos/ implements it over the host
// seam (host/); tests wrap it to fail or trace single calls.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.hpp"
#include "platform/services.hpp"

namespace zrk::platform {


// What an open file is, as the host tells it at the moment of asking.
struct OpenFileFacts {
    bool regular = false;    // a plain file: not a device, pipe, socket or directory
    std::uint64_t size = 0;  // bytes, those still buffered for writing included
    std::uint64_t device = 0;  // with `node`: which file it is, whatever its name
    std::uint64_t node = 0;
};

// An open file. Reads and writes are buffered by the implementation.
class File {
public:
    virtual ~File() = default;
    // Reads up to n bytes. A short count with result 0 is the end of the file.
    virtual Errno read(void* buffer, std::size_t n, std::size_t& got) = 0;
    // Writes n bytes; on a short write `put` tells how many were taken and the
    // result is the errno (ENOSPC, EIO, ...).
    virtual Errno write(const void* buffer, std::size_t n, std::size_t& put) = 0;
    // As fgets: at most size - 1 characters, up to and including a line feed,
    // then a NUL. `got` is false when the file ended before any character (the
    // buffer is then left as it was) or on an error (result non-zero).
    virtual Errno read_line(char* buffer, std::size_t size, bool& got) = 0;
    // Flushes and closes; the result tells whether the last bytes reached the disk.
    // Destroying an open file closes it and ignores the result.
    virtual Errno close() = 0;
    // Moves up to n bytes from this file's position to `target` inside the
    // host, never through the caller's memory; both positions move on by
    // `moved`. Result 0: `moved` bytes went, at least one, perhaps fewer than n.
    // ENOSYS: no more go this way (after `moved` bytes, perhaps 0): the files
    // cannot do it, or this file may be at its end. The caller then reads and
    // writes, which tell the end of the file and whose error it is. Any other
    // errno is a write error of the target (ENOSPC, EFBIG, ...) after `moved`
    // bytes. Files that offer no such transfer keep this default.
    virtual Errno transfer_to(File& target, std::size_t n, std::size_t& moved) {
        (void)target;
        (void)n;
        moved = 0;
        return ENOSYS;
    }
    // Cuts the last n bytes before this file's position off the file (a
    // copy stopped after it had moved more than it reported); the position
    // moves back with them. take_back(0) asks whether the file can. ENOSYS:
    // it cannot. Files that cannot keep this default.
    virtual Errno take_back(std::size_t n) {
        (void)n;
        return ENOSYS;
    }
    // ENOSYS: this file cannot tell; callers then do without.
    virtual Errno facts(OpenFileFacts& out) {
        out = OpenFileFacts{};
        return ENOSYS;
    }
    // An advisory lock on the whole file, held until the file is closed.
    // EBUSY: another open file holds it. ENOSYS: this file cannot lock.
    virtual Errno try_lock() { return ENOSYS; }
};

enum class OpenMode {
    read,           // "rb" / "r"
    write,          // "wb" / "w": creates, or cuts an existing file to length 0
    append_update,  // "ab+": creates if missing, writes at the end
};

struct FileAttributes {
    bool directory = false;
    bool read_only = false;  // the owner has no write permission
};

// Access and modification times, nanosecond precision where the host has it.
struct FileTimes {
    std::int64_t access_seconds = 0;
    std::int64_t access_nanoseconds = 0;
    std::int64_t modify_seconds = 0;
    std::int64_t modify_nanoseconds = 0;
};

// A drive's geometry as DOS reports it. The implementation caps the values so
// that available_clusters * sectors_per_cluster * bytes_per_sector never wraps
// past 2^32 - 1 (a large modern disk then reports just under 4 GiB free).
struct DiskGeometry {
    std::uint32_t available_clusters = 0;
    std::uint32_t total_clusters = 0;
    std::uint32_t sectors_per_cluster = 0;
    std::uint32_t bytes_per_sector = 0;
};

// GetDriveType answers.
enum DriveType : unsigned {
    drive_unknown = 0,
    drive_no_root = 1,  // the drive does not exist
    drive_removable = 2,
    drive_fixed = 3,
    drive_remote = 4,
    drive_cdrom = 5,
    drive_ramdisk = 6,
};

// Drives are numbered from 0 for A to 25 for Z throughout this interface.
constexpr int drive_count = 26;

// The DOS machine: drive letters over host directories, volume labels, the
// current drive and directories, the DOS environment and the Windows profile.
// Paths are DOS paths (C:\TEMP\X.EXE, X.EXE, \X, C:X); names match as on FAT.
class Machine {
public:
    virtual ~Machine() = default;

    // --- files ---
    // text: on reading, CR LF becomes LF and a Ctrl-Z byte ends the file.
    // Files are created with the spelling given and never through a symbolic
    // link at the final component.
    virtual Errno open_file(const std::string& path, OpenMode mode, bool text,
                            std::unique_ptr<File>& out) = 0;
    virtual Errno get_attributes(const std::string& path, FileAttributes& out) = 0;
    virtual Errno set_read_only(const std::string& path, bool read_only) = 0;
    // DOS access(): the entry exists and, with write, may be written.
    virtual Errno check_access(const std::string& path, bool write) = 0;
    virtual Errno delete_file(const std::string& path) = 0;
    virtual Errno rename_file(const std::string& from, const std::string& to) = 0;
    virtual Errno make_directory(const std::string& path) = 0;
    virtual Errno remove_directory(const std::string& path) = 0;
    virtual Errno get_file_times(const std::string& path, FileTimes& out) = 0;
    virtual Errno set_file_times(const std::string& path, const FileTimes& times) = 0;

    // --- drives and directories ---
    virtual int current_drive() = 0;
    // Also moves the host working directory; EINVAL for a drive the machine lacks.
    virtual Errno select_drive(int drive) = 0;
    // Full form, such as C:\TMP or C:\ .
    virtual Errno get_current_directory(int drive, std::string& out) = 0;
    // DOS chdir: the path's drive (or the current one) gets a new current
    // directory; the current drive does not change. Moves the host working
    // directory when that drive is the current one.
    virtual Errno change_directory(const std::string& path) = 0;
    virtual Errno disk_free(int drive, DiskGeometry& out) = 0;
    virtual unsigned drive_type(int drive) = 0;

    // --- volume labels (the .windows-label file of the medium's root) ---
    // File-name form: ZRKINST 2 comes back as ZRKINST.2. ENOENT: no label.
    virtual Errno read_volume_label(int drive, std::string& out) = 0;
    // The label as stored (up to 11 characters); ENOENT: no label.
    virtual Errno find_volume_label(int drive, std::string& out) = 0;
    virtual Errno rename_volume_label(int drive, const std::string& label) = 0;
    // Creates the label on the current drive.
    virtual Errno create_volume_label(const std::string& label) = 0;


    // --- the program's world ---
    // The DOS environment (TMP, TEMP, ...); nullopt when unset.
    virtual std::optional<std::string> environment(const std::string& name) = 0;
    // The program's own DOS path, such as A:\BOOT.EXE.
    virtual std::string module_file_name() = 0;
    virtual bool windows_directory(std::string& out) = 0;
    virtual bool system_directory(std::string& out) = 0;
    // GetProfileString / GetPrivateProfileString: the value cut to size - 1
    // characters, or the default. A file named without a directory is looked
    // for in the Windows directory.
    virtual std::string profile_string(const std::string& section, const std::string& key,
                                       const std::string& fallback, std::size_t size) = 0;
    virtual std::string private_profile_string(const std::string& section,
                                               const std::string& key,
                                               const std::string& fallback, std::size_t size,
                                               const std::string& file) = 0;
    // GetFreeSpace(0): free global memory in bytes.
    virtual std::uint32_t free_memory() = 0;

    // The host path a DOS path stands for (for starting programs and for the
    // tools); an errno when the drive is unknown.
    virtual Errno host_path(const std::string& path, std::string& out) = 0;

    // Makes what the machine keeps unmade until a run writes (the built-in
    // machine's drive C), once a run has decided to stage. 0 when there is
    // nothing to make.
    virtual Errno prepare_for_writing() { return 0; }
};

// Passes every call to another machine; the base of machines that change a
// few calls (the tools' devices) and of the tests' intercepting machine
// (tests/support), which passes every call through a pair of hooks. What
// only the DOS machine offers beyond this interface (its changer) is looked
// for behind it.
class ForwardingMachine : public Machine {
public:
    explicit ForwardingMachine(Machine& inner) : inner_(inner) {}
    Machine& inner() { return inner_; }

    Errno open_file(const std::string& p, OpenMode m, bool t, std::unique_ptr<File>& o) override {
        return inner_.open_file(p, m, t, o);
    }
    Errno get_attributes(const std::string& p, FileAttributes& o) override {
        return inner_.get_attributes(p, o);
    }
    Errno set_read_only(const std::string& p, bool r) override { return inner_.set_read_only(p, r); }
    Errno check_access(const std::string& p, bool w) override { return inner_.check_access(p, w); }
    Errno delete_file(const std::string& p) override { return inner_.delete_file(p); }
    Errno rename_file(const std::string& f, const std::string& t) override {
        return inner_.rename_file(f, t);
    }
    Errno make_directory(const std::string& p) override { return inner_.make_directory(p); }
    Errno remove_directory(const std::string& p) override { return inner_.remove_directory(p); }
    Errno get_file_times(const std::string& p, FileTimes& o) override {
        return inner_.get_file_times(p, o);
    }
    Errno set_file_times(const std::string& p, const FileTimes& t) override {
        return inner_.set_file_times(p, t);
    }
    int current_drive() override { return inner_.current_drive(); }
    Errno select_drive(int d) override { return inner_.select_drive(d); }
    Errno get_current_directory(int d, std::string& o) override {
        return inner_.get_current_directory(d, o);
    }
    Errno change_directory(const std::string& p) override { return inner_.change_directory(p); }
    Errno disk_free(int d, DiskGeometry& o) override { return inner_.disk_free(d, o); }
    unsigned drive_type(int d) override { return inner_.drive_type(d); }
    Errno read_volume_label(int d, std::string& o) override { return inner_.read_volume_label(d, o); }
    Errno find_volume_label(int d, std::string& o) override { return inner_.find_volume_label(d, o); }
    Errno rename_volume_label(int d, const std::string& l) override {
        return inner_.rename_volume_label(d, l);
    }
    Errno create_volume_label(const std::string& l) override { return inner_.create_volume_label(l); }
    std::optional<std::string> environment(const std::string& n) override {
        return inner_.environment(n);
    }
    std::string module_file_name() override { return inner_.module_file_name(); }
    bool windows_directory(std::string& o) override { return inner_.windows_directory(o); }
    bool system_directory(std::string& o) override { return inner_.system_directory(o); }
    std::string profile_string(const std::string& s, const std::string& k, const std::string& f,
                               std::size_t n) override {
        return inner_.profile_string(s, k, f, n);
    }
    std::string private_profile_string(const std::string& s, const std::string& k,
                                       const std::string& f, std::size_t n,
                                       const std::string& file) override {
        return inner_.private_profile_string(s, k, f, n, file);
    }
    std::uint32_t free_memory() override { return inner_.free_memory(); }
    Errno host_path(const std::string& p, std::string& o) override { return inner_.host_path(p, o); }
    Errno prepare_for_writing() override { return inner_.prepare_for_writing(); }

private:
    Machine& inner_;
};

// For messages: what the media of a drive carry, one line each (its place,
// its label as stored or that it has none, and where the label is read
// from). Every medium of a changer is looked at; the one in the drive stays.
std::string describe_drive_media(int drive);
// The same line for the medium now in the drive only.
std::string describe_medium_in_drive(int drive);
// Whether the drive is a changer: it holds several media, one at a time.
bool drive_changes_media(int drive);
// For messages: the first name of a DOS path, as the path up to it, that
// is a symbolic link below its drive's root, which the machine never
// follows (A:\DISK\LINK of A:\DISK\LINK\FILE.TXT); "" when there is none.
std::string link_in_path(const std::string& dos_path);

// The machine the system code talks to, installed as every service is
// (services.hpp): install<Machine>(...) by a program at start-up, a
// ScopedMachine by a test. Without one the process stops: a program that
// forgot to install its machine is a programming error.
Machine& machine();
using ScopedMachine = Scoped<Machine>;

}  // namespace zrk::platform
