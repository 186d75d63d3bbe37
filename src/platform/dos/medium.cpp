// The name matching a medium without an index of its own falls back on.
#include "platform/dos/medium.hpp"

#include "platform/ascii.hpp"

namespace zrk::platform::dos {

bool Medium::match_name(const MediumPath& directory, const std::string& name, std::string& found,
                        bool& exact) {
    MediumPath exact_path = directory;
    exact_path.push_back(name);
    if (has_entry(exact_path)) {
        found = name;
        exact = true;
        return true;
    }
    exact = false;
    std::vector<std::string> names;
    if (list(directory, names) != 0) return false;
    bool any = false;
    for (const std::string& entry : names) {
        if (same_ascii_nocase(entry, name) && (!any || entry < found)) {
            found = entry;
            any = true;
        }
    }
    return any;
}

}  // namespace zrk::platform::dos
