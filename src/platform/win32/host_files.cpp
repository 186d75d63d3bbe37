// Windows side of host_files.hpp: a file is its volume's serial number and
// its file index; standard output is a duplicate of the process's handle.
#include "platform/host_files.hpp"

#include "platform/win32/native_file.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/windows_errors.hpp"

#include <windows.h>

namespace zrk::platform {

Errno file_identity(Machine& machine, const std::string& dos_path, FileIdentity& out) {
    std::string host;
    if (Errno e = machine.host_path(dos_path, host)) return e;
    // No access asked: this only looks at what the name leads to.
    HANDLE h = CreateFileW(win32::widen(host).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win32::last_errno();
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD type = GetFileType(h);
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    const Errno error = known ? 0 : win32::last_errno();
    CloseHandle(h);
    if (type == FILE_TYPE_CHAR) {
        out = FileIdentity{};
        out.kind = FileKind::character_device;
        out.host_path = host;
        return 0;
    }
    if (!known) return error;
    out.device = info.dwVolumeSerialNumber;
    out.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    out.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::directory
               : type == FILE_TYPE_DISK                          ? FileKind::regular
                                                                 : FileKind::other;
    out.host_path = host;
    return 0;
}

std::unique_ptr<File> standard_output_file() {
    HANDLE process = GetCurrentProcess();
    HANDLE copy = nullptr;
    if (!DuplicateHandle(process, GetStdHandle(STD_OUTPUT_HANDLE), process, &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return nullptr;
    return win32::make_native_file(copy, false, true, false);
}

}  // namespace zrk::platform
