// The layout of a set. Files with a start disk go first (the installer starts
// on disk 1), then the rest from the largest down, each on the first disk where it fits
// whole (first fit, which keeps the number of disks low); a file that fits
// nowhere whole is split from the first disk with room on, filling each disk
// it passes and going on over new ones. Name checks
// keep every disk free of names that would make the staging or the copy
// engine take another file for this one.
#include "author/plan.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "author/stored_names.hpp"

namespace zrk::media::author {

namespace {

constexpr std::uint32_t no_entry_limit = std::numeric_limits<std::uint32_t>::max();

struct Room {
    std::uint64_t free_clusters = 0;
    std::uint32_t free_entries = 0;
    std::set<std::string> names;   // what lies there
    std::set<std::string> probes;  // what must not lie there: a lookup would stop at it
    bool closed = false;           // the first or a middle disk of a split file
    DiskUse use;
};

struct Layout {
    const DiskFormat& format;
    const std::vector<SourceFile>& files;
    std::vector<Room> disks;
    std::vector<Placement> placed;
    std::string& error;

    Room& add_disk() {
        Room r;
        r.free_clusters = format.clusters;
        r.free_entries = format.root_entries == 0 ? no_entry_limit : format.root_entries - 1;
        disks.push_back(r);
        return disks.back();
    }

    Room& disk(std::uint32_t n) {
        while (disks.size() < n) add_disk();
        return disks[n - 1];
    }

    std::uint64_t stored_size(const SourceFile& f, bool compressed) const {
        return compressed ? f.packed : f.size;
    }

    static bool free_of(const Room& r, const std::string& name) {
        return r.names.count(name) == 0 && r.probes.count(name) == 0;
    }

    // The staging's tries before the one that finds this file.
    static std::vector<std::string> earlier_tries(const std::string& name, bool compressed,
                                                  bool split) {
        std::vector<std::string> tries = lookup_names(name);
        const std::size_t found_at = (compressed ? 2 : 0) + (split ? 1 : 0);
        tries.resize(found_at);
        return tries;
    }

    static bool tries_clear(const Room& r, const std::vector<std::string>& tries) {
        for (const std::string& t : tries) {
            if (r.names.count(t) != 0) return false;
        }
        return true;
    }

    static void take(Room& r, const std::string& stored, std::uint64_t clusters,
                     const std::vector<std::string>& probes) {
        r.names.insert(stored);
        r.probes.insert(probes.begin(), probes.end());
        r.free_clusters -= clusters;
        if (r.free_entries != no_entry_limit) --r.free_entries;
        r.use.used_clusters += clusters;
        ++r.use.used_entries;
    }

    bool fits_whole(const Room& r, const SourceFile& f, bool compressed) const {
        if (r.closed || r.free_entries == 0) return false;
        if (format.clusters_for(stored_size(f, compressed)) > r.free_clusters) return false;
        const std::string stored = stored_file_name(f.name, compressed, 0, 1);
        return free_of(r, stored) && tries_clear(r, earlier_tries(f.name, compressed, false));
    }

    void place_whole(std::size_t index, std::uint32_t n, bool compressed) {
        const SourceFile& f = files[index];
        const std::uint64_t bytes = stored_size(f, compressed);
        Placement p{index, compressed, n, {bytes}, {stored_file_name(f.name, compressed, 0, 1)}};
        take(disks[n - 1], p.stored_names[0], format.clusters_for(bytes),
             earlier_tries(f.name, compressed, false));
        placed.push_back(p);
    }

    // Whole on disk n in either form, the preferred one first.
    bool try_whole(std::size_t index, std::uint32_t n) {
        const SourceFile& f = files[index];
        const bool prefer = f.packed != 0;
        for (bool compressed : {prefer, !prefer}) {
            if (compressed && f.packed == 0) continue;
            if (fits_whole(disks[n - 1], f, compressed)) {
                place_whole(index, n, compressed);
                return true;
            }
        }
        return false;
    }

    // The room a piece may take on disk n: all that is free there, or a
    // whole new disk; 0 when the disk can take no piece.
    std::uint64_t piece_room(std::uint32_t n) const {
        if (n > disks.size()) return format.capacity();
        const Room& r = disks[n - 1];
        if (r.closed || r.free_entries == 0) return 0;
        return r.free_clusters * format.cluster_bytes;
    }

    // The piece sizes of a split from disk n over the following disks, each
    // filled but the last; empty when a disk on the way has no room.
    std::vector<std::uint64_t> piece_sizes(std::uint64_t bytes, std::uint32_t n) const {
        std::vector<std::uint64_t> sizes;
        std::uint64_t left = bytes;
        for (std::uint32_t d = n;; ++d) {
            const std::uint64_t room = piece_room(d);
            if (room == 0) return {};
            if (left <= room) break;
            sizes.push_back(room);
            left -= room;
        }
        sizes.push_back(left);
        return sizes;
    }

    // Split from disk n in the given form; false (nothing changed) when the
    // room or the names do not allow it.
    bool try_split(std::size_t index, std::uint32_t n, bool compressed) {
        const SourceFile& f = files[index];
        const std::vector<std::uint64_t> sizes = piece_sizes(stored_size(f, compressed), n);
        const std::size_t count = sizes.size();
        if (count < 2 || count > most_pieces(f.name)) return false;
        if (compressed && !compressed_pieces_found(f.name, count)) return false;
        const std::vector<std::string> tries = earlier_tries(f.name, compressed, true);
        const std::string probe = probe_after_pieces(f.name, compressed, count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t d = n + static_cast<std::uint32_t>(i);
            if (d > disks.size()) break;  // new disks hold nothing yet
            const Room& r = disks[d - 1];
            if (!free_of(r, stored_file_name(f.name, compressed, i, count))) return false;
            if (i == 0 && !tries_clear(r, tries)) return false;
            if (i + 1 == count && r.names.count(probe) != 0) return false;
        }

        Placement p{index, compressed, n, sizes, {}};
        for (std::size_t i = 0; i < count; ++i) {
            p.stored_names.push_back(stored_file_name(f.name, compressed, i, count));
            Room& r = disk(n + static_cast<std::uint32_t>(i));
            const bool last = i + 1 == count;
            std::vector<std::string> probes;
            if (i == 0) probes = tries;
            if (last) probes.push_back(probe);
            take(r, p.stored_names.back(), format.clusters_for(sizes[i]), probes);
            if (!last) r.closed = true;
        }
        placed.push_back(p);
        return true;
    }

    bool split_from(std::size_t index, std::uint32_t n) {
        const SourceFile& f = files[index];
        const bool prefer = f.packed != 0;
        for (bool compressed : {prefer, !prefer}) {
            if (compressed && f.packed == 0) continue;
            if (try_split(index, n, compressed)) return true;
        }
        return false;
    }

    bool refuse(const std::string& what) {
        error = what;
        return false;
    }

    std::string too_big(const SourceFile& f) const {
        return f.name + " (" + std::to_string(f.size) + " bytes) does not fit";
    }

    bool place_pinned(std::size_t index) {
        const SourceFile& f = files[index];
        const std::uint32_t n = f.start_disk;
        disk(n);
        if (try_whole(index, n)) return true;
        if (!f.may_split)
            return refuse(too_big(f) + " whole on disk " + std::to_string(n) + ", where it must start");
        if (split_from(index, n)) return true;
        if (piece_room(n) == 0)
            return refuse(too_big(f) + " on disk " + std::to_string(n) +
                          ", where it must start: the pieces of another file fill it");
        return refuse(too_big(f) + " from disk " + std::to_string(n) +
                      " on, where it must start (its name allows " +
                      std::to_string(most_pieces(f.name)) + " pieces at most)");
    }

    bool place_free(std::size_t index) {
        const SourceFile& f = files[index];
        for (std::uint32_t n = 1; n <= disks.size(); ++n) {
            if (try_whole(index, n)) return true;
        }
        if (f.may_split) {
            // From the first disk with room on, over the following ones.
            const std::uint32_t last = static_cast<std::uint32_t>(disks.size());
            for (std::uint32_t n = 1; n <= last + 1; ++n) {
                if (split_from(index, n)) return true;
            }
        }
        add_disk();
        if (try_whole(index, static_cast<std::uint32_t>(disks.size()))) return true;
        disks.pop_back();
        if (!f.may_split)
            return refuse(too_big(f) + " on one " + format.name + " disk (" +
                          std::to_string(format.capacity()) + " bytes) and must stay whole");
        return refuse(too_big(f) + ": its name allows " + std::to_string(most_pieces(f.name)) +
                      " pieces at most, of " + std::to_string(format.capacity()) + " bytes each");
    }

    bool place_disk1_files(const std::vector<FixedFile>& fixed) {
        Room& first = disk(1);
        for (const FixedFile& f : fixed) {
            const std::uint64_t clusters = format.clusters_for(f.size);
            if (first.free_entries == 0 || clusters > first.free_clusters)
                return refuse("the files of disk 1 do not fit on one " + format.name + " disk (" +
                              f.name + ")");
            take(first, f.name, clusters, {});
        }
        return true;
    }
};

// Pinned files by their disk, then the rest from the largest stored size down.
std::vector<std::size_t> placing_order(const std::vector<SourceFile>& files) {
    std::vector<std::size_t> order(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) order[i] = i;
    auto smaller = [&](const SourceFile& f) { return f.packed != 0 ? f.packed : f.size; };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const SourceFile& x = files[a];
        const SourceFile& y = files[b];
        const std::uint32_t px = x.start_disk == 0 ? 0xFFFFFFFFu : x.start_disk;
        const std::uint32_t py = y.start_disk == 0 ? 0xFFFFFFFFu : y.start_disk;
        if (px != py) return px < py;
        if (smaller(x) != smaller(y)) return smaller(x) > smaller(y);
        return x.name < y.name;
    });
    return order;
}

}  // namespace

bool plan_set(const DiskFormat& format, const std::vector<SourceFile>& files,
              const std::vector<FixedFile>& disk1_files, Plan& plan, std::string& error) {
    Layout layout{format, files, {}, {}, error};
    if (!layout.place_disk1_files(disk1_files)) return false;
    // Files with a start disk that fit there whole go first, so that a file
    // split from an earlier disk passes them by instead of filling their disk;
    // then the split ones with a start disk; then the rest.
    const std::vector<std::size_t> order = placing_order(files);
    std::vector<std::size_t> pinned_splits;
    for (std::size_t index : order) {
        const std::uint32_t n = files[index].start_disk;
        if (n == 0) continue;
        layout.disk(n);
        if (!layout.try_whole(index, n)) pinned_splits.push_back(index);
    }
    for (std::size_t index : pinned_splits) {
        if (!layout.place_pinned(index)) return false;
    }
    for (std::size_t index : order) {
        if (files[index].start_disk == 0 && !layout.place_free(index)) return false;
    }

    // Map order: by first disk, so the disks are asked for in turn; on each
    // disk the file that goes on to the next ones last.
    plan.entries = layout.placed;
    std::stable_sort(plan.entries.begin(), plan.entries.end(),
                     [](const Placement& a, const Placement& b) {
                         if (a.first_disk != b.first_disk) return a.first_disk < b.first_disk;
                         return !a.split() && b.split();
                     });
    plan.disks.clear();
    for (const Room& r : layout.disks) plan.disks.push_back(r.use);
    return true;
}

}  // namespace zrk::media::author
