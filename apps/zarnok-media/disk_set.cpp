// The disk set of list and extract: the machine over the given directories,
// finding a disk by its label, reading the map, and an entry's stored names.
#include "disk_set.hpp"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "copy/disk.hpp"
#include "image/volume.hpp"
#include "platform/dos/image_medium.hpp"
#include "media/map_entry.hpp"
#include "system/fs.hpp"
#include "system/text.hpp"

namespace zrk::media {

namespace fs = std::filesystem;

namespace {

constexpr int drive_a = 0;

// A host directory as one quoted word of the machine file; false for names
// the file cannot carry.
bool quoted(const std::string& host_path, std::string& out) {
    for (char c : host_path) {
        if (c == '"' || c == '\n' || c == '\r' || c == '\0') return false;
    }
    out = "\"" + host_path + "\"";
    return true;
}

bool check_directory(const std::string& path, const char* what, std::string& error) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        error = std::string("cannot open ") + what + " " + path + ": " +
                (ec ? ec.message() : std::string("No such file or directory"));
        return false;
    }
    // A disk is a directory or a disk image; the machine checks an image.
    if (!fs::is_directory(status) && !fs::is_regular_file(status)) {
        error = std::string(what) + " " + path + " is not a directory or a disk image";
        return false;
    }
    return true;
}

// A CD image holds the whole set, whatever its label: its drive checks none.
bool cd_image(const std::string& path) {
    image::ImageKind kind = image::ImageKind::fat;
    std::string why;
    std::error_code ec;
    return fs::is_regular_file(path, ec) &&
           platform::dos::inspect_image_file(path, kind, why) == platform::dos::ImageVerdict::sound &&
           kind == image::ImageKind::iso9660;
}

std::string machine_text(const std::vector<std::string>& disks, const std::string& output,
                         bool labelled) {
    std::string text = "[drive A]\n";
    text += labelled ? "type = removable\n" : "type = cdrom\n";
    std::string words;
    for (const std::string& d : disks) {
        std::string q;
        (void)quoted(d, q);
        words += (words.empty() ? "" : " ") + q;
    }
    // One quoted word alone would lose its quotes and be split at blanks:
    // a single disk is the drive's path, several are its changer.
    text += (disks.size() == 1 ? "path = " : "media = ") + words + "\n";
    if (!output.empty()) {
        std::string q;
        (void)quoted(output, q);
        text += "\n[drive C]\ntype = fixed\npath = " + q + "\n";
    }
    return text;
}

}  // namespace

bool check_disk_directories(const std::vector<std::string>& disks, std::string& error) {
    for (const std::string& d : disks) {
        if (!check_directory(d, "disk", error)) return false;
    }
    return true;
}

bool DiskSet::open(const std::vector<std::string>& disks, const std::string& output,
                   std::string& error) {
    given_ = disks;
    std::vector<std::string> absolute;
    for (const std::string& d : disks) {
        if (!check_directory(d, "disk", error)) return false;
        std::error_code ec;
        absolute.push_back(fs::canonical(d, ec).string());
        std::string q;
        if (ec || !quoted(absolute.back(), q)) {
            error = "cannot handle the directory name " + d;
            return false;
        }
    }
    if (!output.empty()) {
        std::string q;
        if (!quoted(output, q)) {
            error = "cannot handle the directory name " + output;
            return false;
        }
    }

    absolute_ = absolute;
    labelled_ = !(absolute.size() == 1 && cd_image(absolute.front()));
    for (int pass = labelled_ ? 0 : 1; pass < 2; ++pass) {
        machine_ = platform::dos::machine_from_text(machine_text(absolute, output, labelled_), "/",
                                               "zarnok-media disk set", error);
        if (machine_ == nullptr) return false;
        if (pass == 1 || absolute.size() != 1) break;
        // A single directory without a label holds the whole set, as a CD does.
        std::string label;
        if (machine_->read_volume_label(drive_a, label) != ENOENT) break;
        labelled_ = false;
    }
    devices_ = std::make_unique<DeviceMachine>(*machine_);
    installed_ = std::make_unique<platform::ScopedMachine>(*devices_);
    media_root() = disk_root;
    return true;
}

std::size_t DiskSet::medium_total() {
    const std::size_t count = machine_->medium_count(drive_a);
    return count == 0 ? 1 : count;
}

void DiskSet::go_to_medium(std::size_t index) {
    const std::size_t count = medium_total();
    for (std::size_t i = 0; i < count && machine_->current_medium(drive_a) != index; ++i) {
        (void)machine_->insert_next_medium(drive_a);
    }
}

bool DiskSet::insert(std::uint32_t disk) {
    media_root() = disk_root;
    if (check_disk_label(label_text, disk) == Status::ok) return true;
    const std::size_t count = medium_total();
    for (std::size_t i = 1; i < count; ++i) {
        (void)machine_->insert_next_medium(drive_a);
        if (check_disk_label(label_text, disk) == Status::ok) return true;
    }
    return false;
}

std::string DiskSet::current_directory() {
    std::string host;
    if (machine_->host_path(disk_root, host) == 0) return host;
    // An image has no host path of its own below it: name the image.
    const std::size_t medium = machine_->medium_count(drive_a) == 0 ? 0 : machine_->current_medium(drive_a);
    return medium < absolute_.size() ? absolute_[medium] : std::string();
}

bool DiskSet::read_map(std::vector<std::string>& lines, std::string& error) {
    std::string extension = media_map_extension;
    upcase_text(extension);
    const std::string map_path = make_path(disk_root, "", media_map_name, extension);
    const std::string map_name = dos_file_name(map_path);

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
    map_medium_ = machine_->current_medium(drive_a);

    std::unique_ptr<platform::File> file;
    if (platform::Errno e = machine_->open_file(map_path, platform::OpenMode::read, true, file)) {
        error = "cannot open " + map_name + " in " + current_directory() + ": " + std::strerror(e);
        return false;
    }
    char line[line_buffer_size];
    for (;;) {
        bool got = false;
        if (platform::Errno e = file->read_line(line, sizeof line, got)) {
            error = "cannot read " + map_name + " in " + current_directory() + ": " + std::strerror(e);
            return false;
        }
        if (!got) break;
        lines.emplace_back(line);
    }
    return true;
}

std::string dos_file_name(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

MapLine take_map_line(const std::string& line, std::uint32_t& disk) {
    MapLine r;
    const ClassifiedLine entry = classify_map_line(line);
    if (entry.kind == ClassifiedLine::Kind::not_entry) return r;
    if (entry.disk) disk = *entry.disk;
    r.disk = disk;
    r.source = entry.source_text;
    if (entry.target_text) {
        r.target = names_source(*entry.target_text) ? entry.source_text : *entry.target_text;
    }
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
        r.refusal = "its source name " + entry.source_text + " would lie outside the disk's root";
        return r;
    }
    if (!compose_inside(output_root, "", entry.target, r.target_path)) {
        r.kind = MapLine::Kind::refused;
        r.refusal = "its target name " + r.target + " would lie outside the output directory";
        return r;
    }
    // The name it is written under, as the staging composes it.
    r.target = r.target_path.substr(std::string(output_root).size());
    r.kind = MapLine::Kind::file;
    return r;
}

}  // namespace zrk::media
