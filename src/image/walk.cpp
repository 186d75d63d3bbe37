// The depth-first walk.
#include "image/walk.hpp"

#include <cerrno>
#include <set>
#include <vector>

namespace zrk::image {
namespace {

struct Walk {
    Volume& volume;
    const std::function<Errno(const std::string&, const Entry&)>& visit;
    std::string& problem;
    std::set<std::uint64_t> seen;

    Errno directory(const std::string& path, const Entry& self, int depth) {
        std::vector<Entry> entries;
        if (const Errno e = volume.list_at(path, self, entries); e != 0) {
            problem = volume.fault();
            return e;
        }
        for (const Entry& entry : entries) {
            const std::string inside = path.empty() ? entry.name : path + "\\" + entry.name;
            if (const Errno e = visit(inside, entry); e != 0) return e;
            if (!entry.directory()) continue;
            if (!seen.insert(entry.location).second) {
                problem = inside + ": a directory already met elsewhere on the disk";
                return EIO;
            }
            // Loops are caught above; the bound only keeps the walk's own
            // depth in hand. What lies deeper is no DOS path any program can
            // give, and a read there still meets the reader's own checks, so
            // a deep but sound disk is not refused for it.
            if (depth + 1 >= max_walk_depth) continue;
            if (const Errno e = directory(inside, entry, depth + 1); e != 0) return e;
        }
        return 0;
    }
};

}  // namespace

Errno walk_volume(Volume& volume, const std::function<Errno(const std::string&, const Entry&)>& visit,
                  std::string& problem) {
    Entry root;
    if (const Errno e = volume.stat("", root); e != 0) return e;
    Walk walk{volume, visit, problem, {root.location}};
    return walk.directory("", root, 0);
}

Errno check_image(Volume& volume, std::string& problem) {
    const Errno e = walk_volume(
        volume,
        [&](const std::string& path, const Entry& entry) -> Errno {
            if (entry.directory()) return 0;
            const Errno e = volume.check_file(path, entry);
            if (e != 0) problem = volume.fault();
            return e;
        },
        problem);
    // Readers that parse directories as they are listed know of every name
    // they left out once the walk has listed them all.
    if (e == 0 && !volume.left_out().empty()) {
        problem = volume.left_out();
        return EIO;
    }
    return e;
}

}  // namespace zrk::image
