// What the media tools ask of the host beyond the DOS machine: which file a
// DOS path names once the machine has matched its names (so that an output is
// compared with the inputs as a file, never by its spelling), and standard
// output as a File.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.hpp"

namespace zrk::platform {

enum class FileKind { regular, directory, character_device, other };

// A file as the host knows it: equal device and inode are the same file,
// whatever names lead to it (another case, a hard link, a symbolic link).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    FileKind kind = FileKind::other;
    std::string host_path;  // the name the machine's matching arrived at
};

inline bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
}

// The file `dos_path` names on `machine`, resolved as open_file resolves it
// (an exact name first, else one that differs only in case), then followed
// through a symbolic link. ENOENT when no file is there.
Errno file_identity(Machine& machine, const std::string& dos_path, FileIdentity& out);

// The process's standard output as a File (a duplicate of descriptor 1):
// closing it flushes what it holds and leaves descriptor 1 open.
std::unique_ptr<File> standard_output_file();

}  // namespace zrk::platform
