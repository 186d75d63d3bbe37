// The DISK operands turned into the disks of a set, with the checks that
// make a wrong set say what is wrong before any file is looked for.
#include "disk_operands.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "image/volume.hpp"
#include "media/media_names.hpp"
#include "disk_machine.hpp"
#include "platform/dos/image_medium.hpp"
#include "system/text.hpp"

namespace zrk::media {

namespace fs = std::filesystem;

namespace {

struct Disk {
    std::string directory;
    std::optional<std::string> label;  // as stored; none when it carries none
};

// The label of a disk as the drive reads it, through a machine of one
// removable drive, so that the label rules are the machine's own.
bool read_label(const std::string& disk, std::optional<std::string>& label, std::string& error) {
    label.reset();
    std::error_code ec;
    const std::string absolute = fs::canonical(disk, ec).string();
    if (ec) {
        error = "cannot open disk " + disk + ": " + ec.message();
        return false;
    }
    const auto machine = disk_machine({absolute}, true, "");
    std::string found;
    const platform::Errno e = machine->find_volume_label(0, found);
    if (e == ENOENT) return true;
    if (e != 0) {
        error = "cannot read the label of " + disk + ": " + std::strerror(e);
        return false;
    }
    label = found;
    return true;
}

// Whether a file in a directory of disks is one of the disks: a disk image.
// Other files (a README beside the images) are left alone; a damaged image
// is named.
bool disk_image(const std::string& path, bool& is_disk, std::string& error) {
    image::ImageKind kind = image::ImageKind::fat;
    std::string why;
    switch (platform::dos::inspect_image_file(path, kind, why)) {
        case platform::dos::ImageVerdict::sound: is_disk = true; return true;
        case platform::dos::ImageVerdict::not_an_image: is_disk = false; return true;
        case platform::dos::ImageVerdict::damaged: break;
    }
    error = path + ": a damaged disk image: " + why;
    return false;
}

// The labelled subdirectories and disk images of a directory, in the order
// of their names.
bool labelled_children(const std::string& directory, std::vector<Disk>& out, std::string& error) {
    std::vector<std::string> children;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        bool is_disk = it->is_directory(ec);
        if (!is_disk && it->is_regular_file(ec) && !disk_image(it->path().string(), is_disk, error))
            return false;
        if (is_disk) children.push_back(it->path().string());
    }
    if (ec) {
        error = "cannot read the directory " + directory + ": " + ec.message();
        return false;
    }
    std::sort(children.begin(), children.end());
    for (const std::string& child : children) {
        std::optional<std::string> label;
        if (!read_label(child, label, error)) return false;
        if (label) out.push_back({child, label});
    }
    return true;
}

// The disk number of a set label ("ZRKINST 12" is 12), matched as the disk
// check matches it: without regard to case, the number written plainly.
std::optional<std::uint32_t> set_disk_number(const std::string& label) {
    const std::string prefix = std::string(label_text) + " ";
    if (label.size() <= prefix.size() || !same_text_nocase(label.substr(0, prefix.size()), prefix)) {
        return std::nullopt;
    }
    const std::string digits = label.substr(prefix.size());
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

bool check_set(const std::vector<Disk>& disks, std::string& error) {
    if (disks.size() < 2) return true;
    std::vector<std::uint32_t> numbers;
    for (const Disk& d : disks) {
        if (!d.label) {
            error = d.directory + " carries no volume label (" +
                    (fs::is_directory(d.directory) ? "no .windows-label file"
                                                   : "the image has none; mlabel writes one") +
                    "); each of " +
                    "several disks needs its label '" + label_text +
                    " n', and a copy of the whole set without labels is given alone";
            return false;
        }
        const auto n = set_disk_number(*d.label);
        if (!n) {
            error = d.directory + " carries the label '" + *d.label + "', not one of this set's ('" +
                    label_text + " 1', '" + label_text + " 2', ...)";
            return false;
        }
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i < disks.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            std::error_code ec;
            if (fs::equivalent(disks[i].directory, disks[j].directory, ec)) {
                error = disks[i].directory == disks[j].directory
                            ? "the disk " + disks[i].directory + " is given twice"
                            : disks[j].directory + " and " + disks[i].directory +
                                  " are the same directory, given twice";
                return false;
            }
            if (numbers[i] == numbers[j]) {
                error = disks[j].directory + " and " + disks[i].directory + " both carry the label '" +
                        *disks[i].label + "'; give only one of them";
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool disks_of_operands(const std::vector<std::string>& operands, std::vector<std::string>& out,
                       std::string& error) {
    std::vector<Disk> disks;
    for (const std::string& operand : operands) {
        DiskKind kind = DiskKind::directory;
        if (!examine_disk(operand, kind, error)) return false;
        std::optional<std::string> label;
        if (!read_label(operand, label, error)) return false;
        if (label) {
            disks.push_back({operand, label});
            continue;
        }
        // An unlabelled directory may hold the disks; an unlabelled image
        // is a disk of its own (a copy of the whole set when given alone).
        const std::size_t before = disks.size();
        if (kind == DiskKind::directory && !labelled_children(operand, disks, error)) return false;
        if (disks.size() == before) disks.push_back({operand, std::nullopt});
    }
    if (!check_set(disks, error)) return false;
    out.clear();
    for (const Disk& d : disks) out.push_back(d.directory);
    return true;
}

}  // namespace zrk::media
