// The image medium: paths below the root go to the image library's volume,
// writes are refused, files read through a buffer in DOS text mode.
#include "platform/dos/image_medium.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "image/byte_source.hpp"
#include "image/walk.hpp"
#include "platform/dos/read_buffer.hpp"
#include "platform/host/host.hpp"

namespace zrk::platform::dos {

namespace {

// A file of an image behind platform::File: read-only, buffered, and in DOS
// text mode (CR LF read as LF, Ctrl-Z ends the file) when asked, as the
// directory media's files are.
class ImageFile final : public File {
public:
    ImageFile(std::unique_ptr<image::ImageReader> reader, bool text, const EntryInfo& entry)
        : reader_(std::move(reader)), entry_(entry), reads_(text) {}

    Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        got = 0;
        if (!reader_) return EBADF;
        return reads_.read(input_, buffer, n, got);
    }

    Errno write(const void*, std::size_t, std::size_t& put) override {
        put = 0;
        return EBADF;
    }

    Errno read_line(char* buffer, std::size_t size, bool& got) override {
        got = false;
        if (!reader_) return EBADF;
        return reads_.read_line(input_, buffer, size, got);
    }

    Errno close() override {
        if (!reader_) return EBADF;
        reader_.reset();
        return 0;
    }

    // What the image's directory entry says; an image's file is always a
    // plain file of the size it was opened at.
    Errno facts(OpenFileFacts& out) override {
        out = OpenFileFacts{};
        if (!reader_) return EBADF;
        out.regular = true;
        out.size = entry_.size;
        out.device = entry_.identity.device;
        out.node = entry_.identity.node;
        return 0;
    }

private:
    // The image's reader as the read buffer's source.
    struct ImageInput final : ByteInput {
        explicit ImageInput(std::unique_ptr<image::ImageReader>& r) : reader(r) {}
        Errno read_some(void* buffer, std::size_t n, std::size_t& got) override {
            return reader->read(buffer, n, got);
        }
        std::unique_ptr<image::ImageReader>& reader;
    };

    std::unique_ptr<image::ImageReader> reader_;
    EntryInfo entry_;
    ImageInput input_{reader_};
    ReadBuffer reads_;
};

std::string volume_path(const MediumPath& path) {
    std::string joined;
    for (const std::string& name : path) joined += "\\" + name;
    return joined;
}

// What tells one version of the image file from the next: which file the
// path names, its size, its write time and its change time (which moves on
// every write and rename even where the write time is put back, as when a
// set is unpacked or copied with `cp -p`).
struct Stamp {
    host::FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modify_seconds = 0, modify_nanoseconds = 0;
    std::int64_t change_seconds = 0, change_nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
};

// ENOENT when the path names nothing (no disk in the drive), EINVAL when it
// names no regular file.
Errno stamp_of(const std::string& path, Stamp& out) {
    host::EntryInfo info;
    if (const Errno e = host::stat_path(path, info); e != 0) return e;
    if (info.kind != host::EntryKind::file) return EINVAL;
    out.identity = info.identity;
    out.size = info.size;
    out.modify_seconds = info.times.modify_seconds;
    out.modify_nanoseconds = info.times.modify_nanoseconds;
    out.change_seconds = info.change_seconds;
    out.change_nanoseconds = info.change_nanoseconds;
    return 0;
}

// The bytes of one version of the image file. After each read the path is
// looked at again: once it names another file, or this one changed, every
// read fails, so a volume read from one version never takes bytes of the
// next (a file replaced in place keeps its descriptor's bytes changing).
class VersionSource final : public image::ByteSource {
public:
    VersionSource(std::shared_ptr<image::ByteSource> bytes, std::string path, const Stamp& stamp)
        : bytes_(std::move(bytes)), path_(std::move(path)), stamp_(stamp) {}

    std::uint64_t size() const override { return bytes_->size(); }

    Errno read_at(std::uint64_t offset, void* buffer, std::size_t n) override {
        if (changed_) return EIO;
        if (const Errno e = bytes_->read_at(offset, buffer, n); e != 0) return e;
        Stamp now;
        if (stamp_of(path_, now) != 0 || !(now == stamp_)) {
            changed_ = true;
            return EIO;
        }
        return 0;
    }

private:
    std::shared_ptr<image::ByteSource> bytes_;
    std::string path_;
    Stamp stamp_;
    bool changed_ = false;
};

// Opens the image file as it is now; `stamp` tells which version was read.
// The file is looked at before and after it is opened, so the stamp is the
// opened file's (a file replaced in between is opened again).
Errno open_volume(const std::string& path, std::shared_ptr<image::Volume>& out, Stamp& stamp,
                  std::string& why) {
    constexpr int attempts = 3;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        Stamp before, after;
        std::shared_ptr<image::ByteSource> bytes;
        Errno e = stamp_of(path, before);
        if (e == 0) e = image::open_file_source(path, bytes);
        if (e != 0) {
            why = e == ENOENT ? "no such file" : "not a regular file";
            return e;
        }
        if (stamp_of(path, after) != 0 || !(after == before) || bytes->size() != before.size)
            continue;
        stamp = before;
        return image::open_image(std::make_shared<VersionSource>(std::move(bytes), path, before),
                                 out, why);
    }
    why = "the file changes while it is opened";
    return EIO;
}

class ImageMedium final : public Medium {
public:
    explicit ImageMedium(std::string path) : path_(std::move(path)) {}

    Errno stat(const MediumPath& path, Links, EntryInfo& out) override {
        image::Entry entry;
        if (Errno e = entry_at(path, entry)) return e;
        out = {};
        out.kind = entry.directory() ? EntryKind::directory : EntryKind::file;
        out.owner_writable = !entry.read_only();
        out.size = entry.size;
        out.times.modify_seconds = out.times.access_seconds = entry.modify_seconds;
        out.identity.device = reinterpret_cast<std::uintptr_t>(this);
        out.identity.node = std::hash<std::string>{}(volume_path(path));
        return 0;
    }

    bool has_entry(const MediumPath& path) override {
        if (path.empty()) return true;
        std::string found;
        bool exact = false;
        return match_name({path.begin(), path.end() - 1}, path.back(), found, exact) && exact;
    }

    // The volume keeps each directory's names indexed: no listing per name.
    bool match_name(const MediumPath& directory, const std::string& name, std::string& found,
                    bool& exact) override {
        std::shared_ptr<image::Volume> v;
        if (volume(v) != 0) return false;
        return v->match_name(volume_path(directory), name, found, exact) == 0;
    }

    Errno list(const MediumPath& directory, std::vector<std::string>& names) override {
        std::shared_ptr<image::Volume> v;
        if (Errno e = volume(v)) return e;
        std::vector<image::Entry> entries;
        if (Errno e = v->list(volume_path(directory), entries)) return e;
        names.clear();
        for (const image::Entry& entry : entries) names.push_back(entry.name);
        return 0;
    }

    Errno open_file(const MediumPath& path, OpenMode mode, bool text,
                    std::unique_ptr<File>& out) override {
        if (mode != OpenMode::read) {
            image::Entry entry;
            const Errno e = entry_at(path, entry);
            if (e == 0 && entry.directory()) return EACCES;
            return e == 0 || e == ENOENT ? EROFS : e;
        }
        std::shared_ptr<image::Volume> v;
        if (Errno e = volume(v)) return e;
        std::unique_ptr<image::ImageReader> reader;
        const Errno e = v->open(volume_path(path), reader);
        if (e == EISDIR) return EACCES;  // as a directory medium answers
        if (e != 0) return e;
        EntryInfo entry;
        if (Errno s = stat(path, Links::follow, entry)) return s;
        out = std::make_unique<ImageFile>(std::move(reader), text, entry);
        return 0;
    }

    Errno read_label(std::string& out) override {
        std::shared_ptr<image::Volume> v;
        if (Errno e = volume(v)) return e;
        if (v->label().empty()) return ENOENT;
        out = v->label();
        return 0;
    }

    Errno disk_space(host::DiskSpace& out) override {
        std::shared_ptr<image::Volume> v;
        if (Errno e = volume(v)) return e;
        const image::Space s = v->space();
        out.block_bytes = std::uint64_t{s.bytes_per_sector} * s.sectors_per_cluster;
        out.free_blocks = s.free_clusters;
        out.total_blocks = s.total_clusters;
        return 0;
    }

    Errno check_write_access(const MediumPath& path) override { return refuse(path, true); }
    Errno make_directory(const MediumPath& path) override {
        image::Entry entry;
        const Errno e = entry_at(path, entry);
        return e == 0 ? EEXIST : e == ENOENT ? EROFS : e;
    }
    Errno remove_directory(const MediumPath& path) override { return refuse(path, true); }
    Errno remove_file(const MediumPath& path) override { return refuse(path, true); }
    Errno rename(const MediumPath& from, const MediumPath&) override { return refuse(from, true); }
    Errno set_read_only(const MediumPath& path, bool) override { return refuse(path, true); }
    Errno set_times(const MediumPath& path, const FileTimes&) override { return refuse(path, true); }
    Errno write_label(const std::string&) override { return EROFS; }

    Errno host_path(const MediumPath&, std::string&) override { return ENOENT; }
    // DOS may make an image's directory current; the host's working directory
    // has nothing to follow.
    Errno enter(const MediumPath& path) override {
        image::Entry entry;
        if (Errno e = entry_at(path, entry)) return e;
        return entry.directory() ? 0 : ENOTDIR;
    }
    const std::string& host_root() const override { return no_root_; }

private:
    // The volume of the image as the file is now: a file replaced or
    // changed since the volume was read is a new disk, read afresh.
    Errno volume(std::shared_ptr<image::Volume>& out) {
        Stamp now;
        if (stamp_of(path_, now) != 0) {
            volume_.reset();
            return ENOENT;  // no disk in the drive
        }
        if (!volume_ || !(now == stamp_)) {
            volume_.reset();
            std::string why;
            if (Errno e = open_volume(path_, volume_, stamp_, why)) return e == ENOENT ? ENOENT : EIO;
        }
        out = volume_;
        return 0;
    }

    Errno entry_at(const MediumPath& path, image::Entry& out) {
        std::shared_ptr<image::Volume> v;
        if (Errno e = volume(v)) return e;
        return v->stat(volume_path(path), out);
    }

    // A write to an entry of a write-protected disk: ENOENT when there is
    // none (and it must exist), else EROFS.
    Errno refuse(const MediumPath& path, bool must_exist) {
        image::Entry entry;
        const Errno e = entry_at(path, entry);
        if (e == ENOENT && !must_exist) return EROFS;
        return e != 0 ? e : EROFS;
    }

    std::string path_;
    std::shared_ptr<image::Volume> volume_;
    Stamp stamp_;
    const std::string no_root_;
};

}  // namespace

std::unique_ptr<Medium> make_image_medium(const std::string& image_path) {
    return std::make_unique<ImageMedium>(image_path);
}

ImageVerdict inspect_image_file(const std::string& image_path, image::ImageKind& kind,
                                std::string& why) {
    std::shared_ptr<image::Volume> volume;
    Stamp stamp;
    if (open_volume(image_path, volume, stamp, why) != 0) return ImageVerdict::not_an_image;
    if (image::check_image(*volume, why) != 0) return ImageVerdict::damaged;
    kind = volume->kind();
    return ImageVerdict::sound;
}

}  // namespace zrk::platform::dos
