// Staging volume selection: TMP, TEMP, then the walk over drives C to Z.
#include "bootstrap/staging_volume.hpp"

#include <cstring>
#include <vector>

#include "bootstrap/contract.hpp"
#include "bootstrap/error_line.hpp"
#include "bootstrap/shell.hpp"
#include "bootstrap/staged_files.hpp"
#include "copy/disk.hpp"
#include "platform/host_files.hpp"
#include "platform/ascii.hpp"
#include "platform/platform.hpp"
#include "system/fs.hpp"
#include "system/text.hpp"

namespace zrk::boot {

namespace {

bool is_directory(const std::string& path) {
    platform::FileAttributes attributes;
    return platform::machine().get_attributes(path, attributes) == 0 && attributes.directory;
}

// The directories the media's files are read from: the program's own and the
// same directory on the media drive (they differ when the program was started
// from a directory below the media's root).
std::vector<platform::FileIdentity> source_directories() {
    const PathPieces own = split_path(platform::machine().module_file_name());
    const std::string candidates[] = {
        make_path(own.rooted, own.relative, "", ""),
        make_path(media_root(), own.relative, "", ""),
    };
    std::vector<platform::FileIdentity> found;
    for (const std::string& directory : candidates) {
        platform::FileIdentity identity;
        if (platform::file_identity(platform::machine(), directory, identity) == 0)
            found.push_back(identity);
    }
    return found;
}

int drive_of(const std::string& path) {
    if (path.size() < 2 || path[1] != ':') return platform::machine().current_drive();
    const char c = path[0];
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return -1;
}

// Staging into a directory the sources lie in would write each copy over its
// own source, and the cleanup would delete the media's files. A changer's
// drive holds the media whichever disk is in, so nothing is staged there.
bool holds_sources(const std::string& directory) {
    const int drive = drive_of(directory);
    if (platform::drive_changes_media(drive)) return true;
    platform::FileIdentity identity;
    if (platform::file_identity(platform::machine(), directory, identity) != 0) return false;
    for (const platform::FileIdentity& source : source_directories()) {
        if (platform::same_file(identity, source)) return true;
    }
    return false;
}

// A candidate passes when it names an existing directory that holds none of
// the sources and in which a subdirectory can be made.
bool candidate_passes(const char* variable, std::string& directory) {
    directory = platform::machine().environment(variable).value_or("");
    if (directory.size() > path_buffer_size - 1) directory.resize(path_buffer_size - 1);
    if (!directory.empty()) normalize_directory(directory);
    if (directory.empty()) return false;

    bool exists = false;
    if (path_exists(directory, exists) != Status::ok || !exists) return false;
    if (holds_sources(directory)) return false;

    const std::string probe = make_path(directory, staging_directory_name, "", "");
    const Status made = ensure_directory(probe);
    // Only a directory is taken away again: a file of that name is the
    // user's and stays.
    if (is_directory(probe)) (void)remove_directory(probe);
    if (made != Status::ok) return false;
    // Another bootstrap staging here: this one goes elsewhere.
    return staged_files().lock(directory) == LockOutcome::held;
}

std::string root_of_drive(char letter) { return std::string{letter, ':', '\\'}; }

// A machine may keep its writable drives unmade until a run stages (the
// built-in machine's drive C). When making them fails, the choice below finds
// no directory there and says so; the line tells why.
void prepare_machine_for_writing() {
    if (const platform::Errno e = platform::machine().prepare_for_writing()) {
        write_error_line(std::string("cannot make the drives to stage on: ") + std::strerror(e));
    }
}

}  // namespace

Status select_staging_directory(std::uint32_t requirement, std::string& staging_directory,
                                std::string& volume_root, bool& pre_existing) {
    prepare_machine_for_writing();
    staged_files().begin();
    std::string candidate;
    if (candidate_passes("TMP", candidate) || candidate_passes("TEMP", candidate)) {
        PathPieces pieces = split_path(candidate);
        upcase_text(pieces.rooted);
        // Only a directory that names its drive says which volume to measure
        // and which root to return to; any other goes to the walk.
        if (pieces.rooted.size() >= 2 && platform::drive_index(pieces.rooted[0]) >= 0 &&
            pieces.rooted[1] == ':') {
            const std::string root = root_of_drive(pieces.rooted[0]);
            std::uint32_t free_bytes = 0;
            if (volume_free_space(root, free_bytes) == Status::ok && free_bytes >= requirement) {
                staged_files().chose_volume(free_bytes - requirement);
                staging_directory = candidate;
                volume_root = root;
                pre_existing = true;
                return Status::ok;
            }
        }
        staged_files().unlock();
    }

    std::uint32_t drives = 0;
    if (Status s = available_drives(drives); s != Status::ok) return s;
    for (int drive = first_walked_drive; drive < platform::drive_count; ++drive) {
        if ((drives & (std::uint32_t{1} << drive)) == 0) continue;
        const std::string root = root_of_drive(platform::drive_letter(drive));
        std::uint32_t free_bytes = 0;
        if (volume_free_space(root, free_bytes) != Status::ok || free_bytes < requirement) continue;

        const std::string directory = make_path(root, staging_directory_name, "", "");
        bool existed = false;
        if (path_exists(directory, existed) != Status::ok) continue;
        // A file of that name is no staging directory.
        if (existed && !is_directory(directory)) continue;
        if (holds_sources(directory)) continue;
        if (ensure_directory(directory) != Status::ok) continue;
        if (staged_files().lock(directory) != LockOutcome::held) {
            // Not ours after all: a directory made for nothing goes again.
            if (!existed) (void)remove_directory(directory);
            continue;
        }

        if (!existed) staged_files().made_directory(directory);
        staged_files().chose_volume(free_bytes - requirement);
        staging_directory = directory;
        volume_root = root;
        pre_existing = existed;
        return Status::ok;
    }

    format_message(no_volume_message, static_cast<unsigned>(requirement));
    (void)show_message(process_values().message_buffer, platform::MB_ICONEXCLAMATION);
    return Status::access_denied;
}

}  // namespace zrk::boot
