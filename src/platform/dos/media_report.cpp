// What the media of a drive carry, for the messages that end a disk search:
// each medium's place (its directory or image file), its label and where a
// label is read from. A changer's media are put in one after the other, from
// its first, and turned round to the one that was in the drive, so the search
// goes on where it was.
#include <string>

#include "platform/dos/dos_machine.hpp"
#include "platform/machine.hpp"
#include "platform/printable.hpp"

namespace zrk::platform {

namespace {

std::string drive_root(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":\\"; }

// Where the medium in the drive lies on the host: its directory, or the image
// file it is (which has no host path below it); the drive's root when the
// machine does not say.
std::string place_of_medium(Machine& m, int drive, bool& on_host) {
    std::string place;
    on_host = m.host_path(drive_root(drive), place) == 0;
    if (on_host) return place;
    dos::MediaChanger* changer = dos::media_changer(m);
    place = changer != nullptr ? changer->medium_source(drive) : std::string();
    return place.empty() ? drive_root(drive) : place;
}

// The medium now in the drive, as one line. The label is the medium's own
// bytes: its control characters (a NUL would cut the text) are escaped.
std::string describe_current_medium(Machine& m, int drive) {
    bool on_host = false;
    const std::string place = place_of_medium(m, drive, on_host);
    std::string label;
    const Errno error = m.find_volume_label(drive, label);
    std::string line = place + ": ";
    if (error == 0) {
        line += "label '" + printable(label) + "'";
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

// Each name in turn: the first that cannot be reached for being a link
// (ELOOP) is the link.
std::string link_in_path(const std::string& dos_path) {
    Machine& m = machine();
    for (std::size_t end = 0; end <= dos_path.size(); ++end) {
        if (end < dos_path.size() && dos_path[end] != '\\' && dos_path[end] != '/') continue;
        const std::string prefix = dos_path.substr(0, end);
        const bool names_something = !prefix.empty() && prefix.back() != ':' &&
                                     prefix.back() != '\\' && prefix.back() != '/';
        if (!names_something) continue;
        const Errno e = m.check_access(prefix, false);
        if (e == ELOOP) return prefix;
        if (e != 0) return {};
    }
    return {};
}

bool drive_changes_media(int drive) {
    dos::MediaChanger* changer = dos::media_changer(machine());
    return changer != nullptr && drive >= 0 && changer->medium_count(drive) > 0;
}

std::string describe_drive_media(int drive) {
    Machine& m = machine();
    dos::MediaChanger* changer = dos::media_changer(m);
    const std::size_t media = changer != nullptr ? changer->medium_count(drive) : 0;
    if (media == 0) return describe_current_medium(m, drive) + "\n";
    // In the changer's order, from its first medium; the one that was in
    // the drive goes back in at the end.
    const std::size_t now = changer->current_medium(drive);
    for (std::size_t i = 0; i < media && changer->current_medium(drive) != 0; ++i)
        (void)changer->insert_next_medium(drive);
    std::string report;
    for (std::size_t i = 0; i < media; ++i) {
        report += describe_current_medium(m, drive) + "\n";
        (void)changer->insert_next_medium(drive);  // after the last, the first again
    }
    for (std::size_t i = 0; i < media && changer->current_medium(drive) != now; ++i)
        (void)changer->insert_next_medium(drive);
    return report;
}

}  // namespace zrk::platform
