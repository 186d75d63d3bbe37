// Staging volume selection: TMP, TEMP, then the walk over drives C to Z.
#include "bootstrap/staging_volume.hpp"

#include "bootstrap/contract.hpp"
#include "bootstrap/shell.hpp"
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

// A candidate passes when it names an existing directory in which a
// subdirectory can be made.
bool candidate_passes(const char* variable, std::string& directory) {
    directory = platform::machine().environment(variable).value_or("");
    if (directory.size() > path_buffer_size - 1) directory.resize(path_buffer_size - 1);
    if (!directory.empty()) normalize_directory(directory);
    if (directory.empty()) return false;

    bool exists = false;
    if (path_exists(directory, exists) != Status::ok || !exists) return false;

    const std::string probe = make_path(directory, staging_directory_name, "", "");
    const Status made = ensure_directory(probe);
    // Only a directory is taken away again: a file of that name is the
    // user's and stays.
    if (is_directory(probe)) (void)remove_directory(probe);
    return made == Status::ok;
}

std::string root_of_drive(char letter) { return std::string{letter, ':', '\\'}; }

}  // namespace

Status select_staging_directory(std::uint32_t requirement, std::string& staging_directory,
                                std::string& volume_root, bool& pre_existing) {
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
                staging_directory = candidate;
                volume_root = root;
                pre_existing = true;
                return Status::ok;
            }
        }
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
        if (ensure_directory(directory) != Status::ok) continue;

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
