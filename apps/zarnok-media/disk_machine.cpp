// DISK operands examined, and the machine over them.
#include "disk_machine.hpp"

#include <filesystem>
#include <system_error>

#include "image/volume.hpp"
#include "platform/dos/image_medium.hpp"

namespace zrk::media {

namespace fs = std::filesystem;

// Sorts out what a disk operand is and builds the DOS machine that reads such disks. examine_disk
// takes a directory as it is and has inspect_image_file judge a regular file; `kind` is set only
// on success, `error` only on failure. disk_machine does not examine its paths again, so callers
// do that first.
bool examine_disk(const std::string& path, DiskKind& kind, std::string& error) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        error = "cannot open disk " + path + ": " +
                (ec ? ec.message() : std::string("No such file or directory"));
        return false;
    }
    if (fs::is_directory(status)) {
        kind = DiskKind::directory;
        return true;
    }
    if (!fs::is_regular_file(status)) {
        error = "disk " + path + " is not a directory or a disk image";
        return false;
    }
    image::ImageKind image = image::ImageKind::fat;
    std::string why;
    switch (platform::dos::inspect_image_file(path, image, why)) {
        case platform::dos::ImageVerdict::sound:
            kind = image == image::ImageKind::iso9660 ? DiskKind::cd_image : DiskKind::fat_image;
            return true;
        case platform::dos::ImageVerdict::not_an_image:
            error = path + ": neither a directory nor a disk image (" + why + ")";
            return false;
        case platform::dos::ImageVerdict::damaged:
            break;
    }
    error = path + ": a damaged disk image: " + why;
    return false;
}

std::unique_ptr<platform::dos::DosMachine> disk_machine(const std::vector<std::string>& media,
                                                        bool labels_checked,
                                                        const std::string& output) {
    platform::dos::MachineConfig config;
    // Drives are indexed by letter: 0 is A, 2 is C.
    platform::dos::DriveConfig& a = config.drives[0];
    a.present = true;
    // The drive type carries the choice about labels: a removable drive has them checked, a CD-ROM
    // drive does not.
    a.type = labels_checked ? platform::drive_removable : platform::drive_cdrom;
    a.media = media;
    a.changer = media.size() > 1;
    // With no output directory, drive C is left unconfigured.
    if (!output.empty()) {
        platform::dos::DriveConfig& c = config.drives[2];
        c.present = true;
        c.type = platform::drive_fixed;
        c.media = {output};
    }
    return platform::dos::make_dos_machine(std::move(config));
}

}  // namespace zrk::media
