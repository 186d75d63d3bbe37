// A set of distribution disks given as host directories, for list and extract:
// an in-process DOS machine whose drive A is a changer over them, the map
// read from the set, and its lines placed on the drives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices.hpp"
#include "media/media_names.hpp"
#include "platform/dos/dos_machine.hpp"
#include "platform/platform.hpp"
#include "system/status.hpp"

namespace zrk::media {

// Drive A holds the disks, drive C (extract only) is the output directory.
constexpr const char* disk_root = "A:\\";
constexpr const char* output_root = "C:\\";

class DiskSet {
public:
    // Builds the machine over `disks` (host directories and disk images, in
    // the order given) and, when `output` is not empty, a fixed drive C at
    // that directory, and installs it for the life of the set. A CD image, or
    // a single directory or image without a volume label, is taken as a copy
    // holding every disk's files: no label checks. False with one line in
    // `error` when it cannot be built.
    bool open(const std::vector<std::string>& disks, const std::string& output, std::string& error);

    // Puts the disk labelled "ZRKINST n" into drive A, searching the set;
    // false when no given directory carries that label.
    bool insert(std::uint32_t disk);
    // What the given disks are labelled, for messages: "disk1.img: 'ZRKINST 1',
    // b: no label". The disk in drive A stays.
    std::string given_labels();
    // "disk n (labelled 'ZRKINST n') is not among the given disks (...)", with
    // the labels they carry.
    std::string missing_disk_text(std::uint32_t disk);
    // Whether drive A checks labels at all (false for a single unlabelled copy).
    bool labelled() const { return labelled_; }
    // The host directory of the disk now in drive A.
    std::string current_directory();
    // The host directories as given, and the number of them.
    const std::vector<std::string>& disks() const { return given_; }
    // The disks as the machine holds them (absolute host paths: directories
    // and image files), so that no output is written over one of them.
    const std::vector<std::string>& media() const { return absolute_; }

    // Finds ZRKINST.MAP on disk 1, else on the first given directory that has
    // it, and reads its lines as the staging does (text, 2047 characters at
    // most per read). Leaves that disk in drive A and remembers it.
    bool read_map(std::vector<std::string>& lines, std::string& error);
    // Puts the disk the map was read from back into drive A.
    void insert_map_disk() { go_to_medium(map_medium_); }
    // The disk number of the map's disk (0 when it carries no set label).
    std::uint32_t map_disk() const { return map_disk_; }

    // A map entry's missing disk, remembered by the extract's prompt.
    std::uint32_t missing_disk = 0;

private:
    void go_to_medium(std::size_t index);
    std::size_t medium_total();

    std::unique_ptr<platform::dos::DosMachine> machine_;
    std::unique_ptr<DeviceMachine> devices_;  // NUL, where the test verb writes
    std::unique_ptr<platform::ScopedMachine> installed_;
    std::vector<std::string> given_;
    std::vector<std::string> absolute_;  // the disks as the machine holds them
    bool labelled_ = true;
    std::size_t map_medium_ = 0;
    std::uint32_t map_disk_ = 0;
};

// The last component of a DOS path.
std::string dos_file_name(const std::string& path);

// One map line, taken apart as the staging takes it (classify_map_line) and
// placed on drive A and drive C. `disk` carries over from line to line.
struct MapLine {
    enum class Kind { not_entry, skipped_percent, skipped_map, skipped_no_target, refused, file };
    Kind kind = Kind::not_entry;
    std::string source;  // as written in the map
    std::string target;  // the target's name (the source's for %), "" when none
    std::uint32_t disk = 0;
    std::string source_path;  // on drive A (Kind::file)
    std::string target_path;  // on drive C (Kind::file)
    std::string refusal;      // why (Kind::refused)
};
MapLine take_map_line(const std::string& line, std::uint32_t& disk);

}  // namespace zrk::media
