// Installer file staging: the product file, the map, and the map's entries.
#include "bootstrap/staging.hpp"

#include <algorithm>
#include <memory>

#include "bootstrap/contract.hpp"
#include "bootstrap/copy_progress.hpp"
#include "bootstrap/disk_prompt.hpp"
#include "bootstrap/shell.hpp"
#include "bootstrap/staged_files.hpp"
#include "bootstrap/staging_report.hpp"
#include "copy/copy_file.hpp"
#include "copy/disk.hpp"
#include "copy/space_reserve.hpp"
#include "media/map_entry.hpp"
#include "media/map_line.hpp"
#include "media/media_names.hpp"
#include "media/product_size.hpp"
#include "platform/ascii.hpp"
#include "platform/host_files.hpp"
#include "platform/platform.hpp"
#include "system/fs.hpp"
#include "system/input_file.hpp"
#include "system/text.hpp"

namespace zrk::boot {

namespace {

// Names the file being copied on the status line of the window.
void show_status(const char* format, const MapName& target) {
    format_message(format, target.base.c_str(), '.', target.extension.c_str());
    draw_status_line(text_line_flags, process_values().text_colour);
}

// The free space the staging leaves on its drive: 1% of the drive, at most
// 16 MB, so that a file that expands to far more than the product file
// announced stops the staging before the disk is full. The room the product
// file asked for stays usable: a volume chosen with little to spare keeps
// only what it had beyond the requirement, but at least one byte, since a
// reserve of 0 would leave the free space unchecked.
constexpr std::uint64_t largest_staging_reserve = 16u << 20;
std::uint32_t staging_reserve(const std::string& target) {
    std::uint64_t free = 0, total = 0;
    if (!drive_free_bytes(target, free, total)) return 0;
    std::uint64_t reserve = std::min(total / 100, largest_staging_reserve);
    if (const auto room = staged_files().room_beyond_requirement()) reserve = std::min(reserve, *room);
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(reserve, 1));
}

// A status that ended the staging, in a user's words, with its number.
std::string status_words(Status s, bool compressed) {
    const char* words = "failed";
    switch (s) {
        case Status::no_memory: words = "not enough memory"; break;
        case Status::cannot_read:
            words = compressed ? "a read error, or damaged compressed data" : "a read error";
            break;
        case Status::cannot_write: words = "cannot write it (is the disk full?)"; break;
        case Status::not_found: words = "no such file or directory"; break;
        case Status::invalid_drive: words = "no such drive"; break;
        case Status::access_denied: words = "access denied"; break;
        default: break;
    }
    return std::string(words) + " (status " + std::to_string(status_number(s)) + ")";
}

// What the drive of a DOS path holds (its directory or image and its label),
// for a line about a file that is not there.
std::string drive_holds(const std::string& dos_path) {
    const int drive = dos_path.size() > 1 && dos_path[1] == ':' ? platform::drive_index(dos_path[0])
                                                                : platform::machine().current_drive();
    if (drive < 0 || drive >= platform::drive_count) return {};
    return "; drive " + platform::drive_name(drive) + ": holds " + platform::describe_medium_in_drive(drive);
}

// A symbolic link on the way to a DOS path, which the machine never
// follows, as the end of a line; "" when there is none.
std::string link_words(const std::string& dos_path) {
    const std::string link = platform::link_in_path(dos_path);
    return link.empty() ? std::string() : "; " + link + " is a symbolic link, which is never followed";
}

// A copy that ends the staging, said once. A stop (a disk nobody can bring,
// a stop request) has a line of its own. A source that is not found for a
// link in its way says so instead of what the drive holds.
Status copy_ended(Status s, const std::string& name, const std::string& source,
                  const std::string& target, bool compressed) {
    if (s != Status::ok && s != Status::stopped) {
        std::string why = status_words(s, compressed);
        if (s == Status::not_found) {
            const std::string link = platform::link_in_path(source);
            why = link.empty() ? why + drive_holds(source)
                               : link + " is a symbolic link, which is never followed (status " +
                                     std::to_string(status_number(s)) + ")";
        }
        note_staging_stop(name + ": cannot copy " + source + " to " + target + ": " + why);
    }
    return s;
}

// Between the chunks of every copy: a stop request ends the copy, and the
// staging removes what it wrote.
Status stop_poll(void*) {
    return platform::stop_request() != nullptr ? Status::stopped : Status::ok;
}

// Every copy of the staging goes the same way: one whole file, checked
// against its disk, expanded when it lies on the media compressed.
Status copy_one(const std::string& source, const std::string& target, bool compressed,
                std::uint32_t disk_number) {
    CopyRequest request;
    request.source_path = source;
    request.target_path = target;
    request.append = 0;
    request.compressed = compressed ? 1 : 0;
    request.split = 0;
    request.substitute = 0;
    request.disk_number = disk_number;
    request.piece_count = 1;
    request.reserve = staging_reserve(target);
    request.label_text = label_text;
    request.product_name = product_name;
    request.prompt = disk_prompt_callback;
    CopyProgress progress;
    request.progress = copy_progress_callback;
    request.poll = stop_poll;
    request.context = &progress;
    platform::FileIdentity before;
    if (platform::file_identity(platform::machine(), target, before) == ENOENT)
        staged_files().created(target);
    const Status status = copy_file(request);
    if (status == Status::ok) staged_files().written(target);
    return status;
}

// One line of BOOT.MAP. `disk_number` carries over from line to line.
Status stage_entry(const char* line, const std::string& source_rooted,
                   const std::string& source_relative, const std::string& staging_rooted,
                   const std::string& staging_relative, std::uint32_t& disk_number) {
    const ClassifiedLine entry = classify_map_line(line);
    if (entry.kind == ClassifiedLine::Kind::not_entry) return Status::ok;
    if (entry.disk) disk_number = *entry.disk;
    if (entry.kind != ClassifiedLine::Kind::file) return Status::ok;

    // A name that would reach outside the program's or the staging
    // directory is refused: nothing is read or written for it.
    const std::string& name = entry.source_text;
    std::string source_path;
    std::string target_path;
    if (!compose_inside(source_rooted, source_relative, entry.source, source_path)) {
        note_staging_stop(name + ": refused: its source name " + name + " " +
                          refusal_reason(name, "the program's directory"));
        return Status::not_found;
    }
    if (!compose_inside(staging_rooted, staging_relative, entry.target, target_path)) {
        const std::string target =
            entry.target_text && !names_source(*entry.target_text) ? *entry.target_text : name;
        note_staging_stop(name + ": refused: its target name " + target + " " +
                          refusal_reason(target, "the staging directory"));
        return Status::not_found;
    }

    const std::string disk = "disk " + std::to_string(disk_number);
    if (Status s = verify_source_disk(source_path, label_text, product_name, disk_number, 0,
                                      disk_prompt_callback, nullptr, 0);
        s != Status::ok) {
        if (s != Status::stopped) note_staging_stop(name + ": cannot check " + disk + ": " + status_words(s, false));
        return s;
    }

    Stored stored = Stored::none;
    std::string found_path;
    if (Status s = find_stored(source_path, stored, found_path); s != Status::ok) {
        note_staging_stop(name + ": cannot look for it on " + disk + ": " + status_words(s, false) +
                          link_words(source_path));
        return s;
    }
    // A file the media lack ends the staging: no installer is started
    // from a half-staged directory.
    if (stored == Stored::none) {
        std::string names;
        for (const StoredName& n : stored_names(source_path))
            names += (names.empty() ? "" : ", ") + n.path.substr(n.path.find_last_of("\\:") + 1);
        note_staging_stop(name + ": not on " + disk + " under any of its names (" + names + ")" +
                          drive_holds(source_path));
        return Status::not_found;
    }

    const bool compressed = is_compressed(stored);
    show_status(compressed ? decompress_status_format : copy_status_format, entry.target);
    return copy_ended(copy_one(source_path, target_path, compressed, disk_number), name, found_path,
                      target_path, compressed);
}

}  // namespace

Status read_product_size(const std::string& source_rooted, const std::string& source_relative,
                         std::uint32_t& requirement) {
    const std::string path =
        make_path(source_rooted, source_relative, product_file_name, product_file_extension);
    std::unique_ptr<platform::File> file;
    clear_staging_stop();
    if (open_input(path, true, file) != 0) {
        const std::string link = link_words(path);
        note_staging_stop("no product file: cannot open " + path + (link.empty() ? drive_holds(path) : link));
        return Status::not_found;
    }
    read_size_field(*file, requirement);
    (void)file->close();
    return Status::ok;
}

namespace {

Status stage_files(std::string& staging_path, const std::string& source_rooted,
                   const std::string& source_relative) {
    const std::string staging_directory = staging_path;

    // The product file, under the name WINDOWS.PRD.
    std::string product = product_file_name;
    std::string extension = product_file_extension;
    upcase_text(product);
    upcase_text(extension);
    const std::string product_source =
        make_path(source_rooted, source_relative, product, extension);
    const std::string product_target = make_path(staging_directory, "", product, extension);
    const PathPieces staging = split_path(product_target);
    show_status(copy_status_format, MapName{product, extension});
    if (Status s = copy_one(product_source, product_target, false, 1); s != Status::ok)
        return copy_ended(s, product + "." + extension, product_source, product_target, false);

    // The map, under the name BOOT.MAP.
    std::string map_extension = media_map_extension;
    upcase_text(map_extension);
    const std::string map_source =
        make_path(source_rooted, source_relative, media_map_name, map_extension);
    const std::string map_target = make_path(staging_directory, "", staged_map_name, map_extension);
    show_status(copy_status_format, MapName{staged_map_name, map_extension});
    if (Status s = copy_one(map_source, map_target, false, 1); s != Status::ok)
        return copy_ended(s, std::string(media_map_name) + "." + map_extension, map_source, map_target, false);

    const std::string map_path =
        make_path(staging.rooted, staging.relative, staged_map_name, map_extension);
    std::unique_ptr<platform::File> map;
    if (open_input(map_path, true, map) != 0) {
        note_staging_stop("cannot open the staged map " + map_path);
        return Status::not_found;
    }

    std::uint32_t disk_number = 1;
    char line[line_buffer_size];
    for (;;) {
        bool got = false;
        if (map->read_line(line, sizeof line, got) != 0) {
            note_staging_stop("cannot read the staged map " + map_path + ": " +
                              status_words(Status::cannot_read, false));
            return Status::cannot_read;
        }
        if (!got) break;
        // Every line costs the pause, entry or not; the window stays alive.
        pump_messages_for(map_line_pause_ms);
        if (platform::stop_request() != nullptr) return Status::stopped;
        if (Status s = stage_entry(line, source_rooted, source_relative, staging.rooted,
                                   staging.relative, disk_number);
            s != Status::ok) {
            return s;
        }
    }

    staging_path = make_path(staging.rooted, staging.relative, staged_installer_name,
                             staged_installer_extension);
    return Status::ok;
}

}  // namespace

Status stage_installer(std::string& staging_path, const std::string& source_rooted,
                       const std::string& source_relative) {
    clear_staging_stop();
    const Status status = stage_files(staging_path, source_rooted, source_relative);
    // A staging that did not finish leaves nothing behind: the files it
    // wrote, whole or partial, go, and so does a directory the walk made.
    if (status != Status::ok) staged_files().remove_all();
    return status;
}

}  // namespace zrk::boot
