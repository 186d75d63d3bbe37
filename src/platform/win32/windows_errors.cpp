// The one table from Windows errors to errno values.
#include "platform/win32/windows_errors.hpp"

#include <windows.h>

#include <cerrno>

namespace zrk::platform::win32 {

namespace {

// Maps Win32 error codes to errno values by a linear search through a constant table. One function
// takes a code the caller already holds; the other reads the calling thread's last error and runs
// the same search.
struct ErrorRow {
    DWORD windows;
    Errno error;
};

constexpr ErrorRow error_table[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_BAD_PATHNAME, ENOENT},
    {ERROR_INVALID_NAME, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},  // a path on a drive that is not there
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EACCES},
    {ERROR_LOCK_VIOLATION, EACCES},
    {ERROR_CURRENT_DIRECTORY, EACCES},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_BUSY, EBUSY},
    {ERROR_NOT_READY, EBUSY},  // no medium in the drive
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
    {ERROR_NOT_SUPPORTED, ENOSYS},
    {ERROR_CALL_NOT_IMPLEMENTED, ENOSYS},
};

}  // namespace

Errno errno_from_windows(unsigned long error) {
    for (const ErrorRow& row : error_table) {
        // The first matching row wins, so a second row for the same code would have no effect.
        if (row.windows == error) return row.error;
    }
    // Zero (ERROR_SUCCESS) has no row and also becomes EIO, so call this only after a failure.
    return EIO;
}

// Call it straight after the failed call, since another Windows call may overwrite the last error.
Errno last_errno() { return errno_from_windows(GetLastError()); }

}  // namespace zrk::platform::win32
