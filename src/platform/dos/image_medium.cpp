// The image medium: paths below the root go to the image library's volume,
// writes are refused, files read through a buffer in DOS text mode.
#include "platform/dos/image_medium.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "image/byte_source.hpp"
#include "image/walk.hpp"
#include "platform/dos/read_buffer.hpp"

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

// What tells one version of the image file from the next.
struct Stamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time{};
    bool operator==(const Stamp&) const = default;
};

bool stamp_of(const std::string& path, Stamp& out) {
    std::error_code error;
    out.size = std::filesystem::file_size(path, error);
    if (error) return false;
    out.time = std::filesystem::last_write_time(path, error);
    return !error;
}

Errno open_volume(const std::string& path, std::shared_ptr<image::Volume>& out, std::string& why) {
    std::shared_ptr<image::ByteSource> source;
    if (const Errno e = image::open_file_source(path, source); e != 0) {
        why = e == ENOENT ? "no such file" : "not a regular file";
        return e;
    }
    return image::open_image(std::move(source), out, why);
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
        std::vector<std::string> names;
        if (list({path.begin(), path.end() - 1}, names) != 0) return false;
        return std::find(names.begin(), names.end(), path.back()) != names.end();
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
    // The volume of the image as the file is now.
    Errno volume(std::shared_ptr<image::Volume>& out) {
        Stamp now;
        if (!stamp_of(path_, now)) {
            volume_.reset();
            return ENOENT;  // no disk in the drive
        }
        if (!volume_ || !(now == stamp_)) {
            volume_.reset();
            std::string why;
            if (Errno e = open_volume(path_, volume_, why)) return e == ENOENT ? ENOENT : EIO;
            stamp_ = now;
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
    if (open_volume(image_path, volume, why) != 0) return ImageVerdict::not_an_image;
    if (image::check_image(*volume, why) != 0) return ImageVerdict::damaged;
    kind = volume->kind();
    return ImageVerdict::sound;
}

}  // namespace zrk::platform::dos
