// The volume descriptors of an ISO 9660 image (from sector 16 on): whether
// the bytes are one, its label (the primary descriptor's volume identifier,
// which DOS's CD-ROM extensions report) and its size. libarchive reads the
// directories and files but does not give the label.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "image/byte_source.hpp"

namespace zrk::image {

constexpr std::uint64_t iso_sector_size = 2048;
constexpr std::uint64_t iso_first_descriptor = 16 * iso_sector_size;

// Where a directory tree starts: its root directory's extent.
struct IsoRoot {
    std::uint32_t block = 0;
    std::uint32_t bytes = 0;
};

struct IsoDescriptor {
    std::string volume_identifier;  // trailing spaces dropped
    std::uint32_t volume_blocks = 0;
    std::uint32_t block_size = 0;
    IsoRoot root;
    bool joliet = false;  // a supplementary descriptor with a Joliet escape
    IsoRoot joliet_root;
};

// "CD001" where the first volume descriptor's identifier stands.
bool has_iso_signature(ByteSource& source);

// EIO with `why` when there is no primary volume descriptor before the set's
// terminator (or the image's end).
Errno read_iso_descriptor(ByteSource& source, IsoDescriptor& out, std::string& why);

// A file or directory as its directory record says: for a file, where its
// bytes lie.
struct IsoFileRecord {
    bool directory = false;
    std::int64_t modify_seconds = 0;  // the recording time, in seconds since 1970 (UTC)
    std::uint64_t offset = 0;  // from the image's start
    std::uint32_t bytes = 0;
    // Why the bytes are not the one run at `offset` (a file recorded in
    // several extents, or interleaved); empty when they are.
    std::string unusual;
};

// The files and directories of the tree libarchive reads (the Joliet one
// when there is one, else the primary one), by path: the names of
// iso_file_name joined by '/'. A path recorded twice keeps its first record;
// associated files (a file's companion of the same name, flag bit 2) are
// left out.
using IsoFiles = std::map<std::string, IsoFileRecord>;

// Checks that the primary and the Joliet directory trees are trees (no
// directory reached twice) whose directories lie inside the image and
// together are no larger than it, before libarchive reads them: it takes a
// directory's recorded length as the memory to set aside, and follows a loop
// without end. EIO with `why` otherwise. `files` gets the file records met
// on the way.
Errno check_iso_directories(ByteSource& source, const IsoDescriptor& descriptor, IsoFiles& files,
                            std::string& why);

}  // namespace zrk::image
