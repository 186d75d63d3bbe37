// A read-only FAT12/FAT16 volume over an image: the label, directories and
// files as DOS sees them. No Debian library reads files out of FAT12 images,
// so this small reader is our own.
//
// Damage is met where a read needs it, as a bad sector would be: a cluster
// chain that loops, runs into a free or bad cluster or past the disk, a file
// longer than its chain, a directory that is one of its own parents, data past
// the image's end all give EIO for that read, and fault() names the place.
// Every walk is bounded by the cluster count, every buffer by the image.
// Each directory is read and parsed once and kept; all of them together
// hold no more clusters than the disk has, so what is kept stays within the
// image's size.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/fat_chains.hpp"
#include "image/fat_directory.hpp"
#include "image/fat_geometry.hpp"
#include "image/volume.hpp"

namespace zrk::image {

class FatVolume final : public Volume, public std::enable_shared_from_this<FatVolume> {
public:
    // EIO/ENOTSUP with `why` as read_fat_geometry gives them, or EIO when the
    // FAT or the root directory cannot be read.
    static Errno open(std::shared_ptr<ByteSource> source, std::shared_ptr<FatVolume>& out,
                      std::string& why);

    ImageKind kind() const override { return ImageKind::fat; }
    const std::string& label() const override { return label_; }
    Space space() const override { return space_; }
    Errno stat(const std::string& path, Entry& out) override;
    Errno list(const std::string& path, std::vector<Entry>& out) override;
    Errno open(const std::string& path, std::unique_ptr<ImageReader>& out) override;
    Errno match_name(const std::string& path, const std::string& name, std::string& found,
                     bool& exact) override;
    Errno list_at(const std::string& path, const Entry& directory,
                  std::vector<Entry>& out) override;
    Errno check_file(const std::string& path, const Entry& file) override;

    // How many directories have been read from the image so far (each
    // once; the root counts as one).
    std::size_t directories_read() const { return directories_.size(); }

    const FatGeometry& geometry() const { return geometry_; }

private:
    class Reader;
    friend class Reader;

    FatVolume(std::shared_ptr<ByteSource> source, FatGeometry geometry)
        : source_(std::move(source)), geometry_(std::move(geometry)) {}

    std::uint32_t fat_entry(std::uint32_t cluster) const;
    bool data_cluster(std::uint32_t value) const {
        return value >= 2 && value <= geometry_.cluster_count + 1;
    }
    bool end_of_chain(std::uint32_t value) const {
        return value >= (geometry_.fat_bits == 12 ? 0xFF8u : 0xFFF8u);
    }
    // Why n bytes at `offset` (in `cluster`) could not be read: past the
    // image's end, or the source failed.
    std::string unreadable(std::uint32_t cluster, std::uint64_t offset, std::uint64_t n) const;
    // Why `value`, met after `cluster` in a chain, is neither data nor its end.
    std::string chain_problem(std::uint32_t cluster, std::uint32_t value) const;

    // The clusters of a chain from `first`, at most `wanted`. `problem` tells
    // why it stopped short: end marker too early, a loop, a bad or free cluster.
    void follow_chain(std::uint32_t first, std::uint64_t wanted, std::vector<std::uint32_t>& out,
                      std::string& problem) const;

    using Directory = std::shared_ptr<const DirectoryBlock>;
    // The entries of the directory starting at `cluster` (0: the root).
    Errno read_directory(std::uint32_t cluster, const std::string& where, Directory& out);
    Errno parse_subdirectory(std::uint32_t cluster, const std::string& where, DirectoryBlock& out);
    // Reads a directory reached through `parents` (the clusters of the
    // directories above it, root first), which it joins.
    Errno enter(const FatEntry& directory, const std::string& where,
                std::vector<std::uint32_t>& parents, Directory& out);
    // Why the chain of a file of `size` bytes from `first` cannot be read,
    // in full; 0 when it can.
    Errno check_chain(const std::string& where, std::uint32_t first, std::uint64_t size);
    Errno explain_chain(const std::string& where, std::uint32_t first, std::uint64_t size);
    // Walks `path` from the root; `where` gets the path as DOS would spell it
    // and `parents` the directories walked through.
    Errno resolve(const std::string& path, FatEntry& out, std::string& where,
                  std::vector<std::uint32_t>& parents);
    // The directory block at `path`: ENOTDIR when it names a file.
    Errno directory_at(const std::string& path, Directory& out);
    Errno read_root_label();

    std::shared_ptr<ByteSource> source_;
    FatGeometry geometry_;
    std::vector<std::uint8_t> fat_;  // the first FAT, as much of it as holds entries
    std::string label_;
    Space space_;
    LocalTimes times_;
    std::map<std::uint32_t, Directory> directories_;  // by first cluster
    std::uint64_t directory_clusters_ = 0;             // of the subdirectories kept
    std::unique_ptr<ChainIndex> chains_;               // made by the first check
};

}  // namespace zrk::image
