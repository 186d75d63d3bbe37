// The POSIX DOS machine: drive letters over host directories, described by a
// machine file (INI text). Only src/platform/posix/ includes this; the rest of
// the code sees the machine through platform.hpp.
//
// Choices where DOS and the host differ:
// - A drive the machine does not name: ENOENT for every operation on a path
//   (as DOS reports an invalid drive in a path), EINVAL for the operations that
//   take a drive number (select_drive, get_current_directory, disk_free, labels).
// - The read-only attribute is the owner's write permission and is enforced as
//   DOS does, also for root: writing, truncating or deleting a read-only file
//   gives EACCES. Renaming one is allowed.
// - Opening a directory (or a FIFO or socket) as a file gives EACCES; deleting a
//   directory as a file gives EACCES; removing a drive's current directory gives
//   EACCES; renaming across drives gives EXDEV; renaming onto an existing name
//   gives EEXIST (nothing is ever replaced).
// - Current directories are kept in the host's spelling of each name.
// - Two host names that differ only in case and neither equals the asked name
//   exactly: the first in byte order is taken.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

namespace zrk::platform::posix {

struct DriveConfig {
    bool present = false;
    unsigned type = drive_fixed;
    // Host directories (absolute); a plain drive has one, a changer several.
    std::vector<std::string> media;
    bool changer = false;
    std::size_t first_medium = 0;
    std::optional<std::uint64_t> free_bytes;
    std::optional<std::uint32_t> cluster_bytes;
};

struct MachineConfig {
    std::array<DriveConfig, drive_count> drives;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string windows_directory;  // DOS paths; empty: not configured
    std::string system_directory;
    std::string profile;
    std::string runner;  // host command for Windows programs; empty: none
    std::string program = "A:\\BOOT.EXE";
    std::optional<std::uint32_t> memory_free;
};

// Parses machine text. On failure `error` is one line: "<name>:<line>: <what>".
bool parse_machine_text(const std::string& text, const std::string& base_directory,
                        const std::string& name_for_errors, MachineConfig& out,
                        std::string& error);

// The built-in machine: A = the working directory (cdrom), C under the data home.
bool default_machine_config(MachineConfig& out, std::string& error);

std::unique_ptr<Machine> make_posix_machine(MachineConfig config);

// A host file behind the File interface; `fd` is owned from here on.
std::unique_ptr<File> make_posix_file(int fd, bool readable, bool writable, bool text);

// Reads one value out of INI text as GetPrivateProfileString does (no cut).
bool ini_lookup(const std::string& text, const std::string& section, const std::string& key,
                std::string& value);

}  // namespace zrk::platform::posix
