// The FAT reader: the FAT, cluster chains, directories and file reads.
#include "image/fat_volume.hpp"

#include <algorithm>
#include <cerrno>

#include "image/names.hpp"

namespace zrk::image {

// One open file: its chain is followed once, at open, as far as the size
// needs; reads past the point where it broke give EIO.
class FatVolume::Reader final : public ImageReader {
public:
    // An open succeeds even when the chain is broken. The reason waits in `problem_` until a read
    // reaches the missing part, so the clusters before the break stay readable. The shared pointer
    // keeps the volume alive as long as the reader.
    Reader(std::shared_ptr<FatVolume> volume, const FatEntry& file, std::string where)
        : volume_(std::move(volume)), size_(file.entry.size), where_(std::move(where)) {
        const std::uint64_t cluster_bytes = volume_->geometry_.cluster_bytes();
        // Rounded up: 1025 bytes in clusters of 1024 want (1025 + 1023) / 1024 = 2 clusters, and
        // an empty file wants none.
        const std::uint64_t wanted = (size_ + cluster_bytes - 1) / cluster_bytes;
        volume_->follow_chain(file.first_cluster, wanted, chain_, problem_);
    }

    // Copies up to `n` bytes from `position_` on. The end of the file is no error: it gives 0 with
    // `got` at 0. After a failure `got` still counts the bytes copied before it.
    Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        got = 0;
        const FatGeometry& g = volume_->geometry_;
        const std::uint64_t cluster_bytes = g.cluster_bytes();
        const std::uint64_t want = std::min<std::uint64_t>(n, size_ - position_);
        auto* out = static_cast<std::uint8_t*>(buffer);
        while (got < want) {
            const std::uint64_t index = position_ / cluster_bytes;
            // `want` stops at the file's size, so this place is missing only when follow_chain
            // stopped early, and then it has left its reason in `problem_`.
            if (index >= chain_.size())
                return volume_->fail(where_ + ": " + problem_ + ", but the file is " +
                                     std::to_string(size_) + " bytes long");
            // Neighbouring clusters are read in one go.
            std::uint64_t run = 1;
            while (index + run < chain_.size() && chain_[index + run] == chain_[index] + run) ++run;
            // With clusters of 1024 and the chain 5, 6, 9, a read at 0 takes 5 and 6 together, up
            // to 2048 bytes. One at 1500 has index 1 and a run of 1, starts 476 bytes into cluster
            // 6 and takes at most 548.
            const std::uint64_t inside = position_ - index * cluster_bytes;
            const std::uint64_t step = std::min(want - got, run * cluster_bytes - inside);
            const std::uint64_t offset = g.cluster_offset(chain_[index]) + inside;
            if (volume_->source_->read_at(offset, out + got, static_cast<std::size_t>(step)) != 0)
                return volume_->fail(where_ + ": " +
                                     volume_->unreadable(chain_[index], offset, step));
            got += static_cast<std::size_t>(step);
            position_ += step;
        }
        return 0;
    }

private:
    std::shared_ptr<FatVolume> volume_;
    std::uint64_t size_;
    // Never more than `size_`, which keeps the subtraction in read from wrapping. It moves only
    // after a piece was read, so a failed piece is tried again by the next read.
    std::uint64_t position_ = 0;
    std::string where_;
    std::vector<std::uint32_t> chain_;
    // Why the chain stopped short of the size; empty when it did not.
    std::string problem_;
};

// Fills the volume in the order its parts depend on each other: geometry, then the FAT, then the
// label and the free count. `out` is set only when all of it worked; every failure sets `why`
// instead.
Errno FatVolume::open(std::shared_ptr<ByteSource> source, std::shared_ptr<FatVolume>& out,
                      std::string& why) {
    FatGeometry geometry;
    if (const Errno e = read_fat_geometry(*source, geometry, why); e != 0) return e;
    std::shared_ptr<FatVolume> volume(new FatVolume(std::move(source), geometry));
    const FatGeometry& g = volume->geometry_;
    // Only the part of the first FAT that covers the clusters is loaded. The extra byte makes up
    // for the rounding down of 12-bit entries: 2847 clusters give 2849 * 12 / 8 = 4273, plus 1,
    // and the entry of the last cluster, 2848, lies in bytes 4272 and 4273.
    volume->fat_.resize((static_cast<std::size_t>(g.cluster_count) + 2) * g.fat_bits / 8 + 1);
    if (volume->source_->read_at(static_cast<std::uint64_t>(g.reserved_sectors) * g.bytes_per_sector,
                                 volume->fat_.data(), volume->fat_.size()) != 0) {
        why = "the FAT cannot be read";
        return EIO;
    }
    if (volume->read_root_label() != 0) {
        why = volume->fault();
        return EIO;
    }
    Space& space = volume->space_;
    space.bytes_per_sector = g.bytes_per_sector;
    space.sectors_per_cluster = g.sectors_per_cluster;
    space.total_clusters = g.cluster_count;
    // Only an entry of 0 is free; clusters marked bad count as used.
    for (std::uint32_t c = 2; c < g.cluster_count + 2; ++c)
        if (volume->fat_entry(c) == 0) ++space.free_clusters;
    out = std::move(volume);
    return 0;
}

// The root directory's label entry, else the boot sector's label field;
// but a label removed from the root is gone, whatever the boot sector says.
Errno FatVolume::read_root_label() {
    // Reading the root here also keeps it in `directories_`, so later path lookups do not read it
    // again.
    Directory root;
    if (const Errno e = read_directory(0, "\\", root); e != 0) return e;
    if (!root->labels.empty())
        label_ = root->labels.front();
    else if (!root->deleted_label)
        label_ = geometry_.boot_label;
    return 0;
}

std::string FatVolume::unreadable(std::uint32_t cluster, std::uint64_t offset,
                                  std::uint64_t n) const {
    const std::uint64_t size = source_->size();
    // `offset` is compared first so that `size - offset` cannot wrap. In an image of 10000 bytes,
    // 1024 bytes at 9728 are past the end, as only 272 are left.
    if (offset > size || n > size - offset)
        return "cluster " + std::to_string(cluster) + " lies past the end of the image (" +
               std::to_string(size) + " bytes)";
    return "cluster " + std::to_string(cluster) + " cannot be read: the image file changed or a read failed";
}

// The raw FAT value of a cluster. A cluster beyond the loaded FAT gives 0, the value of a free
// one, so a chain breaks there.
std::uint32_t FatVolume::fat_entry(std::uint32_t cluster) const {
    if (geometry_.fat_bits == 16) {
        const std::size_t at = static_cast<std::size_t>(cluster) * 2;
        return at + 1 < fat_.size() ? static_cast<std::uint32_t>(fat_[at] | (fat_[at + 1] << 8)) : 0;
    }
    // Two 12-bit entries share three bytes. With 03 40 00 at bytes 3 to 5, cluster 2 reads the
    // pair 0x4003 and keeps the low 12 bits, 3; cluster 3 reads 0x0040 from byte 4 and drops the
    // low 4 bits, giving 4.
    const std::size_t at = cluster + cluster / 2;
    if (at + 1 >= fat_.size()) return 0;
    const std::uint32_t pair = static_cast<std::uint32_t>(fat_[at] | (fat_[at + 1] << 8));
    return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
}

std::string FatVolume::chain_problem(std::uint32_t cluster, std::uint32_t value) const {
    const std::string after = "cluster " + std::to_string(cluster) + " is followed by ";
    if (value == 0) return after + "a free cluster";
    // The bad mark cannot be a real cluster's number: a FAT12 volume has at most 4084 clusters
    // here, so the highest is 4085 (0xFF5), and a FAT16 volume likewise stops at 0xFFF5.
    if (value == (geometry_.fat_bits == 12 ? 0xFF7u : 0xFFF7u)) return after + "a bad cluster";
    return after + "cluster " + std::to_string(value) + ", outside the disk's clusters 2 to " +
           std::to_string(geometry_.cluster_count + 1);
}

// Appends up to `wanted` clusters to `out`, which must come in empty as its size is the count. On
// success `problem` is left alone; otherwise it says why the chain stopped, and `out` keeps the
// clusters before that point.
void FatVolume::follow_chain(std::uint32_t first, std::uint64_t wanted,
                             std::vector<std::uint32_t>& out, std::string& problem) const {
    // Comes before the check of `first`, since an empty file may have 0 there.
    if (wanted == 0) return;
    if (!data_cluster(first)) {
        problem = first == 0 ? std::string("it has no clusters")
                             : "it starts at cluster " + std::to_string(first) +
                                   ", outside the disk's clusters 2 to " +
                                   std::to_string(geometry_.cluster_count + 1);
        return;
    }
    std::vector<bool> seen(geometry_.cluster_count + 2);
    for (std::uint32_t c = first;;) {
        if (seen[c]) {
            problem = "its cluster chain loops back to cluster " + std::to_string(c);
            return;
        }
        seen[c] = true;
        out.push_back(c);
        // Stops before looking at the next entry, so damage behind the last cluster needed is not
        // reported. The chain 5, 6, 5 is fine for 2 clusters and loops back to cluster 5 for 3.
        if (out.size() == wanted) return;
        const std::uint32_t next = fat_entry(c);
        if (end_of_chain(next)) {
            // parse_subdirectory recognises a normal end by the first words of this text; change
            // both together.
            problem = "its cluster chain ends after " + std::to_string(out.size()) + " clusters";
            return;
        }
        if (!data_cluster(next)) {
            problem = "in its cluster chain " + chain_problem(c, next);
            return;
        }
        c = next;
    }
}

// Each directory is parsed once and then shared from `directories_` by its first cluster, with 0
// standing for the root. Only successful reads are kept.
Errno FatVolume::read_directory(std::uint32_t cluster, const std::string& where,
                                Directory& out) {
    if (const auto kept = directories_.find(cluster); kept != directories_.end()) {
        out = kept->second;
        return 0;
    }
    auto block = std::make_shared<DirectoryBlock>();
    const FatGeometry& g = geometry_;
    if (cluster == 0) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(g.root_entries) *
                                        directory_entry_size);
        if (source_->read_at(static_cast<std::uint64_t>(g.root_start) * g.bytes_per_sector,
                             bytes.data(), bytes.size()) != 0)
            return fail("the root directory cannot be read");
        parse_directory_block(bytes.data(), bytes.size(), times_, *block);
    } else if (const Errno e = parse_subdirectory(cluster, where, *block); e != 0) {
        return e;
    }
    // The index holds places in `entries`, which resolve and match_name use to fetch the entry, so
    // `entries` must keep its order from here on.
    for (std::size_t i = 0; i < block->entries.size(); ++i)
        block->names.add(block->entries[i].entry.name, i);
    for (const std::string& name : block->unusable_names)
        leave_out((where == "\\" ? std::string() : where) + "\\" + printable_name(name) + ": " +
                  why_unusable(name));
    directories_.emplace(cluster, block);
    out = std::move(block);
    return 0;
}

// A subdirectory is read cluster by cluster up to its end marker, so a chain
// damaged after the end does not matter (DOS stops there too).
Errno FatVolume::parse_subdirectory(std::uint32_t cluster, const std::string& where,
                                    DirectoryBlock& out) {
    const FatGeometry& g = geometry_;
    std::vector<std::uint32_t> chain;
    std::string problem;
    // One more than the disk has clusters, a count no chain of distinct clusters reaches. So
    // follow_chain always ends with a `problem`, even for a sound chain, and the text tells the
    // two apart below.
    follow_chain(cluster, g.cluster_count + 1, chain, problem);
    std::vector<std::uint8_t> bytes(g.cluster_bytes());
    for (std::uint32_t c : chain) {
        // Directories sharing clusters (damage) could make the walk read the
        // disk over and over; sound ones together are no larger than it.
        if (++directory_clusters_ > g.cluster_count)
            return fail(where + ": the directories hold more clusters than the disk has (" +
                        std::to_string(g.cluster_count) + ")");
        if (source_->read_at(g.cluster_offset(c), bytes.data(), bytes.size()) != 0)
            return fail(where + ": " + unreadable(c, g.cluster_offset(c), bytes.size()));
        parse_directory_block(bytes.data(), bytes.size(), times_, out);
        if (out.ended) return 0;
    }
    // The chain ended (or broke) before an end marker: a full directory ends
    // with its last cluster; a broken chain is damage.
    if (problem.rfind("its cluster chain ends", 0) == 0) return 0;
    return fail(where + ": " + problem);
}

// `parents` holds the first clusters of the directories entered so far, the root's 0 first. If \A
// starts at cluster 5 and \A\B does too, entering B finds 5 in 0, 5 and fails.
Errno FatVolume::enter(const FatEntry& directory, const std::string& where,
                       std::vector<std::uint32_t>& parents, Directory& out) {
    const std::string name = where.empty() ? "\\" : where;
    // A subdirectory entry pointing at the root (cluster 0) or at a directory
    // above it would make every walk below it endless.
    if (std::find(parents.begin(), parents.end(), directory.first_cluster) != parents.end())
        return fail(name + ": the directory is one of its own parents");
    parents.push_back(directory.first_cluster);
    return read_directory(directory.first_cluster, name, out);
}

// Walks the path from a made-up entry for the root, whose first cluster is 0. `where` gets the
// names as the disk spells them. `parents` gets the directories entered on the way, not the one
// found, so that directory_at can enter that one itself.
Errno FatVolume::resolve(const std::string& path, FatEntry& out, std::string& where,
                         std::vector<std::uint32_t>& parents) {
    FatEntry current;
    current.entry.attributes = attribute_directory;
    where.clear();
    parents.clear();
    for (const std::string& name : split_image_path(path)) {
        // Tested when a further name follows, so a file is accepted as the last name but not in
        // the middle of a path.
        if (!current.entry.directory()) return ENOTDIR;
        Directory block;
        if (const Errno e = enter(current, where, parents, block); e != 0) return e;
        const auto found = block->names.find(name);
        if (!found) return ENOENT;
        current = block->entries[*found];
        where += "\\" + current.entry.name;
    }
    out = current;
    return 0;
}

Errno FatVolume::stat(const std::string& path, Entry& out) {
    FatEntry found;
    std::string where;
    std::vector<std::uint32_t> parents;
    if (const Errno e = resolve(path, found, where, parents); e != 0) return e;
    out = found.entry;
    return 0;
}

Errno FatVolume::directory_at(const std::string& path, Directory& out) {
    FatEntry directory;
    std::string where;
    std::vector<std::uint32_t> parents;
    if (const Errno e = resolve(path, directory, where, parents); e != 0) return e;
    if (!directory.entry.directory()) return ENOTDIR;
    return enter(directory, where, parents, out);
}

Errno FatVolume::list(const std::string& path, std::vector<Entry>& out) {
    Directory block;
    if (const Errno e = directory_at(path, block); e != 0) return e;
    // Cleared only once the directory was read; on failure the caller's list stays as it was.
    out.clear();
    for (const FatEntry& f : block->entries) out.push_back(f.entry);
    return 0;
}

Errno FatVolume::match_name(const std::string& path, const std::string& name, std::string& found,
                            bool& exact) {
    Directory block;
    if (const Errno e = directory_at(path, block); e != 0) return e;
    const auto at = block->names.match(name, exact);
    if (!at) return ENOENT;
    found = block->entries[*at].entry.name;
    return 0;
}

// The walk that met the entry has kept its own watch on directories that
// come back (Entry::location is the first cluster).
Errno FatVolume::list_at(const std::string& path, const Entry& directory, std::vector<Entry>& out) {
    if (!directory.directory()) return ENOTDIR;
    Directory block;
    // Goes straight to the cluster without resolve, so `path` serves only for messages. The
    // location was a 16-bit first cluster when parsed, so the cast loses nothing.
    if (const Errno e = read_directory(static_cast<std::uint32_t>(directory.location),
                                       "\\" + path, block);
        e != 0)
        return e;
    out.clear();
    for (const FatEntry& f : block->entries) out.push_back(f.entry);
    return 0;
}

Errno FatVolume::open(const std::string& path, std::unique_ptr<ImageReader>& out) {
    FatEntry file;
    std::string where;
    std::vector<std::uint32_t> parents;
    if (const Errno e = resolve(path, file, where, parents); e != 0) return e;
    if (file.entry.directory()) return EISDIR;
    // The reader shares ownership of the volume, which must therefore be held by a shared pointer,
    // as the static open makes it.
    out = std::make_unique<Reader>(shared_from_this(), file, where);
    return 0;
}

Errno FatVolume::check_file(const std::string& path, const Entry& file) {
    if (file.directory()) return 0;
    return check_chain("\\" + path, static_cast<std::uint32_t>(file.location), file.size);
}

// Sound when the chain has as many distinct clusters as the size needs, all
// but the last wholly inside the image and the last holding the file's end.
Errno FatVolume::check_chain(const std::string& where, std::uint32_t first, std::uint64_t size) {
    const std::uint64_t cluster_bytes = geometry_.cluster_bytes();
    const std::uint64_t wanted = (size + cluster_bytes - 1) / cluster_bytes;
    if (wanted == 0) return 0;
    if (!data_cluster(first)) return explain_chain(where, first, size);
    // Built at the first check that needs it and kept for all later files. An end, a free or bad
    // cluster and a number outside the disk all become 0 for the index; explain_chain tells them
    // apart when a file fails.
    if (!chains_) {
        const std::uint64_t image_size = source_->size();
        chains_ = std::make_unique<ChainIndex>(
            geometry_.cluster_count,
            [this](std::uint32_t c) -> std::uint32_t {
                const std::uint32_t next = fat_entry(c);
                return data_cluster(next) ? next : 0;
            },
            [this, image_size, cluster_bytes](std::uint32_t c) {
                return geometry_.cluster_offset(c) + cluster_bytes <= image_size;
            });
    }
    const ChainIndex::Facts facts = chains_->facts(first);
    // Bytes used in the last cluster: 2500 bytes in clusters of 1024 want 3 and use 2500 - 2048 =
    // 452 of the third. A size of 2048 gives a full 1024, not 0.
    const std::uint64_t last_used = size - (wanted - 1) * cluster_bytes;
    const bool whole_chain = facts.length >= wanted;
    // An image cut off inside the last cluster is still enough if the file's own bytes are there.
    // `first_outside` is that last cluster only when the chain is long enough, so this result
    // counts only together with `whole_chain`.
    const bool inside = facts.inside >= wanted ||
                        (facts.inside == wanted - 1 &&
                         geometry_.cluster_offset(facts.first_outside) + last_used <= source_->size());
    if (whole_chain && inside) return 0;
    return explain_chain(where, first, size);
}

// Follows the chain as a read would, to say where it fails.
Errno FatVolume::explain_chain(const std::string& where, std::uint32_t first, std::uint64_t size) {
    const std::uint64_t cluster_bytes = geometry_.cluster_bytes();
    const std::uint64_t wanted = (size + cluster_bytes - 1) / cluster_bytes;
    std::vector<std::uint32_t> chain;
    std::string problem;
    follow_chain(first, wanted, chain, problem);
    if (chain.size() < wanted)
        return fail(where + ": " + problem + ", but the file is " + std::to_string(size) +
                    " bytes long");
    std::uint64_t left = size;
    for (std::uint32_t c : chain) {
        const std::uint64_t used = std::min(left, cluster_bytes);
        // Tests only the bytes the file uses, in step with check_chain: a last cluster with 452
        // bytes used passes when the image holds 500 of it.
        if (geometry_.cluster_offset(c) + used > source_->size())
            return fail(where + ": cluster " + std::to_string(c) +
                        " lies past the end of the image (" + std::to_string(source_->size()) +
                        " bytes)");
        left -= used;
    }
    return 0;
}

}  // namespace zrk::image
