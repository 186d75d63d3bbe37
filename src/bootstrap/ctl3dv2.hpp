// Bringing the 3-D controls library CTL3DV2 in the Windows system
// directories up to the copy beside the program being started, with the
// search for a system file, FileVersion reading and version comparison.
#pragma once

#include <cstdint>
#include <string>

#include "system/status.hpp"
#include "system/text.hpp"

namespace zrk::boot {

// Every failure is silent: the launch goes on whatever happens here.
void update_ctl3dv2(const std::string& program_path);

// GetWindowsDirectory / GetSystemDirectory into a 532-byte buffer: 29 when
// the platform gives none (or one that does not fit).
Status windows_directory(std::string& out);
Status system_directory(std::string& out);

// Looks for the file as given, then by its name in the Windows directory,
// the system directory and the current directory. `path` becomes where it
// was found, or the Windows-directory form when it was found nowhere.
Status locate_system_file(std::string& path, bool& found);

// The FileVersion string of the file's version resource (its first
// translation); 29 when it has none or it cannot be read.
Status file_version(const std::string& file, std::string& version);

// older: the file's FileVersion is older than `other` (compare_versions).
// 29 when the file's version cannot be read; older is then not written.
Status version_is_older(const std::string& file, const char* other, bool& older);

// 1 when a is older than b, else 0; components are runs of digits read as
// decimal fractions (10 is 0.1, 05 is 0.05). `limit` bounds the number of
// numeric components compared (no_limit: all). Absent texts give 0.
int compare_versions(const char* a, const char* b, std::uint16_t limit);

// A text of digits (spaces around allowed) as a decimal fraction: 1 and the
// value, or 0 (value not written) for any other text.
int version_fraction(const char* digits, double& value);

}  // namespace zrk::boot
