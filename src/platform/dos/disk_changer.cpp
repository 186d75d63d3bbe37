// The changer side of the disk prompt.
#include "platform/dos/disk_changer.hpp"

#include "platform/dos/dos_machine.hpp"

namespace zrk::platform {

DiskPromptAnswer DiskChanger::after_prompt(int drive, std::uint32_t disk_number, bool answered) {
    dos::MediaChanger* changer = dos::media_changer(machine());
    const std::size_t media = changer != nullptr ? changer->medium_count(drive) : 0;
    if (answered) {
        if (media > 0) (void)changer->insert_next_medium(drive);
        return DiskPromptAnswer::answered;
    }
    if (media == 0) return DiskPromptAnswer::nobody_answers;
    if (drive != drive_ || disk_number != disk_number_) {
        drive_ = drive;
        disk_number_ = disk_number;
        refused_.clear();
    }
    refused_.insert(changer->current_medium(drive));
    if (refused_.size() >= media) return DiskPromptAnswer::nobody_answers;
    (void)changer->insert_next_medium(drive);
    return DiskPromptAnswer::answered;
}

}  // namespace zrk::platform
