// The host seam: the few calls the DOS machine makes of the machine it runs
// on. posix/ implements them with the openat family, win32/ with handles.
// Below a drive's root every call is made relative to an open directory and
// names one entry of it, so a walk can refuse links and no path string is
// looked up twice. Every failure is an errno of errors.hpp or another errno
// the services take as a plain failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.hpp"
#include "platform/machine.hpp"
#include "platform/ui.hpp"

namespace zrk::platform::host {

// Whether a call goes through a symbolic link at the name it is given.
enum class Links { follow, refuse };

enum class EntryKind { file, directory, link, device, other };  // device: a character or block device

// Which file an entry is, to tell two names of the same file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t node = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct EntryInfo {
    EntryKind kind = EntryKind::other;
    bool owner_writable = true;  // the DOS read-only attribute is its absence
    std::uint64_t size = 0;
    FileTimes times;
    FileIdentity identity;
    // The last change of the entry itself (contents, name, attributes or
    // times; ctime, Windows' ChangeTime): it moves even where a write puts
    // the write time back, as `cp -p` does. 0 where the host keeps none.
    std::int64_t change_seconds = 0;
    std::int64_t change_nanoseconds = 0;
};

// An open host directory; closed when it goes. Move-only.
class Directory {
public:
    Directory() = default;
    explicit Directory(std::intptr_t native) : native_(native) {}
    ~Directory();
    Directory(Directory&& other) noexcept : native_(other.release()) {}
    Directory& operator=(Directory&& other) noexcept;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    bool is_open() const { return native_ != closed; }
    std::intptr_t native() const { return native_; }
    std::intptr_t release();

    static constexpr std::intptr_t closed = -1;

private:
    std::intptr_t native_ = closed;
};

// An open host file, unbuffered; closed when it goes. Move-only.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(std::intptr_t native) : native_(native) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept : native_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool is_open() const { return native_ != closed; }
    std::intptr_t native() const { return native_; }
    std::intptr_t release();

    // Up to n bytes; got 0 with result 0 is the end of the file.
    Errno read(void* buffer, std::size_t n, std::size_t& got);
    // All n bytes, or the errno after `put` of them.
    Errno write(const void* buffer, std::size_t n, std::size_t& put);
    // Closes; the result tells whether the last bytes reached the disk.
    Errno close();
    // What the open file is.
    Errno stat(EntryInfo& out) const;
    // Whether bytes may move from this file to another inside the host
    // (plain files; never into a file in append mode).
    bool can_send();
    bool can_receive();
    // Moves up to n bytes to `target` without passing through memory, both
    // positions moving on: `moved` > 0 with result 0, or 0 with ENOSYS at the
    // end or when the host cannot, or the target's write error.
    Errno send_to(FileHandle& target, std::size_t n, std::size_t& moved);
    // Cuts the last n bytes before the position off the file and moves the
    // position back by n (EINVAL when fewer are there).
    Errno take_back(std::size_t n);
    // An advisory lock on the whole file until it is closed; EBUSY when
    // another open file holds it.
    Errno try_lock();

    static constexpr std::intptr_t closed = -1;

private:
    std::intptr_t native_ = closed;
};

struct DiskSpace {
    std::uint64_t block_bytes = 0;  // the allocation unit
    std::uint64_t free_blocks = 0;  // available to this user
    std::uint64_t total_blocks = 0;
};

enum class FileAccess {
    read,           // an existing file
    write,          // creates, or cuts an existing file to length 0
    append_update,  // creates if missing, reads anywhere, writes at the end
};

// --- directories ---
// A directory by host path (a drive's root, named by the machine file; links
// in that path are followed).
Errno open_directory(const std::string& host_path, Directory& out);
// The directory `name` inside `at`.
Errno open_directory(const Directory& at, const std::string& name, Links links, Directory& out);
// The names in a directory, without "." and "..".
Errno list_directory(const Directory& dir, std::vector<std::string>& names);
Errno make_directory(const Directory& at, const std::string& name);
Errno remove_directory(const Directory& at, const std::string& name);
// Makes the directory the host working directory (started programs inherit it).
Errno enter_directory(const Directory& dir);

// --- entries ---
// "." names `at` itself.
Errno stat_entry(const Directory& at, const std::string& name, Links links, EntryInfo& out);
// Opens a file. Opening never blocks (on a FIFO); one that opened as a
// directory, FIFO or socket is refused with EACCES. With Links::refuse a link
// at `name` gives ELOOP, and a plain file that has other names (hard links,
// which may lie outside the drive) is neither written nor given another mode
// or times: EMLINK.
Errno open_file(const Directory& at, const std::string& name, FileAccess access, Links links,
                FileHandle& out);
Errno remove_file(const Directory& at, const std::string& name);
// Never replaces an entry at the target: EEXIST.
Errno rename_entry(const Directory& from_dir, const std::string& from, const Directory& to_dir,
                   const std::string& to);
// Read-only: every write permission off; writable: the owner's on.
Errno set_owner_writable(const Directory& at, const std::string& name, bool writable,
                         Links links);
Errno set_times(const Directory& at, const std::string& name, const FileTimes& times,
                Links links);
// Whether this process may write the entry (the host's own rights, a
// read-only file system).
Errno check_write_access(const Directory& at, const std::string& name);
Errno disk_space(const Directory& dir, DiskSpace& out);

// --- host paths and the process ---
// How the host spells a path: what separates its names ('/'; on Windows '\'
// too), and whether it starts at a root ("/"; on Windows "X:\", "X:/" or a
// "\\server" share).
bool is_path_separator(char c);
bool is_absolute_path(const std::string& host_path);
// The absolute path without links, "." and "..": ENOENT when it does not exist.
Errno canonical_path(const std::string& path, std::string& out);
// The entry a host path names, links followed (files outside every drive:
// the machine file, the built-in drive C).
Errno stat_path(const std::string& host_path, EntryInfo& out);
// Creates the directory and every missing one above it.
Errno make_directories(const std::string& host_path);
// The user's home directory.
std::string home_directory();
// Free physical memory in bytes; 0 when unknown.
std::uint64_t available_memory();

// --- inputs of the message queue ---
// A duplicate of standard output (closing it leaves descriptor 1 open).
Errno standard_output(FileHandle& out);

// Standard input, and whether it is a terminal.
Input& standard_input();
bool standard_input_is_terminal();

enum class InputState { idle, ready, gone };
// Waits until one of `inputs` can be read or `timeout_ms` passed (-1: no
// limit); states[i] tells each (gone: it can never be read again). False when
// none became ready.
bool wait_for_inputs(const std::vector<Input*>& inputs, int timeout_ms,
                     std::vector<InputState>& states);

}  // namespace zrk::platform::host
