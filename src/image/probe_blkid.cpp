// The probe through libblkid's superblock chain.
#include <blkid/blkid.h>

#include "image/probe.hpp"

namespace zrk::image {
namespace {

// Asks libblkid what a file holds and copies the answers into strings. The flags must be set
// before the probe runs, as they choose the values it gathers, and the values copied before it is
// freed, since it owns them.
std::string value(blkid_probe probe, const char* name) {
    const char* data = nullptr;
    std::size_t size = 0;
    if (blkid_probe_lookup_value(probe, name, &data, &size) != 0 || data == nullptr) return {};
    std::string text(data, size);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

}  // namespace

bool probe_image(const std::string& host_path, ProbeAnswer& out) {
    blkid_probe probe = blkid_new_probe_from_filename(host_path.c_str());
    if (probe == nullptr) return false;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe,
                                      BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_VERSION);
    // Zero means one clear match; nothing found, conflicting matches and errors all give false and
    // leave `out` untouched.
    const bool found = blkid_do_safeprobe(probe) == 0;
    if (found) {
        out.type = value(probe, "TYPE");
        out.version = value(probe, "VERSION");
        out.label = value(probe, "LABEL");
        out.boot_label = value(probe, "LABEL_FATBOOT");
    }
    blkid_free_probe(probe);
    return found;
}

}  // namespace zrk::image
