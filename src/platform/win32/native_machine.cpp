// The native machine: Windows drives, labels, current directories,
// environment and profile, through the Windows calls themselves.
#include "platform/win32/native_machine.hpp"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cwctype>

#include "platform/dos/dos_machine.hpp"
#include "platform/host/host.hpp"
#include "platform/win32/file_times.hpp"
#include "platform/win32/held_path.hpp"
#include "platform/win32/started_programs.hpp"
#include "platform/win32/unique_handle.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/windows_errors.hpp"

namespace zrk::platform::win32 {

namespace {

using Handle = UniqueHandle;

// How long a deletion waits for a started program that is ending.
constexpr unsigned program_end_wait_ms = 10000;
// Longest text the profile calls hand back here; the caller's size cuts it.
constexpr DWORD profile_buffer_size = 32 * 1024;

// Drives are numbered from 0 for A, so 2 gives "C:\". The number must already be a valid one, as
// nothing is checked here.
std::wstring drive_root(int drive) {
    return std::wstring{static_cast<wchar_t>(L'A' + drive), L':', L'\\'};
}

// The hidden variable in which each drive's current directory is kept.
std::wstring drive_variable(int drive) {
    return std::wstring{L'=', static_cast<wchar_t>(L'A' + drive), L':'};
}

// The drive a full path lies on, or -1 (a UNC path).
int drive_of(const std::wstring& full) {
    // "c:\games" gives 2. A UNC path has a backslash as its second character and so gives -1.
    if (full.size() < 2 || full[1] != L':') return -1;
    const wchar_t letter = static_cast<wchar_t>(std::towupper(full[0]));
    if (letter < L'A' || letter > L'Z') return -1;
    return letter - L'A';
}

// Compares text only, ignoring case and trailing separators: "C:\Game\" equals "c:\game". The
// separator of a root is kept, and a link is not followed to see whether two names meet.
bool same_path(std::wstring a, std::wstring b) {
    auto trim = [](std::wstring& s) {
        while (s.size() > root_length(s) && (s.back() == L'\\' || s.back() == L'/')) s.pop_back();
    };
    trim(a);
    trim(b);
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// An open handle as the DOS machine's files are: buffered, text mode, its
// facts and lock through the host seam's handle.
std::unique_ptr<File> seam_file(HANDLE h, bool readable, bool writable, bool text) {
    // Callers pass a handle they have released from its Handle, so from here on the File is what
    // answers for closing it.
    return dos::make_dos_file(host::FileHandle(reinterpret_cast<std::intptr_t>(h)), readable,
                              writable, text);
}

// Holds no fields: its state is the process's own working directory and environment, so two
// instances see the same current drive and directories. Paths arrive as narrow text and are
// widened and made full before use. Operations that create, change or remove an entry first hold
// its parent directories through HeldPath and keep them held until they return; plain queries do
// not. Errors come back as errno values, mostly through last_errno, which has to be called before
// another Windows call replaces the error.
class NativeMachine final : public dos::DosMachine {
public:
    // --- files ---
    Errno open_file(const std::string& path, OpenMode mode, bool text,
                    std::unique_ptr<File>& out) override {
        // A failed open thus leaves the caller with a null pointer, not with an earlier file.
        out.reset();
        std::wstring full;
        if (!full_path(widen(path), full)) return ENOENT;
        // Reading takes its own way because it must neither create the file nor refuse a link.
        if (mode == OpenMode::read) return open_for_reading(full, text, out);
        HeldPath held;
        if (Errno e = held.hold_parents(full)) return e;
        const bool append = mode == OpenMode::append_update;
        // FILE_APPEND_DATA without the general write right makes Windows put every write at the
        // end of the file, wherever reading has moved the position. The other modes get no read
        // right, which is why seam_file below is told readable only for append.
        const DWORD access = append ? (GENERIC_READ | FILE_APPEND_DATA) : GENERIC_WRITE;
        // Shared as a file is on POSIX and under DOS: another open, even for
        // writing, and deleting stay possible (the staging lock's file is
        // opened by each bootstrap and goes while it is still held; the lock
        // tells who holds it).
        Handle file(CreateFileW(full.c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) return last_errno();
        // The open above uses OPEN_ALWAYS, which keeps existing contents, and opens a link itself
        // instead of its target. So a link, directory or read-only file is refused here before
        // anything has been cut. On a fresh handle the position is 0, and SetEndOfFile then
        // empties the file.
        if (Errno e = check_plain_file(file.get(), true)) return e;
        // Cut only now that the handle is known to be the file itself.
        // Checked here too: Wine lets root write a read-only file.
        if (!append && !SetEndOfFile(file.get())) return last_errno();
        out = seam_file(file.release(), append, true, text);
        return 0;
    }

    Errno get_attributes(const std::string& path, FileAttributes& out) override {
        // This query does not follow a link: the answer describes the link itself.
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (Errno e = attributes_of(path, data)) return e;
        out.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        out.read_only = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        return 0;
    }

    Errno set_read_only(const std::string& path, bool read_only) override {
        // Needs both rights because the old attributes are read first and only the read-only bit
        // is changed; hidden, archive and the others survive.
        return with_entry(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, [&](HANDLE h) {
            FILE_BASIC_INFO info{};
            if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info))
                return last_errno();
            DWORD attributes = info.FileAttributes;
            attributes = read_only ? (attributes | FILE_ATTRIBUTE_READONLY)
                                   : (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
            // Zero in FILE_BASIC_INFO means "do not change". A file whose only attribute was
            // read-only would come out as 0 here and stay read-only; FILE_ATTRIBUTE_NORMAL really
            // clears it.
            if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
            FILE_BASIC_INFO change{};  // zero times: left as they are
            change.FileAttributes = attributes;
            if (!SetFileInformationByHandle(h, FileBasicInfo, &change, sizeof change))
                return last_errno();
            return Errno{0};
        });
    }

    Errno check_access(const std::string& path, bool write) override {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (Errno e = attributes_of(path, data)) return e;
        // Only the read-only attribute counts; access rights set on the file are not asked, so a
        // later open can still fail. Without `write` this is a test that the path exists.
        if (write && (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) return EACCES;
        return 0;
    }

    Errno delete_file(const std::string& path) override {
        std::wstring full;
        if (!full_path(widen(path), full)) return ENOENT;
        HeldPath held;
        if (Errno e = held.hold_parents(full)) return e;
        // As DOS (and Windows) refuse it, also where the host would let root.
        const DWORD attributes = GetFileAttributesW(full.c_str());
        // A file that cannot be queried is let through, so that DeleteFileW supplies the error.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            return EACCES;
        // A link itself goes; what it names stays.
        if (DeleteFileW(full.c_str())) return 0;
        // The file of a program we started that is still ending (the
        // installer, just after its end message): once it has ended, again.
        const DWORD error = GetLastError();
        // `error` was saved before the wait since the calls here overwrite the last error. The
        // second attempt is made only if the wait reports success, and if it fails too, the first
        // error is what the caller gets. This can block for up to ten seconds.
        if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
            wait_for_programs_to_end(program_end_wait_ms) && DeleteFileW(full.c_str()))
            return 0;
        return errno_from_windows(error);
    }

    Errno rename_file(const std::string& from, const std::string& to) override {
        std::wstring full_from, full_to;
        if (!full_path(widen(from), full_from) || !full_path(widen(to), full_to)) return ENOENT;
        // Both parents stay held across the move, so neither end can be exchanged between the
        // check and the rename.
        HeldPath held_from, held_to;
        if (Errno e = held_from.hold_parents(full_from)) return e;
        if (Errno e = held_to.hold_parents(full_to)) return e;
        // No MOVEFILE_REPLACE_EXISTING: nothing is ever replaced (EEXIST);
        // no MOVEFILE_COPY_ALLOWED: another drive is EXDEV.
        if (!MoveFileExW(full_from.c_str(), full_to.c_str(), 0)) return last_errno();
        return 0;
    }

    Errno make_directory(const std::string& path) override {
        std::wstring full;
        if (!full_path(widen(path), full)) return ENOENT;
        HeldPath held;
        if (Errno e = held.hold_parents(full)) return e;
        if (!CreateDirectoryW(full.c_str(), nullptr)) return last_errno();
        return 0;
    }

    Errno remove_directory(const std::string& path) override {
        std::wstring full;
        if (!full_path(widen(path), full)) return ENOENT;
        // A root cannot go, nor the current directory of any drive. For drives other than the
        // current one that directory is just text in an environment variable, so Windows itself
        // would not object to its removal.
        if (full.size() <= root_length(full) || is_a_current_directory(full)) return EACCES;
        HeldPath held;
        if (Errno e = held.hold_parents(full)) return e;
        if (RemoveDirectoryW(full.c_str())) return 0;
        // The working directory of a program we started that is still
        // ending (the installer): once it has ended, again.
        const DWORD error = GetLastError();
        // The same single retry as in delete_file, with the first error kept for the caller.
        if ((error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
            wait_for_programs_to_end(program_end_wait_ms) && RemoveDirectoryW(full.c_str()))
            return 0;
        return errno_from_windows(error);
    }

    Errno get_file_times(const std::string& path, FileTimes& out) override {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (Errno e = attributes_of(path, data)) return e;
        from_filetime(data.ftLastAccessTime, out.access_seconds, out.access_nanoseconds);
        from_filetime(data.ftLastWriteTime, out.modify_seconds, out.modify_nanoseconds);
        return 0;
    }

    Errno set_file_times(const std::string& path, const FileTimes& times) override {
        return with_entry(path, FILE_WRITE_ATTRIBUTES, [&](HANDLE h) {
            const FILETIME access = to_filetime(times.access_seconds, times.access_nanoseconds);
            const FILETIME modify = to_filetime(times.modify_seconds, times.modify_nanoseconds);
            // The null pointer leaves the creation time as it was; access and modify time are set
            // together.
            if (!SetFileTime(h, nullptr, &access, &modify)) return last_errno();
            return Errno{0};
        });
    }

    // --- drives and directories ---
    int current_drive() override {
        // Asked from the process each time and not cached, so a change of directory made elsewhere
        // in the process is seen. "D:\Data" gives 3.
        std::wstring here;
        if (process_directory(here)) {
            const int drive = drive_of(here);
            if (drive >= 0) return drive;
        }
        return 2;  // a UNC working directory: C, as DOS would start
    }

    Errno select_drive(int drive) override {
        if (!has_drive(drive)) return EINVAL;
        // Must come before the switch: afterwards the process no longer knows the old drive's
        // directory. Leaving C:\Work for drive 3 stores C:\Work in "=C:", and a later return to
        // drive 2 finds it there.
        remember_process_directory();
        std::wstring directory = drive_directory(drive);
        if (!SetCurrentDirectoryW(directory.c_str())) {
            // Its directory went away meanwhile: the root, as DOS does.
            directory = drive_root(drive);
            if (!SetCurrentDirectoryW(directory.c_str())) return last_errno();
        }
        // Written after the fallback as well, so a directory that has vanished does not stay
        // remembered for this drive.
        SetEnvironmentVariableW(drive_variable(drive).c_str(), directory.c_str());
        return 0;
    }

    Errno get_current_directory(int drive, std::string& out) override {
        if (!has_drive(drive)) return EINVAL;
        // The result is a full path including the drive, such as "C:\Work", not the bare path
        // below the root.
        out = narrow(drive_directory(drive));
        return 0;
    }

    Errno change_directory(const std::string& path) override {
        std::wstring full;
        if (!full_path(widen(path), full)) return ENOENT;
        const int drive = drive_of(full);
        // A UNC path has no drive whose directory could be changed, so it is refused like a
        // missing drive.
        if (drive < 0 || !has_drive(drive)) return ENOENT;
        const DWORD attributes = GetFileAttributesW(full.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return last_errno();
        // Tested here because for a drive that is not current only the variable below is written,
        // and that would accept any text.
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
        // The process moves only if the path is on the current drive: changing to D:\Data while on
        // C leaves the process on C and just records the directory for D. If the move fails, the
        // variable keeps its old value.
        if (drive == current_drive() && !SetCurrentDirectoryW(full.c_str())) return last_errno();
        SetEnvironmentVariableW(drive_variable(drive).c_str(), full.c_str());
        return 0;
    }

    Errno disk_free(int drive, DiskGeometry& out) override {
        if (!has_drive(drive)) return EINVAL;
        DWORD sectors = 0, bytes = 0, free_clusters = 0, total_clusters = 0;
        if (!GetDiskFreeSpaceW(drive_root(drive).c_str(), &sectors, &bytes, &free_clusters,
                               &total_clusters))
            return last_errno();
        // Neither factor may be zero, as their product is divided by below.
        if (sectors == 0) sectors = 1;
        if (bytes == 0) bytes = 512;
        const std::uint64_t cluster = std::min<std::uint64_t>(
            std::uint64_t{sectors} * bytes, UINT32_MAX);
        // A big disk reports just under 4 GiB instead of wrapping to a small number.
        const std::uint64_t max_clusters = UINT32_MAX / cluster;
        out.available_clusters =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(free_clusters, max_clusters));
        out.total_clusters =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(total_clusters, max_clusters));
        out.sectors_per_cluster = sectors;
        out.bytes_per_sector = bytes;
        // A cluster that alone exceeds 32 bits is described with fewer sectors, so that sectors
        // times bytes fits as well; the counts above are then at most 1.
        if (std::uint64_t{sectors} * bytes > UINT32_MAX) {
            out.sectors_per_cluster = static_cast<std::uint32_t>(cluster / bytes);
        }
        return 0;
    }

    unsigned drive_type(int drive) override {
        // Only the range is checked, not whether the drive exists: for an unused letter
        // GetDriveTypeW gives its own answer. The other results are the Windows drive type codes,
        // passed on unchanged.
        if (drive < 0 || drive >= drive_count) return drive_no_root;
        return GetDriveTypeW(drive_root(drive).c_str());
    }

    // --- volume labels ---
    Errno find_volume_label(int drive, std::string& out) override {
        if (!has_drive(drive)) return EINVAL;
        wchar_t name[MAX_PATH + 1] = {};
        if (!GetVolumeInformationW(drive_root(drive).c_str(), name, MAX_PATH + 1, nullptr,
                                   nullptr, nullptr, nullptr, 0))
            return last_errno();
        std::string label = narrow(name);
        while (!label.empty() && label.back() == ' ') label.pop_back();
        // A volume without a label, or with blanks only, counts as not found, and `out` is left
        // alone.
        if (label.empty()) return ENOENT;
        out = label;
        return 0;
    }

    Errno rename_volume_label(int drive, const std::string& label) override {
        std::string old;
        // The old text is not used; the call makes renaming fail with ENOENT where there is no
        // label yet.
        if (Errno e = find_volume_label(drive, old)) return e;
        return write_label(drive, label);
    }

    Errno create_volume_label(const std::string& label) override {
        // Acts on the current drive and does not look for an existing label, which is simply
        // replaced.
        return write_label(current_drive(), label);
    }

    // A real drive is no changer: its user swaps the disks.
    std::size_t medium_count(int) override { return 0; }
    std::size_t current_medium(int) override { return 0; }
    bool insert_next_medium(int) override { return false; }

    // --- the program's world ---
    std::optional<std::string> environment(const std::string& name) override {
        // Refusing '=' also keeps the hidden "=C:" variables out of a caller's reach.
        if (name.empty() || name.find('=') != std::string::npos) return std::nullopt;
        const std::wstring wide_name = widen(name);
        // A result of 0 does not by itself mean that the variable is missing; the last error
        // decides, so an older one must not be left standing.
        SetLastError(0);
        DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string{};
        }
        // The first call counts the terminating zero and the second does not: "abc" gives 4, then
        // 3, and the resize drops the extra place.
        std::wstring value(n, L'\0');
        n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), n);
        value.resize(n);
        return narrow(value);
    }

    std::string module_file_name() override {
        std::wstring buffer(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = GetModuleFileNameW(nullptr, buffer.data(),
                                               static_cast<DWORD>(buffer.size()));
            if (n == 0) return {};
            // A result equal to the buffer's size means the name was cut, so the buffer is
            // doubled, 260 to 520 and so on, until the name fits with room to spare.
            if (n < buffer.size()) {
                buffer.resize(n);
                return narrow(buffer);
            }
            buffer.resize(buffer.size() * 2);
        }
    }

    bool windows_directory(std::string& out) override {
        wchar_t buffer[MAX_PATH + 1] = {};
        const UINT n = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
        // When the buffer is too small the call returns the size it needs, so a result above
        // MAX_PATH means that nothing usable was written. `out` is changed only on success.
        if (n == 0 || n > MAX_PATH) return false;
        out = narrow(buffer);
        return true;
    }

    bool system_directory(std::string& out) override {
        wchar_t buffer[MAX_PATH + 1] = {};
        const UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
        if (n == 0 || n > MAX_PATH) return false;
        out = narrow(buffer);
        return true;
    }

    std::string profile_string(const std::string& section, const std::string& key,
                               const std::string& fallback, std::size_t size) override {
        std::wstring buffer(profile_buffer_size, L'\0');
        // Section and key are always passed as strings, never as null pointers, so the call's
        // other use, listing all sections or keys, is not available through here.
        const DWORD n = GetProfileStringW(widen(section).c_str(), widen(key).c_str(),
                                          widen(fallback).c_str(), buffer.data(),
                                          profile_buffer_size);
        buffer.resize(n);
        return cut(narrow(buffer), size);
    }

    std::string private_profile_string(const std::string& section, const std::string& key,
                                       const std::string& fallback, std::size_t size,
                                       const std::string& file) override {
        std::wstring buffer(profile_buffer_size, L'\0');
        // The file name is passed on without full_path, unlike other paths here: Windows looks for
        // a bare name in its own directory, not in the current one.
        const DWORD n = GetPrivateProfileStringW(
            widen(section).c_str(), widen(key).c_str(), widen(fallback).c_str(), buffer.data(),
            profile_buffer_size, widen(file).c_str());
        buffer.resize(n);
        return cut(narrow(buffer), size);
    }

    std::uint32_t free_memory() override {
        MEMORYSTATUSEX status{};
        // The call fails unless the structure's size is filled in beforehand.
        status.dwLength = sizeof status;
        if (!GlobalMemoryStatusEx(&status)) return 0;
        // What this process may still commit, as GetFreeSpace told a 16-bit program.
        const std::uint64_t free = std::min(status.ullAvailPageFile, status.ullAvailVirtual);
        // Capped instead of cut to its low bits: 6 GiB reports as 4,294,967,295, where a plain
        // conversion would give 2 GiB.
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(free, UINT32_MAX));
    }

    std::string windows_runner() override { return {}; }

    Errno host_path(const std::string& path, std::string& out) override {
        std::wstring full;
        if (!full_path(widen(path), full)) return ENOENT;
        const int drive = drive_of(full);
        // A UNC path passes, having no drive to check. For the rest only the drive is tested here,
        // not whether the path exists.
        if (drive >= 0 && !has_drive(drive)) return ENOENT;
        out = narrow(full);
        return 0;
    }

private:
    static bool has_drive(int drive) {
        // Must precede the shift, which is undefined for a negative count or one as wide as the
        // mask. Bit 0 is A: with only C and D present the mask is 12, so drive 2 gives 1 and drive
        // 0 gives 0.
        if (drive < 0 || drive >= drive_count) return false;
        return (GetLogicalDrives() >> drive) & 1u;
    }

    static std::string cut(std::string text, std::size_t size) {
        // `size` is that of a caller's buffer including the terminating zero: with 5, "abcdef"
        // becomes "abcd"; 0 and 1 both give an empty string.
        const std::size_t room = size == 0 ? 0 : size - 1;
        if (text.size() > room) text.resize(room);
        return text;
    }

    static bool process_directory(std::wstring& out) {
        const DWORD n = GetCurrentDirectoryW(0, nullptr);
        if (n == 0) return false;
        std::wstring buffer(n, L'\0');
        const DWORD got = GetCurrentDirectoryW(n, buffer.data());
        // The first call's n includes the terminating zero, so a good result is below it. A result
        // of n or more means the directory changed to a longer one between the calls.
        if (got == 0 || got >= n) return false;
        buffer.resize(got);
        out = std::move(buffer);
        return true;
    }

    // Keeps the current drive's directory in its variable before leaving it.
    void remember_process_directory() {
        std::wstring here;
        if (!process_directory(here)) return;
        const int drive = drive_of(here);
        if (drive >= 0) SetEnvironmentVariableW(drive_variable(drive).c_str(), here.c_str());
    }

    // The drive's current directory: the process's for the current drive,
    // else its "=X:" variable, else the root.
    std::wstring drive_directory(int drive) {
        std::wstring here;
        // The process's own directory goes first, since the current drive's variable may lag
        // behind it.
        if (process_directory(here) && drive_of(here) == drive) return here;
        std::wstring full;
        const std::wstring relative{static_cast<wchar_t>(L'A' + drive), L':', L'.'};
        if (full_path(relative, full)) return full;
        return drive_root(drive);
    }

    bool is_a_current_directory(const std::wstring& full) {
        for (int drive = 0; drive < drive_count; ++drive) {
            // Matches only the directory itself; a parent of a current directory is not reported.
            if (has_drive(drive) && same_path(drive_directory(drive), full)) return true;
        }
        return false;
    }

    static Errno open_for_reading(const std::wstring& full, bool text,
                                  std::unique_ptr<File>& out) {
        // Without FILE_FLAG_OPEN_REPARSE_POINT a link is followed, so reading through links works
        // while writing to one is refused. OPEN_EXISTING keeps a read from creating the file.
        Handle file(CreateFileW(full.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) return last_errno();
        if (Errno e = check_plain_file(file.get(), false)) return e;
        out = seam_file(file.release(), true, false, text);
        return 0;
    }

    // Only a disk file (not a device, pipe or, for writing, a reparse point).
    static Errno check_plain_file(HANDLE h, bool writing) {
        // A name such as CON opens as a character device and ends here.
        if (GetFileType(h) != FILE_TYPE_DISK) return EACCES;
        FILE_BASIC_INFO info{};  // (not GetFileInformationByHandle: it asks the volume too)
        if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return last_errno();
        if (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EACCES;
        // Can only be seen because the open for writing did not follow the link.
        if (writing && (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return ELOOP;
        if (writing && (info.FileAttributes & FILE_ATTRIBUTE_READONLY)) return EACCES;
        return 0;
    }

    static Errno attributes_of(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
        std::wstring full;
        if (!full_path(widen(path), full)) return ENOENT;
        if (!GetFileAttributesExW(full.c_str(), GetFileExInfoStandard, &data)) return last_errno();
        return 0;
    }

    // Runs `change` on a handle of the entry itself, its directories held.
    template <typename Change>
    static Errno with_entry(const std::string& path, DWORD access, Change change) {
        std::wstring full;
        if (!full_path(widen(path), full)) return ENOENT;
        HeldPath held;
        if (Errno e = held.hold_parents(full)) return e;
        Handle entry;
        // Opened only after the parents are held. Both the handle and the hold last until `change`
        // has returned, so `change` must neither close the handle nor keep it.
        if (Errno e = open_entry(full, access, entry.slot())) return e;
        return change(entry.get());
    }

    Errno write_label(int drive, const std::string& label) {
        if (!has_drive(drive)) return EINVAL;
        // Refused here, so neither creating nor renaming can be used to remove a label.
        if (label.empty()) return EINVAL;
        if (!SetVolumeLabelW(drive_root(drive).c_str(), widen(label).c_str())) return last_errno();
        return 0;
    }
};

}  // namespace

std::unique_ptr<dos::DosMachine> make_native_machine() { return std::make_unique<NativeMachine>(); }

}  // namespace zrk::platform::win32
