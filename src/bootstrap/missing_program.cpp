// Explains a program that is not where it should be started from.
#include "bootstrap/missing_program.hpp"

#include "bootstrap/contract.hpp"
#include "bootstrap/error_line.hpp"
#include "platform/machine.hpp"
#include "system/text.hpp"
#include "system/fs.hpp"

namespace zrk::boot {

namespace {

int drive_of(const std::string& dos_path) {
    if (dos_path.size() < 2 || dos_path[1] != ':') return platform::machine().current_drive();
    char c = dos_path[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

}  // namespace

std::string missing_program_line(const std::string& dos_path) {
    // The installer is TAVIK.EXE; anything else is the follow-up program.
    const PathPieces pieces = split_path(dos_path);
    const bool installer = same_text_nocase(pieces.name + "." + pieces.extension,
                                            std::string(installer_name) + "." + installer_extension);
    const int drive = drive_of(dos_path);
    bool exists = false;
    if (path_exists(dos_path, exists) == Status::ok && exists) {
        // A program on a disk image has no file of its own on the host to start.
        std::string host;
        if (platform::machine().host_path(dos_path, host) == 0 || drive < 0 ||
            drive >= platform::drive_count)
            return {};
        return dos_path + " lies on " + platform::describe_medium_in_drive(drive) +
               ", and no program can be started from a disk image; give the drive a directory" +
               (installer ? ", or let the installer be staged (bootstrap = TRUE; in windows.stp)" : "");
    }
    std::string line = (installer ? "no installer to start: " : "no follow-up program to start: ") + dos_path +
                       " does not exist";
    if (drive >= 0 && drive < platform::drive_count) {
        line += "; drive " + std::string(1, static_cast<char>('A' + drive)) +
                ": holds " + platform::describe_medium_in_drive(drive);
    }
    if (installer) line += "; zarnok-boot(1) tells what the first disk of a set holds";
    return line;
}

void tell_if_program_missing(const std::string& dos_path) {
    const std::string line = missing_program_line(dos_path);
    if (line.empty()) return;
    write_error_line(line);
}

}  // namespace zrk::boot
