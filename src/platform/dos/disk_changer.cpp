// The changer side of the disk prompt.
#include "platform/dos/disk_changer.hpp"

#include "platform/dos/dos_machine.hpp"

namespace zrk::platform {

DiskPromptAnswer DiskChanger::after_prompt(int drive, std::uint32_t disk_number, bool answered) {
    dos::MediaChanger* changer = dos::media_changer(machine());
    const std::size_t media = changer != nullptr ? changer->medium_count(drive) : 0;
    // A real drive: a person who closed the box may have changed the disk.
    if (media == 0) return answered ? DiskPromptAnswer::answered : DiskPromptAnswer::nobody_answers;
    if (drive != drive_ || disk_number != disk_number_) {
        drive_ = drive;
        disk_number_ = disk_number;
        refused_.clear();
    }
    // The changer is the only way a disk comes in: once each of its media has
    // been turned down for this disk, no answer can bring it.
    refused_.insert(changer->current_medium(drive));
    if (refused_.size() >= media) return DiskPromptAnswer::nobody_answers;
    (void)changer->insert_next_medium(drive);
    return DiskPromptAnswer::answered;
}

}  // namespace zrk::platform
