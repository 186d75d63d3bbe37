// ISO 9660 contents through libarchive. libarchive reads an archive from
// start to end, so the volume lists every entry once at open into a tree.
// A file's bytes are then read straight from the extent its directory record
// gives (our own walk of the directories, iso_descriptor.cpp, keeps the
// records), so opening each of N files costs its own bytes, not another pass
// over the image's headers; only a file whose record is no single run of
// bytes of libarchive's size (several extents, interleaved) is read by a
// pass of libarchive up to its entry. What libarchive leaves out of the tree
// (see add_unlisted) joins it from the same walk of the records. A second name of a file's data (two
// records of one extent: hard links in the tree the image was made from) is
// reported by libarchive as a link without size or data; such a name reads
// its bytes where its own directory record puts them too.
#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "image/iso_descriptor.hpp"
#include "image/iso_volume.hpp"
#include "image/names.hpp"

namespace zrk::image {
namespace {

// libarchive's view of a ByteSource: reads in blocks, skips and seeks within it.
struct Cursor {
    explicit Cursor(ByteSource& s) : source(s), buffer(64 * 1024) {}
    ByteSource& source;
    std::uint64_t position = 0;
    std::vector<std::uint8_t> buffer;
};

la_ssize_t read_block(struct archive* a, void* data, const void** block) {
    auto& c = *static_cast<Cursor*>(data);
    const std::uint64_t left = c.source.size() - c.position;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, c.buffer.size()));
    if (n == 0) return 0;
    if (c.source.read_at(c.position, c.buffer.data(), n) != 0) {
        archive_set_error(a, EIO, "the image cannot be read at byte %llu",
                          static_cast<unsigned long long>(c.position));
        return -1;
    }
    c.position += n;
    *block = c.buffer.data();
    return static_cast<la_ssize_t>(n);
}

la_int64_t skip_bytes(struct archive*, void* data, la_int64_t request) {
    auto& c = *static_cast<Cursor*>(data);
    if (request <= 0) return 0;
    const std::uint64_t step =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(request), c.source.size() - c.position);
    c.position += step;
    return static_cast<la_int64_t>(step);
}

la_int64_t seek_to(struct archive*, void* data, la_int64_t offset, int whence) {
    auto& c = *static_cast<Cursor*>(data);
    const auto size = static_cast<la_int64_t>(c.source.size());
    la_int64_t base = whence == SEEK_CUR ? static_cast<la_int64_t>(c.position)
                      : whence == SEEK_END ? size
                                           : 0;
    if ((offset > 0 && base > size - offset) || base + offset < 0) return ARCHIVE_FATAL;
    c.position = static_cast<std::uint64_t>(std::min(base + offset, size));
    return static_cast<la_int64_t>(c.position);
}

// libarchive turns Joliet's UTF-16 names into the thread's locale, and in
// the C locale it cannot: such entries come without a name. Each call into
// libarchive runs in a UTF-8 locale, so the names come out as UTF-8 whatever
// the program's locale is (the names of our own record walk are UTF-8 too),
// and the thread's own locale is back as soon as the call returns.
class Utf8Names {
public:
    Utf8Names() : previous_(utf8_locale() != nullptr ? uselocale(utf8_locale()) : nullptr) {}
    ~Utf8Names() {
        if (previous_ != nullptr) uselocale(previous_);
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

private:
    // Made once and kept for the process's life; null where no UTF-8
    // locale exists (names that need one are then left out and reported).
    static locale_t utf8_locale() {
        static const locale_t utf8 = [] {
            for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
                if (locale_t l = newlocale(LC_CTYPE_MASK, name, nullptr); l != nullptr) return l;
            return locale_t{};
        }();
        return utf8;
    }
    locale_t previous_;
};

// What the volume takes of an entry libarchive reports.
struct ArchiveEntry {
    std::string path;     // as libarchive spells it; empty when it cannot name it
    std::string warning;  // what libarchive said of the entry, if anything
    unsigned type = 0;
    std::int64_t modify_seconds = 0;
    std::uint64_t size = 0;
    bool sized = false;  // a second name of another entry's data has no size
    bool link = false;   // ... and names the first
};

// One pass of libarchive over the image, owned.
class ArchivePass {
public:
    explicit ArchivePass(ByteSource& source) : cursor_(source), archive_(new_archive()) {}
    ~ArchivePass() {
        Utf8Names utf8;
        if (archive_ != nullptr) archive_read_free(archive_);
    }
    ArchivePass(const ArchivePass&) = delete;
    ArchivePass& operator=(const ArchivePass&) = delete;

    bool start() {
        Utf8Names utf8;
        if (archive_ == nullptr) return false;
        // Only ISO 9660, nothing else libarchive knows. Rock Ridge is left out so
        // that the names are the Joliet ones (what Windows shows) when present.
        return archive_read_support_format_iso9660(archive_) == ARCHIVE_OK &&
               archive_read_set_format_option(archive_, "iso9660", "rockridge", nullptr) ==
                   ARCHIVE_OK &&
               archive_read_set_callback_data(archive_, &cursor_) == ARCHIVE_OK &&
               archive_read_set_read_callback(archive_, read_block) == ARCHIVE_OK &&
               archive_read_set_skip_callback(archive_, skip_bytes) == ARCHIVE_OK &&
               archive_read_set_seek_callback(archive_, seek_to) == ARCHIVE_OK &&
               archive_read_open1(archive_) == ARCHIVE_OK;
    }
    // ARCHIVE_OK with the next entry's facts, ARCHIVE_EOF at the end, else a
    // failure.
    int next(ArchiveEntry& out) {
        Utf8Names utf8;
        struct archive_entry* entry = nullptr;
        const int r = archive_read_next_header(archive_, &entry);
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return r;
        out.path = entry_path(entry);
        out.warning = r == ARCHIVE_WARN ? error() : std::string();
        out.type = archive_entry_filetype(entry);
        out.modify_seconds = archive_entry_mtime(entry);
        out.size = static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)));
        out.sized = archive_entry_size_is_set(entry) != 0;
        out.link = archive_entry_hardlink(entry) != nullptr;
        return ARCHIVE_OK;
    }
    la_ssize_t read(void* buffer, std::size_t n) {
        Utf8Names utf8;
        return archive_read_data(archive_, buffer, n);
    }
    std::string error() const {
        const char* text = archive_ != nullptr ? archive_error_string(archive_) : nullptr;
        return text != nullptr ? text : "libarchive cannot read it";
    }

private:
    static struct archive* new_archive() {
        Utf8Names utf8;
        return archive_read_new();
    }
    static std::string entry_path(struct archive_entry* entry) {
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const char* plain = utf8 != nullptr ? utf8 : archive_entry_pathname(entry);
        return plain != nullptr ? plain : "";
    }

    Cursor cursor_;
    struct archive* archive_;
};

struct Node {
    Entry entry;
    std::string archive_path;  // how libarchive names it, to find it again
    std::vector<std::size_t> children;
    NameIndex names;  // of `children`, made once the tree is whole
    // Where a file's bytes are read from when its record says it plainly
    // (else libarchive reads them). A second name of another file's data
    // has only its record; one that cannot be followed is refused with
    // `damage`.
    std::optional<IsoFileRecord> record;
    std::string damage;
};

// A path as DOS spells it, for messages.
std::string dos_path(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += "\\" + name;
    return out;
}

std::string joined(const std::vector<std::string>& names, char separator) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : std::string(1, separator)) + name;
    return out;
}

class IsoVolume final : public Volume, public std::enable_shared_from_this<IsoVolume> {
public:
    IsoVolume(std::shared_ptr<ByteSource> source, const IsoDescriptor& descriptor, IsoFiles files)
        : source_(std::move(source)), label_(descriptor.volume_identifier), files_(std::move(files)) {
        space_.bytes_per_sector = static_cast<std::uint32_t>(iso_sector_size);
        space_.sectors_per_cluster = 1;
        space_.total_clusters = descriptor.volume_blocks;
        Node root;
        root.entry.attributes = attribute_directory;
        nodes_.push_back(root);
    }

    Errno index(std::string& why) {
        ArchivePass pass(*source_);
        if (!pass.start()) {
            why = "an ISO 9660 image libarchive cannot open: " + pass.error();
            return EIO;
        }
        // Each entry takes a directory record of at least 34 bytes; more
        // entries than that would be libarchive going round in circles.
        const std::uint64_t most = source_->size() / 34 + 1;
        for (std::uint64_t count = 0;; ++count) {
            ArchiveEntry entry;
            const int r = pass.next(entry);
            if (r == ARCHIVE_EOF) {
                add_unlisted();
                files_.clear();  // every entry has what it needs of them
                index_names();
                return 0;
            }
            if (r != ARCHIVE_OK || count > most) {
                why = "a damaged ISO 9660 image: " +
                      (r != ARCHIVE_OK ? pass.error() : std::string("more entries than it can hold"));
                return EIO;
            }
            add(entry);
        }
    }

    ImageKind kind() const override { return ImageKind::iso9660; }
    const std::string& label() const override { return label_; }
    Space space() const override { return space_; }

    Errno stat(const std::string& path, Entry& out) override {
        std::size_t node = 0;
        if (const Errno e = find(path, node); e != 0) return e;
        out = nodes_[node].entry;
        return 0;
    }

    Errno list(const std::string& path, std::vector<Entry>& out) override {
        std::size_t node = 0;
        if (const Errno e = find(path, node); e != 0) return e;
        if (!nodes_[node].entry.directory()) return ENOTDIR;
        out.clear();
        out.reserve(nodes_[node].children.size());
        for (std::size_t child : nodes_[node].children) out.push_back(nodes_[child].entry);
        return 0;
    }

    Errno open(const std::string& path, std::unique_ptr<ImageReader>& out) override;

    Errno match_name(const std::string& path, const std::string& name, std::string& found,
                     bool& exact) override {
        std::size_t node = 0;
        if (const Errno e = find(path, node); e != 0) return e;
        if (!nodes_[node].entry.directory()) return ENOTDIR;
        const auto at = nodes_[node].names.match(name, exact);
        if (!at) return ENOENT;
        found = nodes_[nodes_[node].children[*at]].entry.name;
        return 0;
    }

    Errno list_at(const std::string& path, const Entry& directory,
                  std::vector<Entry>& out) override;
    Errno check_file(const std::string& path, const Entry& file) override;

private:
    class Reader;
    class RecordReader;

    // Files and directories join the tree as libarchive names them; the
    // directories on their way are made when libarchive has not named them
    // yet. An entry no path can reach is left out, and said so.
    void add(const ArchiveEntry& entry) {
        if (entry.type != AE_IFREG && entry.type != AE_IFDIR) return;
        std::vector<std::string> names = split_image_path(entry.path);
        // libarchive names the root "." and may start paths with "./".
        names.erase(std::remove(names.begin(), names.end(), "."), names.end());
        // An entry libarchive cannot name is found by our own walk of the
        // records (add_unlisted).
        if (names.empty()) return;  // the root, or no name
        for (const std::string& name : names)
            if (!usable_name(name)) {
                leave_out(printable_name(dos_path(names)) + ": " + why_unusable(name));
                return;
            }
        std::size_t at = 0;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const bool last = i + 1 == names.size();
            std::size_t child = child_named(at, names[i]);
            if (child == 0) {
                Node node;
                node.entry.name = names[i];
                node.entry.attributes = attribute_directory;
                node.entry.location = nodes_.size();
                nodes_.push_back(node);
                child = nodes_.size() - 1;
                adopt(at, child);
            }
            if (last) {
                Node& node = nodes_[child];
                node.archive_path = entry.path;
                node.entry.modify_seconds = entry.modify_seconds;
                if (entry.type == AE_IFREG && node.children.empty()) {
                    // Files on a CD are read-only, as DOS and Windows report them.
                    node.entry.attributes = attribute_read_only;
                    node.entry.size = entry.size;
                    if (entry.link || !entry.sized)
                        take_record(node, names);
                    else
                        read_from_record(node, names);
                }
            }
            at = child;
        }
    }

    // What libarchive leaves out of the tree joins it from our own walk of
    // the directory records, so that no file goes missing: libarchive skips
    // a directory recorded at a block before its parent's (genisoimage puts
    // the Joliet directories it relocates in the primary tree so), with all
    // below it, and an entry whose name it cannot convert. A parent's path
    // sorts before its children's, so each parent is there before them.
    void add_unlisted() {
        for (const auto& [path, record] : files_) {
            const std::vector<std::string> names = split_image_path(path);
            if (names.empty()) continue;
            if (const auto bad = std::find_if_not(names.begin(), names.end(), usable_name);
                bad != names.end()) {
                if (bad + 1 == names.end())  // said once, at the name itself
                    leave_out(printable_name(dos_path(names)) + ": " + why_unusable(*bad));
                continue;
            }
            std::size_t at = 0;
            for (std::size_t i = 0; i + 1 < names.size() && at != npos; ++i) {
                const std::size_t child = child_named(at, names[i]);
                at = child != 0 && nodes_[child].entry.directory() ? child : npos;
            }
            if (at == npos || child_named(at, names.back()) != 0) continue;
            Node node;
            node.entry.name = names.back();
            node.entry.modify_seconds = record.modify_seconds;
            node.entry.location = nodes_.size();
            if (record.directory) {
                node.entry.attributes = attribute_directory;
            } else {
                node.entry.attributes = attribute_read_only;
                node.entry.size = record.bytes;
                if (record.unusual.empty())
                    node.record = record;
                else
                    node.damage = dos_path(names) + ": " + record.unusual + ", which libarchive did not list";
            }
            nodes_.push_back(std::move(node));
            adopt(at, nodes_.size() - 1);
        }
    }

    // A file whose record gives libarchive's size in one run of bytes is read
    // from there; any other is read by libarchive.
    void read_from_record(Node& node, const std::vector<std::string>& names) {
        const auto found = files_.find(joined(names, '/'));
        if (found == files_.end() || found->second.directory || !found->second.unusual.empty() ||
            found->second.bytes != node.entry.size)
            return;
        node.record = found->second;
    }

    // A name libarchive gives without size or data reads what its own
    // directory record says; one whose record is not found or not one plain
    // run of bytes is damage, never an empty file.
    void take_record(Node& node, const std::vector<std::string>& names) {
        const std::string where = dos_path(names);
        const auto found = files_.find(joined(names, '/'));
        if (found == files_.end() || found->second.directory) {
            node.damage = where + ": a second name of another file's data, without a directory "
                                  "record of its own to give its size";
            return;
        }
        if (!found->second.unusual.empty()) {
            node.damage = where + ": a second name of another file's data, and " +
                          found->second.unusual;
            return;
        }
        node.record = found->second;
        node.entry.size = found->second.bytes;
    }

    // Whether a file read from its record lies inside the image.
    Errno check_record(const Node& node, const std::string& where) {
        const IsoFileRecord& r = *node.record;
        if (r.offset > source_->size() || r.bytes > source_->size() - r.offset)
            return fail(where + ": its " + std::to_string(r.bytes) + " bytes at byte " +
                        std::to_string(r.offset) + " run past the image's end (" +
                        std::to_string(source_->size()) + " bytes)");
        return 0;
    }

    // While the tree is made: `child` joins `parent`, findable by its name.
    void adopt(std::size_t parent, std::size_t child) {
        nodes_[parent].children.push_back(child);
        building_names_.try_emplace({parent, nodes_[child].entry.name}, child);
    }

    // The child of `parent` spelt exactly `name`, or 0, while the tree is made.
    std::size_t child_named(std::size_t parent, const std::string& name) const {
        const auto found = building_names_.find({parent, name});
        return found == building_names_.end() ? 0 : found->second;
    }

    // Once the tree is whole, each directory's names are indexed.
    void index_names() {
        building_names_.clear();
        for (Node& node : nodes_)
            for (std::size_t i = 0; i < node.children.size(); ++i)
                node.names.add(nodes_[node.children[i]].entry.name, i);
    }

    Errno find(const std::string& path, std::size_t& out) const {
        std::size_t at = 0;
        for (const std::string& name : split_image_path(path)) {
            if (!nodes_[at].entry.directory()) return ENOTDIR;
            const auto found = nodes_[at].names.find(name);
            if (!found) return ENOENT;
            at = nodes_[at].children[*found];
        }
        out = at;
        return 0;
    }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::shared_ptr<ByteSource> source_;
    std::string label_;
    Space space_;
    IsoFiles files_;           // while the index is made
    std::vector<Node> nodes_;  // [0] is the root
    std::map<std::pair<std::size_t, std::string>, std::size_t> building_names_;
};

class IsoVolume::Reader final : public ImageReader {
public:
    Reader(std::shared_ptr<IsoVolume> volume, std::string path)
        : volume_(std::move(volume)), pass_(*volume_->source_), path_(std::move(path)) {}

    // Reads the image again up to the entry: only for the few files whose
    // bytes are not one run (see read_from_record).
    Errno start() {
        if (!pass_.start()) return volume_->fail(path_ + ": " + pass_.error());
        for (;;) {
            ArchiveEntry entry;
            const int r = pass_.next(entry);
            if (r != ARCHIVE_OK)
                return volume_->fail(path_ + ": " +
                                     (r == ARCHIVE_EOF ? std::string("no longer in the image")
                                                       : pass_.error()));
            if (entry.path == path_) return 0;
        }
    }

    Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        got = 0;
        auto* out = static_cast<std::uint8_t*>(buffer);
        while (got < n) {
            const la_ssize_t r = pass_.read(out + got, n - got);
            if (r < 0) return volume_->fail(path_ + ": " + pass_.error());
            if (r == 0) break;
            got += static_cast<std::size_t>(r);
        }
        return 0;
    }

private:
    std::shared_ptr<IsoVolume> volume_;
    ArchivePass pass_;
    std::string path_;
};

// A file read straight from the extent its directory record gives.
class IsoVolume::RecordReader final : public ImageReader {
public:
    RecordReader(std::shared_ptr<IsoVolume> volume, IsoFileRecord record, std::string where)
        : volume_(std::move(volume)), record_(record), where_(std::move(where)) {}

    Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        got = 0;
        const std::size_t step =
            static_cast<std::size_t>(std::min<std::uint64_t>(n, record_.bytes - position_));
        if (step == 0) return 0;
        if (volume_->source_->read_at(record_.offset + position_, buffer, step) != 0)
            return volume_->fail(where_ + ": the image cannot be read at byte " +
                                 std::to_string(record_.offset + position_));
        position_ += step;
        got = step;
        return 0;
    }

private:
    std::shared_ptr<IsoVolume> volume_;
    IsoFileRecord record_;
    std::string where_;
    std::uint64_t position_ = 0;
};

// A listed entry's location is its node.
Errno IsoVolume::list_at(const std::string& path, const Entry& directory, std::vector<Entry>& out) {
    if (directory.location >= nodes_.size()) return list(path, out);
    const Node& node = nodes_[static_cast<std::size_t>(directory.location)];
    if (!node.entry.directory()) return ENOTDIR;
    out.clear();
    out.reserve(node.children.size());
    for (std::size_t child : node.children) out.push_back(nodes_[child].entry);
    return 0;
}

Errno IsoVolume::check_file(const std::string& path, const Entry& file) {
    if (file.location >= nodes_.size()) return 0;
    const Node& n = nodes_[static_cast<std::size_t>(file.location)];
    if (!n.damage.empty()) return fail(n.damage);
    if (n.record) return check_record(n, dos_path(split_image_path(path)));
    return 0;
}

Errno IsoVolume::open(const std::string& path, std::unique_ptr<ImageReader>& out) {
    std::size_t node = 0;
    if (const Errno e = find(path, node); e != 0) return e;
    const Node& n = nodes_[node];
    if (n.entry.directory()) return EISDIR;
    if (!n.damage.empty()) return fail(n.damage);
    if (n.record) {
        const std::string where = dos_path(split_image_path(path));
        if (const Errno e = check_record(n, where); e != 0) return e;
        out = std::make_unique<RecordReader>(shared_from_this(), *n.record, where);
        return 0;
    }
    auto reader = std::make_unique<Reader>(shared_from_this(), nodes_[node].archive_path);
    if (const Errno e = reader->start(); e != 0) return e;
    out = std::move(reader);
    return 0;
}

}  // namespace

Errno open_iso_volume(std::shared_ptr<ByteSource> source, std::shared_ptr<Volume>& out,
                      std::string& why) {
    IsoDescriptor descriptor;
    if (const Errno e = read_iso_descriptor(*source, descriptor, why); e != 0) return e;
    IsoFiles files;
    if (const Errno e = check_iso_directories(*source, descriptor, files, why); e != 0) return e;
    auto volume = std::make_shared<IsoVolume>(std::move(source), descriptor, std::move(files));
    if (const Errno e = volume->index(why); e != 0) return e;
    out = std::move(volume);
    return 0;
}

}  // namespace zrk::image
