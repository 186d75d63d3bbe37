// What a disk prompt does to a changer drive once it is closed, shared by
// the backends: the next medium goes in; once every medium has been turned
// down for the disk wanted, the prompt gives up, answered or not (nobody can
// bring a disk that no medium of the changer holds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

#include "platform/ui.hpp"

namespace zrk::platform {

class DiskChanger {
public:
    // Called when a prompt for `disk_number` in `drive` has been closed;
    // `answered`: a person closed it.
    DiskPromptAnswer after_prompt(int drive, std::uint32_t disk_number, bool answered);

private:
    int drive_ = -1;
    std::uint32_t disk_number_ = 0;
    // Media that were in the drive when a prompt for this disk came: each was
    // turned down for it, and a label does not change by being looked at.
    std::set<std::size_t> refused_;
};

}  // namespace zrk::platform
