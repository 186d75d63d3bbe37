// The host seam on Windows: directory handles, and every call below a
// drive's root made relative to one (NtCreateFile with a root directory, as
// openat is on POSIX), so that a walk can refuse reparse points (symbolic
// links, junctions) and no path is looked up twice. Errors are NTSTATUS or
// Win32 codes turned into the errno set of errors.hpp.
#include "platform/host/host.hpp"
#include "platform/host/native_handle.hpp"

#include "platform/ascii.hpp"

#include "platform/win32/file_times.hpp"
#include "platform/win32/started_programs.hpp"
#include "platform/win32/unique_handle.hpp"
#include "platform/win32/volume_serial.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/windows_errors.hpp"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <string>
#include <vector>

namespace zrk::platform::host {

namespace {

using win32::from_filetime;
using win32::last_errno;
using win32::narrow;
using win32::to_filetime;
using win32::widen;
using Handle = win32::UniqueHandle;

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr std::size_t largest_call = 1u << 30;

HANDLE handle_of(const Directory& dir) { return reinterpret_cast<HANDLE>(dir.native()); }
HANDLE handle_of(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }
std::intptr_t native_of(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

Errno errno_of_status(NTSTATUS status) { return win32::errno_from_windows(RtlNtStatusToDosError(status)); }

// One name of a directory: no separators, no device tricks, not "..".
bool single_name(const std::wstring& name) {
    return !name.empty() && name != L".." && name.find_first_of(L"\\/:") == std::wstring::npos &&
           name.find(L'\0') == std::wstring::npos;
}

// Opens `name` inside `at` (NtCreateFile relative to the directory handle).
// `options` are NtCreateFile's; Links::refuse opens a reparse point itself.
Errno open_relative(const Directory& at, const std::string& name, ACCESS_MASK access,
                    ULONG disposition, ULONG options, Links links, HANDLE& out) {
    out = INVALID_HANDLE_VALUE;
    std::wstring wide = widen(name);
    if (!single_name(wide)) return wide == L".." ? EACCES : ENOENT;
    UNICODE_STRING unicode;
    unicode.Buffer = wide.data();
    unicode.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    unicode.MaximumLength = unicode.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, handle_of(at), nullptr);
    IO_STATUS_BLOCK io{};
    if (links == Links::refuse) options |= FILE_OPEN_REPARSE_POINT;
    HANDLE h = nullptr;
    const NTSTATUS status =
        NtCreateFile(&h, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &io, nullptr,
                     FILE_ATTRIBUTE_NORMAL, share_all, disposition,
                     options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0) return errno_of_status(status);
    out = h;
    return 0;
}

// The attributes of an open handle (FILE_ATTRIBUTE_*); false when unknown.
bool attributes_of(HANDLE h, DWORD& out) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return false;
    out = basic.FileAttributes;
    return true;
}

bool is_reparse_point(HANDLE h) {
    DWORD attributes = 0;
    return attributes_of(h, attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A plain file with other names (hard links) may be seen under them outside
// the drive: where links are refused it is not written, nor are its
// attributes or times changed, through this one.
bool shared_by_other_names(HANDLE h, Links links) {
    FILE_STANDARD_INFO standard{};
    return links == Links::refuse &&
           GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) &&
           !standard.Directory && standard.NumberOfLinks > 1;
}

// What NtQueryInformationFile's FileInternalInformation gives: the file index.
struct FileIndex {
    LARGE_INTEGER number;
};
constexpr auto file_internal_information = static_cast<FILE_INFORMATION_CLASS>(6);

// The file's own facts come from the handle; the volume's serial, slow to
// ask, from volume_serial (GetFileInformationByHandle would ask it each time).
Errno describe(HANDLE h, EntryInfo& out) {
    const DWORD type = GetFileType(h);
    if (type != FILE_TYPE_DISK) {
        out = EntryInfo{};
        out.kind = type == FILE_TYPE_CHAR ? EntryKind::device : EntryKind::other;
        return 0;
    }
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard))
        return last_errno();
    FileIndex index{};
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        NtQueryInformationFile(h, &io, &index, sizeof index, file_internal_information);
    if (status < 0) return errno_of_status(status);
    const DWORD a = basic.FileAttributes;
    out.kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::link
               : (a & FILE_ATTRIBUTE_DIRECTORY)   ? EntryKind::directory
                                                  : EntryKind::file;
    out.owner_writable = (a & FILE_ATTRIBUTE_READONLY) == 0;
    out.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    from_filetime(basic.LastAccessTime, out.times.access_seconds, out.times.access_nanoseconds);
    from_filetime(basic.LastWriteTime, out.times.modify_seconds, out.times.modify_nanoseconds);
    // 0 where the file system keeps no change time.
    out.change_seconds = out.change_nanoseconds = 0;
    if (basic.ChangeTime.QuadPart != 0)
        from_filetime(basic.ChangeTime, out.change_seconds, out.change_nanoseconds);
    out.identity.device = win32::volume_serial(h);
    out.identity.node = static_cast<std::uint64_t>(index.number.QuadPart);
    return 0;
}

// The DOS path of an open handle, without the \\?\ prefix.
Errno path_of(HANDLE h, std::wstring& out) {
    DWORD n = MAX_PATH + 1;
    for (int tries = 0; tries < 3; ++tries) {
        std::wstring buffer(n, L'\0');
        const DWORD got = GetFinalPathNameByHandleW(h, buffer.data(), n, FILE_NAME_NORMALIZED);
        if (got == 0) return last_errno();
        if (got < n) {
            buffer.resize(got);
            if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0) buffer = L"\\\\" + buffer.substr(8);
            else if (buffer.rfind(L"\\\\?\\", 0) == 0) buffer = buffer.substr(4);
            out = std::move(buffer);
            return 0;
        }
        n = got;
    }
    return EIO;
}

// Marks an open entry for deletion; it goes when the handle closes.
Errno delete_on_close(HANDLE h) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition))
        return last_errno();
    return 0;
}

// How long a removal waits for a started program that is ending.
constexpr unsigned program_end_wait_ms = 10000;

// Windows refuses to delete the file of a running program, or a directory
// that is its working directory, and an installer posts its end message
// just before it ends: a removal refused so, while a program this process
// started still runs, waits for it to end and is tried once more.
template <typename Removal>
Errno once_started_programs_ended(Removal removal) {
    const Errno e = removal();
    if (e != EACCES || !win32::wait_for_programs_to_end(program_end_wait_ms)) return e;
    return removal();
}

}  // namespace

// --- handles ---

Errno close_native(std::intptr_t native) {
    return CloseHandle(handle_of(native)) ? 0 : last_errno();
}

Errno FileHandle::read(void* buffer, std::size_t n, std::size_t& got) {
    got = 0;
    DWORD r = 0;
    if (!ReadFile(handle_of(native_), buffer, static_cast<DWORD>(std::min(n, largest_call)), &r,
                  nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : last_errno();  // a pipe's end
    got = r;
    return 0;
}

Errno FileHandle::write(const void* buffer, std::size_t n, std::size_t& put) {
    put = 0;
    const auto* p = static_cast<const unsigned char*>(buffer);
    while (put < n) {
        DWORD w = 0;
        if (!WriteFile(handle_of(native_), p + put, static_cast<DWORD>(std::min(n - put, largest_call)),
                       &w, nullptr))
            return last_errno();
        if (w == 0) return EIO;
        put += w;
    }
    return 0;
}

Errno FileHandle::stat(EntryInfo& out) const { return describe(handle_of(native_), out); }

Errno FileHandle::take_back(std::size_t n) {
    if (!is_open()) return EBADF;
    const HANDLE h = handle_of(native_);
    LARGE_INTEGER here{};
    if (!SetFilePointerEx(h, LARGE_INTEGER{}, &here, FILE_CURRENT)) return last_errno();
    if (static_cast<std::uint64_t>(here.QuadPart) < n) return EINVAL;
    LARGE_INTEGER back{};
    back.QuadPart = here.QuadPart - static_cast<LONGLONG>(n);
    if (!SetFilePointerEx(h, back, nullptr, FILE_BEGIN)) return last_errno();
    return SetEndOfFile(h) ? 0 : last_errno();
}

// LockFileEx locks are the host's own: a second handle, in this process or
// another, fails at once. (They also keep others from reading the range; the
// lock files are never read.)
Errno FileHandle::try_lock() {
    if (!is_open()) return EBADF;
    OVERLAPPED whole{};  // from offset 0, as far as a file can reach
    if (LockFileEx(handle_of(native_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   MAXDWORD, MAXDWORD, &whole))
        return 0;
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION
               ? EBUSY
               : win32::errno_from_windows(error);
}

// No way to move bytes between two handles inside Windows: read and write.
bool FileHandle::can_send() { return false; }
bool FileHandle::can_receive() { return false; }
Errno FileHandle::send_to(FileHandle&, std::size_t, std::size_t& moved) {
    moved = 0;
    return ENOSYS;
}

// --- directories ---

Errno open_directory(const std::string& host_path, Directory& out) {
    HANDLE h = CreateFileW(widen(host_path).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE |
                               FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                           share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_errno();
    DWORD attributes = 0;
    if (!attributes_of(h, attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return ENOTDIR;
    }
    out = Directory(native_of(h));
    return 0;
}

Errno open_directory(const Directory& at, const std::string& name, Links links, Directory& out) {
    HANDLE h = INVALID_HANDLE_VALUE;
    if (Errno e = open_relative(at, name, FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_OPEN,
                                FILE_DIRECTORY_FILE, links, h))
        return e;
    Handle held(h);
    if (links == Links::refuse && is_reparse_point(h)) return ELOOP;
    out = Directory(native_of(held.release()));
    return 0;
}

Errno list_directory(const Directory& dir, std::vector<std::string>& names) {
    names.clear();
    alignas(8) unsigned char buffer[64 * 1024];
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!GetFileInformationByHandleEx(handle_of(dir), kind, buffer, sizeof buffer)) {
            const DWORD error = GetLastError();
            return error == ERROR_NO_MORE_FILES ? 0 : win32::errno_from_windows(error);
        }
        kind = FileIdBothDirectoryInfo;
        const unsigned char* p = buffer;
        for (;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(p);
            const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") names.push_back(narrow(name));
            if (entry->NextEntryOffset == 0) break;
            p += entry->NextEntryOffset;
        }
    }
}

Errno make_directory(const Directory& at, const std::string& name) {
    HANDLE h = INVALID_HANDLE_VALUE;
    if (Errno e = open_relative(at, name, FILE_LIST_DIRECTORY, FILE_CREATE, FILE_DIRECTORY_FILE,
                                Links::refuse, h))
        return e;
    CloseHandle(h);
    return 0;
}

Errno remove_directory(const Directory& at, const std::string& name) {
    return once_started_programs_ended([&] {
        HANDLE h = INVALID_HANDLE_VALUE;
        // The entry itself: a junction goes as a link does, never what it names.
        if (Errno e = open_relative(at, name, DELETE, FILE_OPEN, FILE_DIRECTORY_FILE, Links::refuse, h))
            return e;
        Handle held(h);
        return delete_on_close(h);
    });
}

Errno enter_directory(const Directory& dir) {
    std::wstring path;
    if (Errno e = path_of(handle_of(dir), path)) return e;
    return SetCurrentDirectoryW(path.c_str()) ? 0 : last_errno();
}

// --- entries ---

Errno stat_entry(const Directory& at, const std::string& name, Links links, EntryInfo& out) {
    if (name == ".") return describe(handle_of(at), out);
    HANDLE h = INVALID_HANDLE_VALUE;
    if (Errno e = open_relative(at, name, 0, FILE_OPEN, 0, links, h)) return e;
    Handle held(h);
    return describe(h, out);
}

Errno open_file(const Directory& at, const std::string& name, FileAccess access, Links links,
                FileHandle& out) {
    ACCESS_MASK rights = GENERIC_READ;
    ULONG disposition = FILE_OPEN;
    if (access == FileAccess::write) {
        rights = GENERIC_WRITE;
        disposition = FILE_OPEN_IF;  // cut below, once it is known to be a plain file
    } else if (access == FileAccess::append_update) {
        rights = GENERIC_READ | FILE_APPEND_DATA;
        disposition = FILE_OPEN_IF;
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    if (Errno e = open_relative(at, name, rights, disposition, FILE_NON_DIRECTORY_FILE, links, h))
        return e;
    Handle held(h);
    if (links == Links::refuse && is_reparse_point(h)) return ELOOP;
    if (GetFileType(h) != FILE_TYPE_DISK) return EACCES;  // devices, pipes
    if (access != FileAccess::read && shared_by_other_names(h, links)) return EMLINK;
    if (access == FileAccess::write && !SetEndOfFile(h)) return last_errno();
    out = FileHandle(native_of(held.release()));
    return 0;
}

Errno remove_file(const Directory& at, const std::string& name) {
    return once_started_programs_ended([&] {
        HANDLE h = INVALID_HANDLE_VALUE;
        if (Errno e = open_relative(at, name, DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE,
                                    Links::refuse, h))
            return e;
        Handle held(h);
        return delete_on_close(h);
    });
}

namespace {

// Gives the file held open a new name relative to the target directory;
// nothing is replaced. (NtSetInformationFile itself: Wine's
// SetFileInformationByHandle takes no root directory.)
Errno rename_held(HANDLE h, const Directory& to_dir, const std::wstring& target) {
    std::vector<unsigned char> storage(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = handle_of(to_dir);
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), rename->FileName);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        NtSetInformationFile(h, &io, rename, static_cast<ULONG>(storage.size()),
                             static_cast<FILE_INFORMATION_CLASS>(FileRenameInformation));
    return status < 0 ? errno_of_status(status) : 0;
}

// Whether a rename only changes the case of a name in its own directory.
bool changes_case_only(const Directory& from_dir, const std::string& from, const Directory& to_dir,
                       const std::string& to) {
    if (from == to || !same_ascii_nocase(from, to)) return false;
    EntryInfo a, b;
    return describe(handle_of(from_dir), a) == 0 && describe(handle_of(to_dir), b) == 0 &&
           a.identity == b.identity;
}

}  // namespace

Errno rename_entry(const Directory& from_dir, const std::string& from, const Directory& to_dir,
                   const std::string& to) {
    const std::wstring target = widen(to);
    if (!single_name(target)) return ENOENT;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (Errno e = open_relative(from_dir, from, DELETE, FILE_OPEN, 0, Links::refuse, h)) return e;
    Handle held(h);
    if (!changes_case_only(from_dir, from, to_dir, to)) return rename_held(h, to_dir, target);
    // The new spelling names the file itself: Windows changes the case in
    // place, but Wine keeps the old spelling and says it renamed. So the
    // file goes by a name of its own on the way, and back should the last
    // step fail.
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        const std::wstring between = target + L".zrk-case-" + std::to_wstring(GetCurrentProcessId()) +
                                     L"-" + std::to_wstring(attempt);
        const Errno e = rename_held(h, to_dir, between);
        if (e == EEXIST) continue;
        if (e != 0) return e;
        const Errno last = rename_held(h, to_dir, target);
        if (last != 0) (void)rename_held(h, from_dir, widen(from));
        return last;
    }
    return EEXIST;
}

Errno set_owner_writable(const Directory& at, const std::string& name, bool writable,
                         Links links) {
    HANDLE h = INVALID_HANDLE_VALUE;
    if (Errno e = open_relative(at, name, FILE_WRITE_ATTRIBUTES, FILE_OPEN, 0, links, h)) return e;
    Handle held(h);
    if (links == Links::refuse && is_reparse_point(h)) return ELOOP;
    if (shared_by_other_names(h, links)) return EMLINK;
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return last_errno();
    DWORD attributes = writable ? (info.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY})
                                : (info.FileAttributes | FILE_ATTRIBUTE_READONLY);
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    FILE_BASIC_INFO change{};  // zero times: left as they are
    change.FileAttributes = attributes;
    if (!SetFileInformationByHandle(h, FileBasicInfo, &change, sizeof change)) return last_errno();
    return 0;
}

Errno set_times(const Directory& at, const std::string& name, const FileTimes& times,
                Links links) {
    if (times.access_nanoseconds < 0 || times.access_nanoseconds > 999999999 ||
        times.modify_nanoseconds < 0 || times.modify_nanoseconds > 999999999)
        return EINVAL;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (Errno e = open_relative(at, name, FILE_WRITE_ATTRIBUTES, FILE_OPEN, 0, links, h)) return e;
    Handle held(h);
    if (links == Links::refuse && is_reparse_point(h)) return ELOOP;
    if (shared_by_other_names(h, links)) return EMLINK;
    const FILETIME access = to_filetime(times.access_seconds, times.access_nanoseconds);
    const FILETIME modify = to_filetime(times.modify_seconds, times.modify_nanoseconds);
    return SetFileTime(h, nullptr, &access, &modify) ? 0 : last_errno();
}

Errno check_write_access(const Directory& at, const std::string& name) {
    EntryInfo info;
    if (Errno e = stat_entry(at, name, Links::follow, info)) return e;
    const ACCESS_MASK rights = info.kind == EntryKind::directory ? FILE_ADD_FILE : FILE_WRITE_DATA;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (Errno e = open_relative(at, name, rights, FILE_OPEN, 0, Links::follow, h)) return e;
    CloseHandle(h);
    return 0;
}

Errno disk_space(const Directory& dir, DiskSpace& out) {
    std::wstring path;
    if (Errno e = path_of(handle_of(dir), path)) return e;
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    ULARGE_INTEGER available{}, total{}, free{};
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, &total, &free)) return last_errno();
    DWORD sectors = 0, bytes = 0, free_clusters = 0, clusters = 0;
    std::uint64_t block = 4096;
    const std::wstring root = path.substr(0, std::min<std::size_t>(path.size(), 3));
    if (GetDiskFreeSpaceW(root.c_str(), &sectors, &bytes, &free_clusters, &clusters) &&
        sectors != 0 && bytes != 0)
        block = std::uint64_t{sectors} * bytes;
    out.block_bytes = block;
    out.free_blocks = available.QuadPart / block;
    out.total_blocks = total.QuadPart / block;
    return 0;
}

// --- host paths and the process ---

bool is_path_separator(char c) { return c == '\\' || c == '/'; }

bool is_absolute_path(const std::string& host_path) {
    const std::string& p = host_path;
    if (p.size() >= 2 && is_path_separator(p[0]) && is_path_separator(p[1])) return true;
    return p.size() >= 3 && is_ascii_letter(p[0]) && p[1] == ':' && is_path_separator(p[2]);
}

Errno canonical_path(const std::string& path, std::string& out) {
    Handle h(CreateFileW(widen(path).c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) return last_errno();
    std::wstring full;
    if (Errno e = path_of(h.get(), full)) return e;
    out = narrow(full);
    return 0;
}

Errno stat_path(const std::string& host_path, EntryInfo& out) {
    Handle h(CreateFileW(widen(host_path).c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) return last_errno();
    return describe(h.get(), out);
}

Errno make_directories(const std::string& host_path) {
    const std::wstring path = widen(host_path);
    for (std::size_t i = path.find_first_of(L"\\/", 3); ; i = path.find_first_of(L"\\/", i + 1)) {
        const std::wstring so_far = path.substr(0, i);
        if (!so_far.empty() && !CreateDirectoryW(so_far.c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_ACCESS_DENIED)
            return last_errno();
        if (i == std::wstring::npos) break;
    }
    const DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return last_errno();
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ENOTDIR;
}

std::string home_directory() {
    wchar_t value[MAX_PATH + 1] = {};
    const DWORD n = GetEnvironmentVariableW(L"USERPROFILE", value, MAX_PATH + 1);
    if (n > 0 && n <= MAX_PATH) return narrow(value);
    return "C:\\";
}

std::uint64_t available_memory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
}

Errno standard_output(FileHandle& out) {
    HANDLE process = GetCurrentProcess();
    HANDLE copy = nullptr;
    if (!DuplicateHandle(process, GetStdHandle(STD_OUTPUT_HANDLE), process, &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return last_errno();
    out = FileHandle(native_of(copy));
    return 0;
}

}  // namespace zrk::platform::host
