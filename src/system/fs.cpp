// File-system and volume services over the DOS machine. Each operation turns
// the machine's errno values into statuses through its own constant table,
// kept next to it; an errno a table does not name is a plain failure (29).
#include "system/fs.hpp"

#include <cerrno>
#include <initializer_list>

#include "platform/ascii.hpp"
#include "platform/platform.hpp"
#include "system/text.hpp"

namespace zrk {

namespace {

using platform::drive_index;
using platform::Errno;
using platform::is_ascii_letter;
using platform::machine;

struct ErrnoRow {
    Errno error;
    Status status;
};

// The status an errno has in one operation's table; unnamed errors fail (29).
template <std::size_t N>
Status map_errno(const ErrnoRow (&table)[N], Errno error) {
    const ErrnoRow* row = platform::find_errno_row(table, error);
    return row != nullptr ? row->status : Status::failed;
}

bool names_drive(const std::string& path) { return path.size() >= 2 && path[1] == ':'; }

// The drive a path names by its "X:" prefix, else the current drive.
int drive_of(const std::string& path) {
    if (names_drive(path) && is_ascii_letter(path[0])) return drive_index(path[0]);
    return machine().current_drive();
}

}  // namespace

// --- path_exists: ENOENT and ENOTDIR answer "no" rather than fail ---

namespace {
constexpr ErrnoRow path_exists_table[] = {
    {ENOENT, Status::ok},  // flag 0
    {ENOTDIR, Status::ok}, // flag 0
    {EACCES, Status::access_denied},
    {EEXIST, Status::failed},
    {EINVAL, Status::failed},
    {EPERM, Status::failed},
    {EIO, Status::failed},
    {EBUSY, Status::failed},
    {EROFS, Status::failed},
};
static_assert(platform::names_only_consumed_errors(path_exists_table));
}  // namespace

Status path_exists(const std::string& path, bool& exists) {
    platform::FileAttributes attributes;
    const Errno error = machine().get_attributes(path, attributes);
    if (error == 0) {
        exists = true;
        return Status::ok;
    }
    const Status status = map_errno(path_exists_table, error);
    if (status == Status::ok) exists = false;
    return status;
}

// --- volume_free_space, volume_cluster_size ---

namespace {
constexpr ErrnoRow volume_table[] = {
    {ENOENT, Status::not_found},
    {ENOTDIR, Status::not_found},
    {EACCES, Status::access_denied},
    {EEXIST, Status::failed},
    {EINVAL, Status::invalid_drive},
    {EPERM, Status::failed},
    {EIO, Status::failed},
    {EBUSY, Status::failed},
    {EROFS, Status::failed},
};
static_assert(platform::names_only_consumed_errors(volume_table));

// Queries the geometry of the path's drive; on failure `bytes` becomes 0.
Status query_geometry(const std::string& path, platform::DiskGeometry& geometry,
                      std::uint32_t& bytes) {
    const Errno error = machine().disk_free(drive_of(path), geometry);
    if (error != 0) {
        bytes = 0;
        return map_errno(volume_table, error);
    }
    return Status::ok;
}
}  // namespace

Status volume_free_space(const std::string& path, std::uint32_t& bytes) {
    platform::DiskGeometry g;
    const Status status = query_geometry(path, g, bytes);
    if (status != Status::ok) return status;
    // Unsigned 32-bit arithmetic: the product is taken modulo 2^32.
    bytes = static_cast<std::uint32_t>(g.available_clusters * g.sectors_per_cluster *
                                       g.bytes_per_sector);
    return Status::ok;
}

Status volume_cluster_size(const std::string& path, std::uint32_t& bytes) {
    platform::DiskGeometry g;
    const Status status = query_geometry(path, g, bytes);
    if (status != Status::ok) return status;
    bytes = static_cast<std::uint32_t>(g.sectors_per_cluster * g.bytes_per_sector);
    return Status::ok;
}

// --- delete_file: a file that is already gone counts as deleted ---

namespace {
constexpr ErrnoRow delete_file_table[] = {
    {ENOENT, Status::ok},
    {ENOTDIR, Status::ok},
    {EACCES, Status::cannot_write},
    {EEXIST, Status::failed},
    {EINVAL, Status::cannot_write},
    {EPERM, Status::access_denied},
    {EIO, Status::cannot_write},
    {EBUSY, Status::cannot_write},
    {EROFS, Status::cannot_write},
};
static_assert(platform::names_only_consumed_errors(delete_file_table));
}  // namespace

Status delete_file(const std::string& path) {
    // A read-only file is deleted all the same; failures here are the delete's to report.
    platform::FileAttributes attributes;
    if (machine().get_attributes(path, attributes) == 0 && attributes.read_only &&
        !attributes.directory)
        (void)machine().set_read_only(path, false);
    const Errno error = machine().delete_file(path);
    if (error == 0) return Status::ok;
    return map_errno(delete_file_table, error);
}

// --- remove_directory: a file in the directory's place is deleted instead ---

namespace {
enum class RemoveAction {
    status,                  // the row's status
    delete_then_ok,          // delete_file, then 0 whatever it gives
    delete_then_ok_or_write, // delete_file, then 0 if it succeeded, else 21
};
struct RemoveRow {
    Errno error;
    RemoveAction action;
    Status status;
};
constexpr RemoveRow remove_directory_table[] = {
    {ENOENT, RemoveAction::status, Status::ok},
    {ENOTDIR, RemoveAction::delete_then_ok_or_write, Status::ok},
    {EACCES, RemoveAction::delete_then_ok, Status::ok},
    {EEXIST, RemoveAction::status, Status::failed},
    {EINVAL, RemoveAction::status, Status::cannot_write},
    {EPERM, RemoveAction::status, Status::failed},
    {EIO, RemoveAction::status, Status::cannot_write},
    {EBUSY, RemoveAction::status, Status::cannot_write},
    {EROFS, RemoveAction::status, Status::cannot_write},
};
static_assert(platform::names_only_consumed_errors(remove_directory_table));
}  // namespace

Status remove_directory(const std::string& path) {
    const Errno error = machine().remove_directory(path);
    if (error == 0) return Status::ok;
    const RemoveRow* row = platform::find_errno_row(remove_directory_table, error);
    if (row == nullptr) return Status::failed;
    switch (row->action) {
        case RemoveAction::status:
            return row->status;
        case RemoveAction::delete_then_ok:
            (void)delete_file(path);
            return Status::ok;
        case RemoveAction::delete_then_ok_or_write:
            return delete_file(path) == Status::ok ? Status::ok : Status::cannot_write;
    }
    return Status::failed;
}

// --- ensure_directory: an entry that is already there is enough ---

namespace {
constexpr ErrnoRow ensure_directory_table[] = {
    {ENOENT, Status::not_found},
    {ENOTDIR, Status::not_found},
    {EACCES, Status::ok},  // how DOS answers for an existing directory
    {EEXIST, Status::ok},
    {EINVAL, Status::failed},
    {EPERM, Status::failed},
    {EIO, Status::cannot_write},
    {EBUSY, Status::failed},
    {EROFS, Status::cannot_write},
};
static_assert(platform::names_only_consumed_errors(ensure_directory_table));
}  // namespace

Status ensure_directory(const std::string& path) {
    if (machine().check_access(path, true) == 0) return Status::ok;
    const Errno error = machine().make_directory(path);
    if (error == 0) return Status::ok;
    return map_errno(ensure_directory_table, error);
}

// --- current_directory ---

namespace {
constexpr ErrnoRow current_directory_table[] = {
    {ENOENT, Status::failed},
    {ENOTDIR, Status::failed},
    {EACCES, Status::access_denied},
    {EEXIST, Status::failed},
    {EINVAL, Status::failed},
    {EPERM, Status::failed},
    {EIO, Status::failed},
    {EBUSY, Status::failed},
    {EROFS, Status::failed},
};
static_assert(platform::names_only_consumed_errors(current_directory_table));
}  // namespace

Status current_directory(std::string& out, std::size_t size) {
    const int drive = machine().current_drive();
    std::string directory;
    const Errno error = machine().get_current_directory(drive, directory);
    if (error != 0) return map_errno(current_directory_table, error);
    // Always the full form: letter, colon, backslash, then the directory.
    if (!(directory.size() >= 3 && is_ascii_letter(directory[0]) && directory[1] == ':' &&
          directory[2] == '\\')) {
        const std::string rest = (!directory.empty() && directory[0] == '\\')
                                     ? directory.substr(1) : directory;
        directory = platform::drive_name(drive) + ":\\" + rest;
    }
    if (directory.size() + 1 > size) return Status::failed;
    out = directory;
    return Status::ok;
}

// --- change_directory: a bare "X:" only selects the drive ---

namespace {
constexpr ErrnoRow change_directory_table[] = {
    {ENOENT, Status::not_found},
    {ENOTDIR, Status::not_found},
    {EACCES, Status::access_denied},
    {EEXIST, Status::failed},
    {EINVAL, Status::failed},
    {EPERM, Status::failed},
    {EIO, Status::failed},
    {EBUSY, Status::failed},
    {EROFS, Status::failed},
};
static_assert(platform::names_only_consumed_errors(change_directory_table));
}  // namespace

Status change_directory(const std::string& path) {
    if (path.empty() || path[0] == '\0') return Status::ok;
    const int previous_drive = machine().current_drive();
    if (names_drive(path)) {
        // A character that is no drive letter cannot be selected: as an invalid drive.
        const Errno selected = is_ascii_letter(path[0]) ? machine().select_drive(drive_index(path[0]))
                                                  : EINVAL;
        if (selected != 0) return map_errno(change_directory_table, selected);
        if (path.size() == 2) return Status::ok;
    }
    const Errno error = machine().change_directory(path);
    if (error == 0) return Status::ok;
    // A failed change leaves the process where it was, drive included.
    if (machine().current_drive() != previous_drive) (void)machine().select_drive(previous_drive);
    return map_errno(change_directory_table, error);
}

// --- absolute_directory ---

Status absolute_directory(std::string& directory) {
    std::string saved;
    const Status saved_status = current_directory(saved, path_buffer_size);
    if (saved_status != Status::ok) return saved_status;

    Status status = change_directory(directory);
    if (status == Status::ok) status = current_directory(directory, path_buffer_size);

    (void)change_directory(saved);  // back where we were, whatever happened above
    return status;
}

// --- available_drives ---

Status available_drives(std::uint32_t& mask) {
    std::uint32_t drives = 0;
    for (int drive = 0; drive < platform::drive_count; ++drive) {
        // Windows 3.1 answers 0 for a missing drive; "no root" means the same.
        const unsigned type = machine().drive_type(drive);
        if (type != platform::drive_unknown && type != platform::drive_no_root)
            drives |= std::uint32_t{1} << drive;
    }
    if (drives == 0) return Status::failed;
    mask = drives;
    return Status::ok;
}

}  // namespace zrk
