// The errno values the services above the platform tell apart. Every failure
// of machine.hpp is an errno; the services turn it into a status through a
// small constant table beside each operation, and a value no table names is a
// plain failure. A backend whose host speaks other errors (Win32) maps them
// onto this set; anything it cannot map it may report as EIO.
#pragma once

#include <cerrno>
#include <cstddef>

namespace zrk::platform {

// 0 is success; anything else one of consumed_errors, or a value the services
// treat as a plain failure.
using Errno = int;

struct ErrnoName {
    Errno value;
    const char* name;
};

// The closed set: the values the tables of the services name, the end of an
// in-kernel transfer (ENOSYS), a full disk and no memory.
inline constexpr ErrnoName consumed_errors[] = {
    {EPERM, "EPERM"},   {ENOENT, "ENOENT"}, {EIO, "EIO"},       {ENOMEM, "ENOMEM"},
    {EACCES, "EACCES"}, {EBUSY, "EBUSY"},   {EEXIST, "EEXIST"}, {EXDEV, "EXDEV"},
    {ENOTDIR, "ENOTDIR"}, {EINVAL, "EINVAL"}, {ENOSPC, "ENOSPC"}, {EROFS, "EROFS"},
    {ENOSYS, "ENOSYS"},
};

constexpr bool is_consumed_error(Errno error) {
    for (const ErrnoName& known : consumed_errors) {
        if (known.value == error) return true;
    }
    return false;
}

// An operation's table: rows with an `error` member, looked up by value.
// Null when the table does not name the error (the caller's plain failure).
template <typename Row, std::size_t N>
constexpr const Row* find_errno_row(const Row (&table)[N], Errno error) {
    for (const Row& row : table) {
        if (row.error == error) return &row;
    }
    return nullptr;
}

// True when every row of a table names a value of the closed set; each table
// asserts it where it is defined.
template <typename Row, std::size_t N>
constexpr bool names_only_consumed_errors(const Row (&table)[N]) {
    for (const Row& row : table) {
        if (!is_consumed_error(row.error)) return false;
    }
    return true;
}

}  // namespace zrk::platform
