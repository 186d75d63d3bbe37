// Reparse-point-free walks of Windows paths.
#include "platform/win32/held_path.hpp"

#include <windows.h>

#include <cerrno>

#include "platform/win32/windows_errors.hpp"

namespace zrk::platform::win32 {

namespace {

constexpr DWORD share_all_but_delete = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

bool full_path(const std::wstring& path, std::wstring& out) {
    if (path.empty() || path.find(L'\0') != std::wstring::npos) return false;
    // Asked with a buffer from the start: Wine's GetFullPathName writes
    // through the null buffer of a size query for "X:." when the drive's
    // current directory is kept in its "=X:" variable.
    DWORD n = MAX_PATH + 1;
    for (int tries = 0; n > 0 && tries < 3; ++tries) {
        std::wstring buffer(n, L'\0');
        const DWORD got = GetFullPathNameW(path.c_str(), n, buffer.data(), nullptr);
        if (got == 0) return false;
        if (got < n) {
            buffer.resize(got);
            out = std::move(buffer);
            return true;
        }
        n = got;  // too small: got is the size it needs
    }
    return false;
}

std::size_t root_length(const std::wstring& full) {
    if (full.size() >= 3 && full[1] == L':' && is_separator(full[2])) return 3;
    // \\server\share\ (but not the \\.\ and \\?\ device forms)
    if (full.size() > 2 && is_separator(full[0]) && is_separator(full[1]) && full[2] != L'.' &&
        full[2] != L'?') {
        std::size_t server_end = full.find_first_of(L"\\/", 2);
        if (server_end == std::wstring::npos) return 0;
        std::size_t share_end = full.find_first_of(L"\\/", server_end + 1);
        if (share_end == std::wstring::npos) return full.size();
        return share_end + 1;
    }
    return 0;
}

HeldPath::~HeldPath() {
    for (void* h : handles_) CloseHandle(static_cast<HANDLE>(h));
}

Errno HeldPath::hold_parents(const std::wstring& full) {
    const std::size_t root = root_length(full);
    if (root == 0) return EACCES;
    std::size_t end = full.find_first_of(L"\\/", root);
    while (end != std::wstring::npos) {
        // A trailing separator names no further directory.
        if (end + 1 >= full.size()) break;
        const std::wstring directory = full.substr(0, end);
        HANDLE h = CreateFileW(directory.c_str(), FILE_READ_ATTRIBUTES, share_all_but_delete,
                               nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return last_errno();
        handles_.push_back(h);
        // (FileBasicInfo, not GetFileInformationByHandle: that one also asks
        // the volume for its serial number, which is slow.)
        FILE_BASIC_INFO info{};
        if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return last_errno();
        if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return ELOOP;
        if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
        end = full.find_first_of(L"\\/", end + 1);
    }
    return 0;
}

Errno open_entry(const std::wstring& full, unsigned long access, void*& handle) {
    handle = nullptr;
    HANDLE h = CreateFileW(full.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_errno();
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) {
        const Errno e = last_errno();
        CloseHandle(h);
        return e;
    }
    if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        CloseHandle(h);
        return ELOOP;
    }
    handle = h;
    return 0;
}

}  // namespace zrk::platform::win32
