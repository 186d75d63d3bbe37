// The changer side of the disk prompt.
#include "platform/ui/disk_changer.hpp"

#include "platform/platform.hpp"

namespace zrk::platform {

// An unanswered prompt moves the changer on until as many media have been refused as the drive
// holds: with three, two refusals each insert the next medium and the third gives nobody_answers.
DiskPromptAnswer DiskChanger::after_prompt(int drive, std::uint32_t disk_number, bool answered) {
    const std::size_t media = machine().medium_count(drive);
    if (answered) {
        if (media > 0) (void)machine().insert_next_medium(drive);
        return DiskPromptAnswer::answered;
    }
    if (media == 0) return DiskPromptAnswer::nobody_answers;
    // Refusals count for one drive and disk only, so another request starts afresh.
    if (drive != drive_ || disk_number != disk_number_) {
        drive_ = drive;
        disk_number_ = disk_number;
        refused_.clear();
    }
    refused_.insert(machine().current_medium(drive));
    if (refused_.size() >= media) return DiskPromptAnswer::nobody_answers;
    (void)machine().insert_next_medium(drive);
    return DiskPromptAnswer::answered;
}

}  // namespace zrk::platform
