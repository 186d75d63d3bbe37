// Distribution disks: the media drive root, the label check and the prompt
// loop, writing volume labels and allocated sizes.
#include "copy/disk.hpp"

#include <cerrno>

#include "media/media_names.hpp"
#include "platform/ascii.hpp"
#include "platform/platform.hpp"
#include "system/fs.hpp"
#include "system/text.hpp"

namespace zrk {

using platform::machine;

namespace {

constexpr const char* platform_name = "Windows";

// 0 for A .. 25 for Z, -1 for anything that is no drive letter.
int drive_of_root(const std::string& root) { return root.empty() ? -1 : platform::drive_index(root[0]); }

}  // namespace

std::string& media_root() {
    static std::string root = "A:\\";
    return root;
}

Status check_disk_label(const std::string& label_text, std::uint32_t disk_number) {
    std::string& root = media_root();
    const int drive = drive_of_root(root);
    if (drive < 0) return Status::not_found;
    const unsigned type = machine().drive_type(drive);
    if (type == platform::drive_unknown) return Status::failed;
    if (type == platform::drive_no_root) return Status::not_found;
    if (type != platform::drive_removable) return Status::ok;

    // The label is looked for as X:\*.*; the root is X:\ again afterwards.
    if (root.size() > 3) root.resize(3);
    std::string label;
    const platform::Errno error = machine().read_volume_label(drive, label);
    if (error != 0) return Status::failed;  // no disk, an unreadable disk, or no label

    // Undo the file-name form: ZRKINST.2 is ZRKINST 2, ABCDEFGH. 3 is ABCDEFGH 3.
    if (label.size() > 7 && label[7] == '.')
        label[7] = ' ';
    else if (label.size() > 8 && label[8] == '.')
        label.erase(8, 1);

    return same_text_nocase(label, disk_label(label_text, disk_number)) ? Status::ok
                                                                         : Status::not_found;
}

Status verify_source_disk(const std::string&, const std::string& label_text,
                          const std::string& product_name, std::uint32_t disk_number,
                          std::uint16_t write, DiskPromptCallback prompt, void* context,
                          std::uint16_t first_retry) {
    std::uint16_t retry = first_retry;
    for (unsigned attempt = 0;; ++attempt) {
        const Status status = check_disk_label(label_text, disk_number);
        if (status == Status::ok) return Status::ok;
        // Later prompts say whether a wrong disk was in (22) or none at all (29).
        if (attempt > 0) retry = status != Status::failed ? 1 : 0;

        std::uint16_t stop = 0;
        // Without a prompt nobody can put the disk in: stop rather than loop for ever.
        if (prompt == nullptr) return Status::stopped;
        prompt(context, media_root(), product_name.c_str(), disk_number, platform_name, stop,
               retry);
        tidy_path(media_root());
        upcase_text(media_root());
        if (stop != 0) return Status::stopped;

        // Writing: the disk now in the drive becomes the disk wanted.
        if (write != 0) (void)write_disk_label(label_text, disk_number);
    }
}

Status write_disk_label(const std::string& label_text, std::uint32_t disk_number) {
    const std::string label = disk_label(label_text, disk_number);
    const int drive = drive_of_root(media_root());
    (void)set_volume_label(drive, label);
    return set_volume_label(drive, label);
}

Status set_volume_label(int drive, const std::string& label) {
    if (drive < 0 || drive >= platform::drive_count) return Status::invalid_drive;
    std::string existing;
    if (machine().find_volume_label(drive, existing) == 0)
        return machine().rename_volume_label(drive, label) == 0 ? Status::ok
                                                                : Status::invalid_drive;

    // A new label is created on the current drive: select the label's drive
    // for it, and the remembered one again afterwards, whatever happened.
    const int remembered = machine().current_drive();
    // A drive that cannot be selected must not get its label written elsewhere.
    if (machine().select_drive(drive) != 0) {
        (void)machine().select_drive(remembered);
        return Status::invalid_drive;
    }
    const platform::Errno error = machine().create_volume_label(label);
    (void)machine().select_drive(remembered);
    return error == 0 ? Status::ok : Status::invalid_drive;
}

std::uint32_t allocated_size(const std::string& path, std::uint32_t bytes) {
    std::uint32_t cluster = 0;
    if (volume_cluster_size(path, cluster) != Status::ok || cluster == 0) return bytes;
    if (bytes % cluster == 0) return bytes;
    return (bytes / cluster + 1) * cluster;
}

}  // namespace zrk
