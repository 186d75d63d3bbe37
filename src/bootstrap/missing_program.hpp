// The word on standard error when a program to start is not there: the box
// says only "Installer executable file path is incorrect.", which does not
// tell a user of the tools what to do. The line names the path, what the
// program's drive holds (its medium and label, so a disk put in out of order
// is named) and the manual page that tells what a first disk holds.
#pragma once

#include <string>

namespace zrk::boot {

// The line for a program that cannot be found at `dos_path` (TAVIK.EXE is
// the installer, any other name the follow-up program), without the
// "zarnok-boot: " prefix; empty when the file is there.
std::string missing_program_line(const std::string& dos_path);

// Writes that line to standard error when the file is missing.
void tell_if_program_missing(const std::string& dos_path);

}  // namespace zrk::boot
