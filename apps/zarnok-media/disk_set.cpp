// The disk set of list and extract: the machine over the given directories,
// finding a disk by its label, reading the map, and an entry's stored names.
#include "disk_set.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "copy/disk.hpp"
#include "disk_machine.hpp"
#include "media/map_entry.hpp"
#include "media/map_line.hpp"
#include "system/fs.hpp"
#include "system/text.hpp"

namespace zrk::media {

namespace fs = std::filesystem;

namespace {

// Puts the given host directories and images behind drive A of one in-process DOS machine and
// turns map lines into paths on its drives. DiskSet::open must succeed before the other members
// that touch the drive, since they go through the machine it builds. The medium now in drive A is
// shared state: insert, go_to_medium and read_map move it, while given_labels visits the disks and
// puts the earlier one back. take_map_line needs no DiskSet, only the disk number its caller
// carries from line to line.
constexpr int drive_a = 0;

// The longest file name the hosts' file systems take, in bytes (ext4, XFS,
// Btrfs, NTFS, APFS and FAT's long names all stop at 255): a longer target
// cannot be written, so list and extract refuse it before any copy.
constexpr std::size_t longest_host_name = 255;

// The longest name between the separators of a DOS path below a root.
std::size_t longest_component(const std::string& path) {
    // The loop runs one step past the last character, so that the final component is measured
    // without a separator behind it. For SUB\LONGNAME.EXE it measures 3 at the separator, then 12
    // at the end, and returns 12.
    std::size_t longest = 0;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '\\') {
            longest = std::max(longest, at - start);
            start = at + 1;
        }
    }
    return longest;
}

}  // namespace

bool DiskSet::open(const std::vector<std::string>& disks, const std::string& output,
                   std::string& error) {
    // The names are kept as typed for messages, apart from the canonical paths that the machine
    // gets. `absolute_` is filled only after every disk has passed, so a failure in the loop
    // leaves it as it was.
    given_ = disks;
    std::vector<std::string> absolute;
    bool cd_image = false;
    for (const std::string& d : disks) {
        DiskKind kind = DiskKind::directory;
        if (!examine_disk(d, kind, error)) return false;
        // Each disk overwrites this value, which does no harm because it counts only when there is
        // exactly one disk.
        cd_image = kind == DiskKind::cd_image;
        std::error_code ec;
        absolute.push_back(fs::canonical(d, ec).string());
        if (ec) {
            error = "cannot open disk " + d + ": " + ec.message();
            return false;
        }
    }

    absolute_ = absolute;
    // A CD image holds the whole set, whatever its label; so does a single
    // directory or disk image without a label. Their drive checks no label.
    labelled_ = !(absolute.size() == 1 && cd_image);
    machine_ = disk_machine(absolute, labelled_, output);
    std::string label;
    // Whether a single disk has a label can be asked only of a built machine, so one is built with
    // label checks first and replaced when the answer is ENOENT. The device layer and the
    // installation come after this point because they must be given the final machine.
    if (labelled_ && absolute.size() == 1 && machine_->read_volume_label(drive_a, label) == ENOENT) {
        labelled_ = false;
        machine_ = disk_machine(absolute, labelled_, output);
    }
    devices_ = std::make_unique<DeviceMachine>(*machine_);
    installed_ = std::make_unique<platform::ScopedMachine>(*devices_);
    media_root() = disk_root;
    return true;
}

std::size_t DiskSet::medium_total() {
    // A drive that reports no media still counts as one, so that loops over the media look at it
    // once.
    const std::size_t count = machine_->medium_count(drive_a);
    return count == 0 ? 1 : count;
}

void DiskSet::go_to_medium(std::size_t index) {
    const std::size_t count = medium_total();
    // The changer can only be stepped to its next disk. The step count is bounded by the number of
    // media, so an index that never comes up ends the loop instead of turning it forever.
    for (std::size_t i = 0; i < count && machine_->current_medium(drive_a) != index; ++i) {
        (void)machine_->insert_next_medium(drive_a);
    }
}

bool DiskSet::insert(std::uint32_t disk) {
    media_root() = disk_root;
    // The disk already in the drive is tried first, which leaves it alone when consecutive entries
    // lie on the same disk. With three media a miss costs this check and two steps. After a
    // failure the drive is not turned back to where it began.
    if (check_disk_label(label_text, disk) == Status::ok) return true;
    const std::size_t count = medium_total();
    for (std::size_t i = 1; i < count; ++i) {
        (void)machine_->insert_next_medium(drive_a);
        if (check_disk_label(label_text, disk) == Status::ok) return true;
    }
    return false;
}

std::string DiskSet::given_labels() {
    const std::size_t count = medium_total();
    // The position is noted before the tour and restored after it, so composing a message does not
    // change which disk the caller works on.
    const std::size_t now = machine_->medium_count(drive_a) == 0 ? 0 : machine_->current_medium(drive_a);
    std::string text;
    for (std::size_t i = 0; i < count && i < given_.size(); ++i) {
        go_to_medium(i);
        std::string label;
        const platform::Errno e = machine_->find_volume_label(drive_a, label);
        text += (text.empty() ? "" : ", ") + given_[i] + ": " +
                (e == 0 ? "'" + label + "'" : e == ENOENT ? std::string("no label") : std::string("no label read"));
    }
    go_to_medium(now);
    return text;
}

std::string DiskSet::missing_disk_text(std::uint32_t disk) {
    return "disk " + std::to_string(disk) + " (labelled '" + disk_label(label_text, disk) +
           "') is not among the given disks (" + given_labels() + ")";
}

std::string DiskSet::current_directory() {
    std::string host;
    if (machine_->host_path(disk_root, host) == 0) return host;
    // An image has no host path of its own below it: name the image.
    const std::size_t medium = machine_->medium_count(drive_a) == 0 ? 0 : machine_->current_medium(drive_a);
    // The index serves both the changer and `absolute_`, as the machine was built from that list
    // in the same order. An index outside the list gives an empty string.
    return medium < absolute_.size() ? absolute_[medium] : std::string();
}

bool DiskSet::read_map(std::vector<std::string>& lines, std::string& error) {
    std::string extension = media_map_extension;
    upcase_text(extension);
    const std::string map_path = make_path(disk_root, "", media_map_name, extension);
    const std::string map_name = dos_file_name(map_path);

    // The return value tells whether the look succeeded and `exists` what it found. A failed look
    // therefore stops the search with an error and is not taken for a disk without the map.
    auto here = [&](bool& exists) {
        exists = false;
        if (path_exists(map_path, exists) != Status::ok) {
            error = "cannot look for " + map_name + " in " + current_directory();
            return false;
        }
        return true;
    };

    bool found = false;
    map_disk_ = 0;
    // Disk 1 has precedence over the order of the operands. `map_disk_` becomes 1 only here and
    // only with labels checked; a map found by the scan below leaves it at 0.
    if (insert(1)) {
        if (!here(found)) return false;
        if (found) map_disk_ = labelled_ ? 1 : 0;
    }
    for (std::size_t i = 0; !found && i < medium_total(); ++i) {
        go_to_medium(i);
        if (!here(found)) return false;
    }
    if (!found) {
        error = "no " + map_name + " on the given disks";
        return false;
    }
    // Both searches stop with the disk that has the map still in the drive, so the current medium
    // is the one insert_map_disk must return to.
    map_medium_ = machine_->current_medium(drive_a);

    std::unique_ptr<platform::File> file;
    if (platform::Errno e = machine_->open_file(map_path, platform::OpenMode::read, true, file)) {
        error = "cannot open " + map_name + " in " + current_directory() + ": " +
                (e == ELOOP ? std::string("it is a symbolic link, which is never followed")
                            : std::string(std::strerror(e)));
        return false;
    }
    char line[line_buffer_size];
    for (;;) {
        bool got = false;
        if (platform::Errno e = file->read_line(line, sizeof line, got)) {
            error = "cannot read " + map_name + " in " + current_directory() + ": " + std::strerror(e);
            return false;
        }
        // The end is told by `got`, not by an empty text, so blank lines are kept. Lines are
        // appended to what the caller's vector already holds.
        if (!got) break;
        lines.emplace_back(line);
    }
    return true;
}

std::string dos_file_name(const std::string& path) {
    // The colon counts as a separator too, so A:SETUP.EXE gives SETUP.EXE just as A:\SETUP.EXE
    // does. A path ending in a separator gives "".
    const std::size_t slash = path.find_last_of("\\:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

MapLine take_map_line(const std::string& line, std::uint32_t& disk) {
    MapLine r;
    const ClassifiedLine entry = classify_map_line(line);
    if (entry.kind == ClassifiedLine::Kind::not_entry) return r;
    // An entry without a disk number takes the one of the entry before it: after an entry for disk
    // 2, such a line gets 2 as well. Skipped and refused entries also move the number on, but a
    // line that is no entry leaves it alone.
    if (entry.disk) disk = *entry.disk;
    r.disk = disk;
    r.source = entry.source_text;
    if (entry.target_text) {
        r.target = names_source(*entry.target_text) ? entry.source_text : *entry.target_text;
    }
    // The skipped kinds return before any path is composed, so their source_path and target_path
    // stay empty.
    switch (entry.kind) {
        case ClassifiedLine::Kind::percent_source:
            r.kind = MapLine::Kind::skipped_percent;
            return r;
        case ClassifiedLine::Kind::file_list:
            r.kind = MapLine::Kind::skipped_map;
            return r;
        case ClassifiedLine::Kind::no_target:
            r.kind = MapLine::Kind::skipped_no_target;
            return r;
        default:
            break;
    }

    if (!compose_inside(disk_root, "", entry.source, r.source_path)) {
        r.kind = MapLine::Kind::refused;
        r.refusal = "its source name " + entry.source_text + " " +
                    refusal_reason(entry.source_text, "the disk's root");
        return r;
    }
    if (!compose_inside(output_root, "", entry.target, r.target_path)) {
        r.kind = MapLine::Kind::refused;
        r.refusal = "its target name " + r.target + " " + refusal_reason(r.target, "the output directory");
        return r;
    }
    // The name it is written under, as the staging composes it.
    r.target = r.target_path.substr(std::string(output_root).size());
    // The limit holds for each component, not for the whole path: a component of 255 passes and
    // one of 256 is refused.
    if (const std::size_t longest = longest_component(r.target); longest > longest_host_name) {
        r.kind = MapLine::Kind::refused;
        r.refusal = "its target name " + r.target + " is longer than the host allows (" +
                    std::to_string(longest) + " > " + std::to_string(longest_host_name) + ")";
        return r;
    }
    r.kind = MapLine::Kind::file;
    return r;
}

}  // namespace zrk::media
