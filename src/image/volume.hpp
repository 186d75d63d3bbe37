// A disk image seen as a read-only volume: its label, its directories and
// files, and its space. FAT12/FAT16 floppy images and ISO 9660 CD images both
// answer through this interface; open_image tells them apart.
//
// Paths are relative to the volume's root, names separated by a backslash or
// a slash; an empty path (or a lone separator) is the root. "." and ".." are
// not resolved here: the DOS machine resolves them before. Names match as on
// FAT: an exact name first, else the first that equals it without regard to
// ASCII case. Each directory's names are indexed once, when it is first read,
// so a lookup costs the same in a directory of ten entries or of thousands.
//
// Failures: ENOENT (no such name), ENOTDIR (a file where a directory was
// needed), EISDIR (opening a directory), EIO (the image is damaged there, as a
// bad sector would be; fault() says what was wrong).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/byte_source.hpp"

namespace zrk::image {

// DOS attribute bits of a directory entry.
enum : std::uint8_t {
    attribute_read_only = 0x01,
    attribute_hidden = 0x02,
    attribute_system = 0x04,
    attribute_volume_label = 0x08,
    attribute_directory = 0x10,
    attribute_archive = 0x20,
};

struct Entry {
    std::string name;  // FAT: the 8.3 name as DOS shows it (README.TXT)
    std::uint8_t attributes = 0;
    std::uint64_t size = 0;
    // Last write, in seconds since 1970. FAT stores local time, so it is
    // converted as the host's local time, as DOS and mtools take it.
    std::int64_t modify_seconds = 0;
    // FAT only: the entry's own date and time words (0 on ISO 9660).
    std::uint16_t dos_date = 0;
    std::uint16_t dos_time = 0;
    // Where the entry's contents start (FAT: the first cluster, 0 for the
    // root; ISO 9660: the entry's own number in the volume). Two directories
    // at the same place are one directory reached twice: a walk over a
    // damaged image that lists each place once stays within the image's size.
    std::uint64_t location = 0;

    bool directory() const { return (attributes & attribute_directory) != 0; }
    bool read_only() const { return (attributes & attribute_read_only) != 0; }
};

// The volume's geometry as DOS's free-space query gives it.
struct Space {
    std::uint32_t bytes_per_sector = 0;
    std::uint32_t sectors_per_cluster = 0;
    std::uint32_t total_clusters = 0;
    std::uint32_t free_clusters = 0;
};

enum class ImageKind { fat, iso9660 };

// One open file of an image, read from its start to its end.
class ImageReader {
public:
    virtual ~ImageReader() = default;
    // Up to n bytes; got < n with result 0 only at the end of the file. EIO
    // where the image is damaged (got then tells what came before).
    virtual Errno read(void* buffer, std::size_t n, std::size_t& got) = 0;
};

class Volume {
public:
    virtual ~Volume() = default;
    virtual ImageKind kind() const = 0;
    // The label as stored, trailing spaces dropped; empty when there is none.
    virtual const std::string& label() const = 0;
    virtual Space space() const = 0;
    // The entry of a file or directory; the root is a directory named "".
    virtual Errno stat(const std::string& path, Entry& out) = 0;
    // The entries of a directory in the order the image holds them, without
    // "." and "..", long-name entries and the volume label.
    virtual Errno list(const std::string& path, std::vector<Entry>& out) = 0;
    virtual Errno open(const std::string& path, std::unique_ptr<ImageReader>& out) = 0;
    // How the directory at `directory` spells `name`, as the DOS machine
    // matches names: `name` itself when an entry is spelt exactly so (`exact`
    // true), else the least in byte order of the names equal to it without
    // regard to ASCII case. ENOENT when none is; ENOTDIR when `directory` is
    // a file.
    virtual Errno match_name(const std::string& directory, const std::string& name,
                             std::string& found, bool& exact) = 0;
    // The entries of `directory`, an entry a listing of this volume gave (at
    // `path`), as list(path) gives them but without looking the path up
    // again: a walk over the whole volume lists each directory so.
    virtual Errno list_at(const std::string& path, const Entry& directory,
                          std::vector<Entry>& out) {
        (void)directory;
        return list(path, out);
    }
    // Whether every byte of `file`, an entry a listing of this volume gave
    // (at `path`), can be read, without reading it: EIO (fault() says why)
    // when the image is damaged there. Kinds whose damage shows at open
    // already answer 0.
    virtual Errno check_file(const std::string& path, const Entry& file) {
        (void)path;
        (void)file;
        return 0;
    }
    // What the last EIO of this volume was about, for messages.
    const std::string& fault() const { return fault_; }
    // The first entry that is in no listing because no path can name it
    // (an empty name, "." or "..", a separator or control character in it,
    // or one the reader cannot decode), said with where it stands; empty
    // when every entry is listed. Such names come from damage or a hostile
    // image, and check_image refuses the volume for them: a file must not
    // go missing unsaid.
    const std::string& left_out() const { return left_out_; }

protected:
    Errno fail(std::string what) {
        fault_ = std::move(what);
        return EIO;
    }
    void leave_out(std::string what) {
        if (left_out_.empty()) left_out_ = std::move(what) + ", in no listing";
    }

private:
    std::string fault_;
    std::string left_out_;
};

// Opens an image of either kind (ISO 9660 is recognised first: a hybrid CD
// image may carry a boot sector too). EIO with `why` saying what was found
// when the bytes are no image this reads; ENOTSUP for a kind this build leaves
// out (ISO 9660 where libarchive is missing, FAT32).
Errno open_image(std::shared_ptr<ByteSource> source, std::shared_ptr<Volume>& out,
                 std::string& why);

}  // namespace zrk::image
