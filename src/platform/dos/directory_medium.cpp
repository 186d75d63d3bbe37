// A host directory as a medium. Every call walks from the root one directory
// at a time through open directories (host.hpp), never through a symbolic
// link, so that what a read or a write reaches is below the root: a link met
// on the way, or at the name that is read, entered or changed, gives ELOOP,
// and a name is never looked up again by its whole path.
// A name is looked up exactly first (one stat); only a miss asks the
// directory's kept names (directory_names.hpp), which the medium's own
// writes keep up to date.
#include "platform/dos/directory_medium.hpp"

#include <utility>

#include "platform/dos/directory_names.hpp"
#include "platform/dos/dos_machine.hpp"

namespace zrk::platform::dos {

namespace {

constexpr const char* label_file = ".windows-label";
constexpr std::size_t label_length = 11;
// A label file is one short line; more than this is not read.
constexpr std::size_t label_read_limit = 4096;

host::FileAccess access_of(OpenMode mode) {
    switch (mode) {
    case OpenMode::read: return host::FileAccess::read;
    case OpenMode::write: return host::FileAccess::write;
    case OpenMode::append_update: return host::FileAccess::append_update;
    }
    return host::FileAccess::read;
}

class DirectoryMedium final : public Medium {
public:
    DirectoryMedium(std::string root, std::size_t* listings)
        : root_(std::move(root)), names_(listings), listings_(listings) {}

    // Whatever `links` asks, a link at the final name is described, never
    // followed out of the root (the machine refuses to read or enter it).
    Errno stat(const MediumPath& path, Links, EntryInfo& out) override {
        host::Directory at;
        if (Errno e = walk_to_parent(path, Links::refuse, at)) return e;
        return host::stat_entry(at, last_name(path), Links::refuse, out);
    }

    bool has_entry(const MediumPath& path) override {
        host::Directory at;
        if (walk_to_parent(path, Links::refuse, at) != 0) return false;
        EntryInfo info;
        return host::stat_entry(at, last_name(path), Links::refuse, info) == 0;
    }

    Errno list(const MediumPath& directory, std::vector<std::string>& names) override {
        host::Directory dir;
        if (Errno e = walk(directory, directory.size(), Links::refuse, dir)) return e;
        if (listings_ != nullptr) ++*listings_;
        return host::list_directory(dir, names);
    }

    bool match_name(const MediumPath& directory, const std::string& name, std::string& found,
                    bool& exact) override {
        host::Directory dir;
        if (walk(directory, directory.size(), Links::refuse, dir) != 0) return false;
        EntryInfo info;
        exact = host::stat_entry(dir, name, Links::refuse, info) == 0;
        if (exact) {
            found = name;
            return true;
        }
        return names_.least_ignoring_case(dir, name, found);
    }

    Errno open_file(const MediumPath& path, OpenMode mode, bool text,
                    std::unique_ptr<File>& out) override {
        const bool writing = mode != OpenMode::read;
        host::Directory at;
        if (Errno e = walk_to_parent(path, Links::refuse, at)) return e;
        host::FileHandle handle;
        DirectoryNames::Change change;
        if (writing) change = names_.before_change(at);
        if (Errno e = host::open_file(at, last_name(path), access_of(mode), Links::refuse, handle))
            return e == EISDIR ? EACCES : e;
        if (writing) names_.added(change, at, last_name(path));
        out = make_dos_file(std::move(handle), mode != OpenMode::write, writing, text);
        return 0;
    }

    Errno read_label(std::string& out) override {
        host::Directory root;
        if (Errno e = host::open_directory(root_, root)) return e;
        // A directory, FIFO or device of that name is no label; a link is
        // not followed.
        EntryInfo info;
        if (host::stat_entry(root, label_file, Links::refuse, info) == 0) {
            if (info.kind == EntryKind::link) return ELOOP;
            if (info.kind != EntryKind::file) return ENOENT;
        }
        host::FileHandle handle;
        if (Errno e = host::open_file(root, label_file, host::FileAccess::read, Links::refuse,
                                      handle))
            return e;
        if (handle.stat(info) != 0 || info.kind != EntryKind::file) return ENOENT;
        std::string text;
        char buffer[256];
        for (;;) {
            std::size_t got = 0;
            if (Errno e = handle.read(buffer, sizeof buffer, got)) return e;
            if (got == 0) break;
            text.append(buffer, got);
            if (text.find('\n') != std::string::npos || text.size() > label_read_limit) break;
        }
        if (std::size_t lf = text.find('\n'); lf != std::string::npos) text.resize(lf);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
            text.pop_back();
        if (text.size() > label_length) text.resize(label_length);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text.empty()) return ENOENT;
        out = text;
        return 0;
    }

    Errno write_label(const std::string& label) override {
        std::string text = label;
        if (text.size() > label_length) text.resize(label_length);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text.empty() || text.find_first_of("\r\n") != std::string::npos) return EINVAL;
        text += '\n';
        host::Directory root;
        if (Errno e = host::open_directory(root_, root)) return e;
        host::FileHandle handle;
        const DirectoryNames::Change change = names_.before_change(root);
        if (Errno e = host::open_file(root, label_file, host::FileAccess::write, Links::refuse,
                                      handle))
            return e;
        names_.added(change, root, label_file);
        std::size_t put = 0;
        if (Errno e = handle.write(text.data(), text.size(), put)) return e;
        return handle.close();
    }

    Errno disk_space(host::DiskSpace& out) override {
        host::Directory root;
        if (Errno e = host::open_directory(root_, root)) return e;
        return host::disk_space(root, out);
    }

    Errno check_write_access(const MediumPath& path) override {
        host::Directory at;
        if (Errno e = walk_to_parent(path, Links::refuse, at)) return e;
        return host::check_write_access(at, last_name(path));
    }

    Errno make_directory(const MediumPath& path) override {
        host::Directory at;
        if (Errno e = walk_to_parent(path, Links::refuse, at)) return e;
        const DirectoryNames::Change change = names_.before_change(at);
        if (Errno e = host::make_directory(at, last_name(path))) return e;
        names_.added(change, at, last_name(path));
        return 0;
    }

    Errno remove_directory(const MediumPath& path) override {
        host::Directory at;
        if (Errno e = walk_to_parent(path, Links::refuse, at)) return e;
        const DirectoryNames::Change change = names_.before_change(at);
        if (Errno e = host::remove_directory(at, last_name(path))) return e;
        names_.removed(change, at, last_name(path));
        return 0;
    }

    Errno remove_file(const MediumPath& path) override {
        host::Directory at;
        if (Errno e = walk_to_parent(path, Links::refuse, at)) return e;
        const DirectoryNames::Change change = names_.before_change(at);
        if (const Errno e = host::remove_file(at, last_name(path))) return e == EISDIR ? EACCES : e;
        names_.removed(change, at, last_name(path));
        return 0;
    }

    Errno rename(const MediumPath& from, const MediumPath& to) override {
        host::Directory from_dir, to_dir;
        if (Errno e = walk_to_parent(from, Links::refuse, from_dir)) return e;
        if (Errno e = walk_to_parent(to, Links::refuse, to_dir)) return e;
        const DirectoryNames::Change leaving = names_.before_change(from_dir);
        const DirectoryNames::Change arriving = names_.before_change(to_dir);
        if (Errno e = host::rename_entry(from_dir, last_name(from), to_dir, last_name(to)))
            return e;
        names_.removed(leaving, from_dir, last_name(from));
        names_.added(arriving, to_dir, last_name(to));
        return 0;
    }

    Errno set_read_only(const MediumPath& path, bool read_only) override {
        host::Directory at;
        if (Errno e = walk_to_parent(path, Links::refuse, at)) return e;
        // A link at the final name is refused too: chmod would follow it out.
        return host::set_owner_writable(at, last_name(path), !read_only, Links::refuse);
    }

    Errno set_times(const MediumPath& path, const FileTimes& times) override {
        host::Directory at;
        if (Errno e = walk_to_parent(path, Links::refuse, at)) return e;
        return host::set_times(at, last_name(path), times, Links::refuse);
    }

    Errno host_path(const MediumPath& path, std::string& out) override {
        out = join(path);
        return 0;
    }

    Errno open_host_parent(const MediumPath& path, host::Directory& out,
                           std::string& name) override {
        if (path.empty()) return EACCES;  // the root has no entry to hand out
        if (Errno e = walk_to_parent(path, Links::refuse, out)) return e;
        name = last_name(path);
        return 0;
    }

    Errno enter(const MediumPath& path) override {
        host::Directory dir;
        if (Errno e = walk(path, path.size(), Links::refuse, dir)) return e;
        return host::enter_directory(dir);
    }

    const std::string& host_root() const override { return root_; }

private:
    static std::string last_name(const MediumPath& path) {
        return path.empty() ? std::string(".") : path.back();
    }

    // Opens the directory of the first `count` names of `path`.
    Errno walk(const MediumPath& path, std::size_t count, Links links, host::Directory& out) {
        host::Directory dir;
        if (Errno e = host::open_directory(root_, dir)) return e;
        for (std::size_t i = 0; i < count; ++i) {
            host::Directory next;
            if (Errno e = host::open_directory(dir, path[i], links, next)) return e;
            dir = std::move(next);
        }
        out = std::move(dir);
        return 0;
    }

    // The directory that holds the final name (the root itself for the root).
    Errno walk_to_parent(const MediumPath& path, Links links, host::Directory& out) {
        return walk(path, path.empty() ? 0 : path.size() - 1, links, out);
    }

    std::string join(const MediumPath& path) const {
        std::string out = root_;
        for (const auto& name : path) {
            if (out.empty() || out.back() != '/') out += '/';
            out += name;
        }
        return out;
    }

    std::string root_;
    DirectoryNames names_;
    std::size_t* listings_;
};

}  // namespace

std::unique_ptr<Medium> make_directory_medium(const std::string& root, std::size_t* listings) {
    return std::make_unique<DirectoryMedium>(root, listings);
}

}  // namespace zrk::platform::dos
