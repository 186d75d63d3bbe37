// The DOS machine over host directories: drive letters, described by a
// machine file (INI text), each drive holding one medium at a time. The system
// sees it through machine.hpp; programs and tools build it here, and reach the
// parts that are this machine's own (the changer, the Windows runner) here.
//
// Choices where DOS and the host differ:
// - A drive the machine does not name: ENOENT for every operation on a path
//   (as DOS reports an invalid drive in a path), EINVAL for the operations that
//   take a drive number (select_drive, get_current_directory, disk_free, labels);
//   drive_type answers 1.
// - The read-only attribute is the owner's write permission and is enforced as
//   DOS does, also for root: writing, truncating or deleting a read-only file
//   gives EACCES. Renaming one is allowed.
// - Opening a directory (or a FIFO or socket) as a file gives EACCES; deleting a
//   directory as a file gives EACCES; removing a drive's current directory or a
//   root gives EACCES; renaming across drives gives EXDEV; renaming onto an
//   existing name gives EEXIST (nothing is ever replaced). Other failures are
//   the host's errno as it comes (ENOTEMPTY, ELOOP for a link in the way, ...).
// - No path below a drive's root passes a symbolic link (a reparse point on
//   Windows), for reading as for writing: ELOOP, so that no link leads a read
//   or a write out of the drive, wherever it points. A link at the final name
//   is deleted or renamed as a link, and its attributes and times are the
//   link's own (it exists, as a file); opening it (for reading too), checking
//   access to it, entering it or setting its read-only attribute or times
//   gives ELOOP (the file it names is never read or changed).
//   The drive's root itself is the machine file's: links in that path are
//   followed.
// - Current directories are kept in the host's spelling of each name. Both
//   backslash and slash separate names.
// - Two host names that differ only in case and neither equals the asked name
//   exactly: the first in byte order is taken.
// - A name is matched against its directory's names as last listed, with the
//   machine's own changes entered since: a change from outside is seen at the
//   next lookup, once it has moved the directory's times (directory_names.hpp
//   says where it cannot be seen).
// - Text mode also writes LF as CR LF, as DOS does.
// - A changer (media =) starts with its first medium, or the one path = names;
//   inserting a medium puts that drive's current directory back at the root.
// - Labels: an empty or blank .windows-label is no label; writing one cuts it to
//   11 characters, refuses an empty one (EINVAL), and create_volume_label
//   replaces a label already there.
// - Machine file: an unknown key in a known section, a section or key given
//   twice, and a [windows]/[program] path on a drive the machine lacks are
//   errors like any other (a typo must not pass silently). ";" or "#" after a
//   blank starts a comment; "double quotes" keep blanks and comment signs.
//   type defaults to fixed (removable for a changer); system and profile default
//   to DIR\SYSTEM and DIR\WIN.INI of [windows] directory; a [memory] free
//   beyond 32 bits is capped. ZRK_MACHINE set but empty counts as unset.
// - The initial current drive is the one whose root holds the host working
//   directory (its current directory is the rest of the path); else the
//   program's drive; else the first drive. Building a machine never chdirs.
// - The DOS environment is only [environment]; the host's never leaks in.
//   Names compare without regard to ASCII case.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/medium.hpp"
#include "platform/host/host.hpp"
#include "platform/machine.hpp"
#include "platform/process.hpp"

namespace zrk::platform::dos {

// A drive that holds several media, one at a time (a changer).
class MediaChanger {
public:
    virtual ~MediaChanger() = default;
    virtual std::size_t medium_count(int drive) = 0;  // 0: not a changer
    virtual std::size_t current_medium(int drive) = 0;
    // Puts the next medium in (after the last, the first again); false when the
    // drive is no changer.
    virtual bool insert_next_medium(int drive) = 0;
    // The host directory or image file of the medium now in the drive, as the
    // machine holds it (absolute), for messages; "" when it has none.
    virtual std::string medium_source(int drive) {
        (void)drive;
        return {};
    }
};

// The DOS machine of this host, with what only it knows.
class DosMachine : public Machine, public MediaChanger {
public:
    // The host command that starts Windows programs ([windows] runner), split
    // into words by the starter; empty when the machine has none.
    virtual std::string windows_runner() = 0;
    // The label in file-name form, from find_volume_label.
    Errno read_volume_label(int drive, std::string& out) override;
    // [program] grace (end_grace_seconds of process.hpp).
    virtual std::uint32_t end_grace_seconds() { return default_end_grace_seconds; }
    // The host directory that holds the file at a DOS path, reached as a
    // write reaches it (no link below the drive's root), and the file's name
    // in it: for what only the host can do to a file the system wrote (the
    // staged installer's execute bit). ENOENT where there is none.
    virtual Errno open_host_parent(const std::string& dos_path, host::Directory& out,
                                   std::string& name) {
        (void)dos_path;
        (void)out;
        (void)name;
        return ENOENT;
    }
};

// The changer and the DOS machine behind `m`, looking through the machines
// that forward to another (fault and trace wrappers); null when there is none.
MediaChanger* media_changer(Machine& m);
DosMachine* dos_machine(Machine& m);

// A label in file-name form: ZRKINST 2 -> ZRKINST.2, ABCDEFGH 3 ->
// ABCDEFGH. 3, DISK1 -> DISK1.
std::string file_name_form(const std::string& label);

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
    // [program] grace: seconds the wait for the end signal goes on after the
    // installer has ended (0: for ever).
    std::uint32_t end_grace_seconds = default_end_grace_seconds;
    // Host directories made only when a run is about to write (the built-in
    // machine's drive C), so that a run that stages nothing writes nothing.
    std::vector<std::string> made_before_writing;
};

// Parses machine text. On failure `error` is one line: "<name>:<line>: <what>".
bool parse_machine_text(const std::string& text, const std::string& base_directory,
                        const std::string& name_for_errors, MachineConfig& out,
                        std::string& error);

// The built-in machine: A = the working directory (cdrom), C under the data home.
bool default_machine_config(MachineConfig& out, std::string& error);

std::unique_ptr<DosMachine> make_dos_machine(MachineConfig config);
// The same with another way of opening what a drive holds: `open_medium`
// gets each host path of the drives' media (a directory now; an image file
// is to be another kind of medium).
using MediumOpener = std::function<std::unique_ptr<Medium>(const std::string& host_path)>;
std::unique_ptr<DosMachine> make_dos_machine(MachineConfig config, const MediumOpener& open_medium);

// A host file behind the File interface: buffered, in DOS text mode when `text`.
std::unique_ptr<File> make_dos_file(host::FileHandle file, bool readable, bool writable,
                                    bool text);

// Reads one value out of INI text as GetPrivateProfileString does (no cut).
bool ini_lookup(const std::string& text, const std::string& section, const std::string& key,
                std::string& value);

// The computer's own drives as a DOS machine where the host has drive
// letters (Windows: win32/native_machine.cpp); null elsewhere (posix/).
std::unique_ptr<DosMachine> native_machine();

// Builds the DOS machine of this host: from the machine file that ZRK_MACHINE
// names, else the computer's own drives where the host has them, else
// $XDG_CONFIG_HOME/zarnok/machine.ini (~/.config when unset), else the
// built-in default. On a bad machine file the result is null and `error`
// holds one line naming the file and the line.
std::unique_ptr<DosMachine> load_machine(std::string& error);
// The same from a given machine file, or from its text (tests); relative host
// paths in the text are taken from base_directory.
std::unique_ptr<DosMachine> machine_from_file(const std::string& host_path, std::string& error);
std::unique_ptr<DosMachine> machine_from_text(const std::string& text,
                                              const std::string& base_directory,
                                              const std::string& name_for_errors,
                                              std::string& error);

}  // namespace zrk::platform::dos
