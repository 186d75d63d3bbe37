// Walking a Windows path below its root without passing a reparse point:
// each directory on the way is opened (not followed if it is a link or a
// junction) and held open, without delete sharing, until the walk ends, so
// that nothing on the way can be renamed, removed or swapped for a link
// while a call works on the path's last name.
#pragma once

#include <string>
#include <vector>

#include "platform/machine.hpp"

namespace zrk::platform::win32 {

// The absolute form of a path (GetFullPathName: the per-drive current
// directories, "." and ".." resolved); false for an empty or unusable path.
bool full_path(const std::wstring& path, std::wstring& out);

// Length of the root at the start of an absolute path: 3 for C:\, the
// \\server\share\ part of a UNC path; 0 for anything else (devices).
std::size_t root_length(const std::wstring& full);

class HeldPath {
public:
    HeldPath() = default;
    ~HeldPath();
    HeldPath(const HeldPath&) = delete;
    HeldPath& operator=(const HeldPath&) = delete;

    // Holds every directory between the root and the last name of `full`.
    // ELOOP: one is a reparse point; ENOTDIR: one is a file; ENOENT: missing;
    // EACCES: a path without a root (a device).
    Errno hold_parents(const std::wstring& full);

private:
    std::vector<void*> handles_;
};

// Opens the entry itself (never what a reparse point names) to read or set
// its attributes and times; ELOOP when it is a reparse point. `access` as
// CreateFile takes it. The caller closes the handle.
Errno open_entry(const std::wstring& full, unsigned long access, void*& handle);

}  // namespace zrk::platform::win32
