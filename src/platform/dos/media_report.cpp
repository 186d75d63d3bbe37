// What the media of a drive carry, for the messages that end a disk search:
// each medium's place, its label and where a label is read from. A changer's
// media are put in one after the other and turned round to the one that was
// in the drive, so the search goes on where it was.
#include <string>

#include "platform/dos/dos_machine.hpp"
#include "platform/machine.hpp"

namespace zrk::platform {

namespace {

std::string drive_root(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":\\"; }

// The medium now in the drive, as one line.
std::string describe_current_medium(Machine& m, int drive) {
    std::string place;
    const bool on_host = m.host_path(drive_root(drive), place) == 0;
    if (!on_host) place = drive_root(drive);
    std::string label;
    const Errno error = m.find_volume_label(drive, label);
    std::string line = place + ": ";
    if (error == 0) {
        line += "label '" + label + "'";
    } else if (error == ENOENT) {
        line += "no label";
    } else {
        line += "cannot be read";
    }
    // Directory media keep their label in a file of their root.
    if (on_host) {
        const bool separated = place.empty() || host::is_path_separator(place.back());
        line += " (read from " + place + (separated ? "" : "/") + ".windows-label)";
    }
    return line;
}

}  // namespace

std::string describe_medium_in_drive(int drive) { return describe_current_medium(machine(), drive); }

bool drive_changes_media(int drive) {
    dos::MediaChanger* changer = dos::media_changer(machine());
    return changer != nullptr && drive >= 0 && changer->medium_count(drive) > 0;
}

std::string describe_drive_media(int drive) {
    Machine& m = machine();
    dos::MediaChanger* changer = dos::media_changer(m);
    const std::size_t media = changer != nullptr ? changer->medium_count(drive) : 0;
    if (media == 0) return describe_current_medium(m, drive) + "\n";
    std::string report;
    for (std::size_t i = 0; i < media; ++i) {
        report += describe_current_medium(m, drive) + "\n";
        (void)changer->insert_next_medium(drive);  // after the last, the first again
    }
    return report;
}

}  // namespace zrk::platform
