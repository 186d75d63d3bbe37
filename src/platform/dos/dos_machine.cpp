// The DOS machine: resolving DOS paths drive by drive with FAT-style name
// matching, the file and directory services with DOS's rules, drives and
// their current directories, volume labels, the changer and the profile.
// What a drive holds is a Medium (medium.hpp); the host only through the
// seam (host.hpp). The choices where DOS and the host differ are listed in
// dos_machine.hpp.
#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/ascii.hpp"
#include "platform/dos/directory_medium.hpp"
#include "platform/dos/dos_machine.hpp"
#include "platform/dos/image_medium.hpp"
#include "platform/dos/medium.hpp"

namespace zrk::platform::dos {

namespace {

// Turns DOS paths into operations on the medium in a drive. A path service first calls resolve,
// which fills a Resolved with a drive and the names below its root; the service then applies the
// DOS rules, often after a stat, and hands the names to that drive's Medium. Errors come back as
// errno values, 0 for success. The services share state_, with each drive's medium index and
// current directory, and current_, the drive of paths without a letter. After the class come the
// profile parser, the search through forwarding machines and the factories.
bool is_separator(char c) { return c == '\\' || c == '/'; }

// Whether the host path `path` lies below the root directory `root`.
bool below_root(const std::string& path, const std::string& root) {
    if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0)
        return false;
    // The prefix must end where a name ends: with root /srv/dos, /srv/dos/a passes and /srv/dosbox
    // does not. A root that itself ends in a separator, such as /, needs no further one.
    return host::is_path_separator(root.back()) || host::is_path_separator(path[root.size()]);
}

// A DOS path taken apart and mapped onto the host.
struct Resolved {
    int drive = 0;
    MediumPath parts;        // names below the root, the medium's spelling where found
    bool last_exact = true;  // the final name matched exactly (or was not found)
    std::string last_given;  // the final name as it was given
};

// Owns one Medium for each configured path: media_[d][n] was opened from cfg_.drives[d].media[n],
// so state_[d].medium indexes both lists and their order must stay the same.
class MediaDosMachine final : public DosMachine {
public:
    MediaDosMachine(MachineConfig config, const MediumOpener& open_medium)
        : cfg_(std::move(config)) {
        for (int d = 0; d < drive_count; ++d) {
            state_[d].medium = cfg_.drives[d].first_medium;
            for (const std::string& root : cfg_.drives[d].media) media_[d].push_back(open_medium(root));
        }
        // Has to follow the loop, since it asks the media of the present drives for their host
        // roots.
        choose_start_drive();
    }

    // --- files ---
    Errno open_file(const std::string& path, OpenMode mode, bool text, std::unique_ptr<File>& out) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        Medium& m = medium(r.drive);
        if (mode != OpenMode::read) {
            // The read-only attribute holds for root too, as on DOS.
            EntryInfo info;
            // Errors other than ELOOP are passed over here, because a file about to be created has
            // nothing to stat; the medium's open_file then gives the final answer.
            const Errno e = m.stat(r.parts, Links::refuse, info);
            if (e == ELOOP) return e;
            if (e == 0) {
                if (info.kind == EntryKind::directory) return EACCES;
                if (info.kind == EntryKind::file && !info.owner_writable) return EACCES;
            }
        }
        return m.open_file(r.parts, mode, text, out);
    }

    Errno get_attributes(const std::string& path, FileAttributes& out) override {
        EntryInfo info;
        if (Errno e = stat_path(path, info)) return e;
        out.directory = info.kind == EntryKind::directory;
        out.read_only = !info.owner_writable;
        return 0;
    }

    Errno set_read_only(const std::string& path, bool read_only) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        return medium(r.drive).set_read_only(r.parts, read_only);
    }

    Errno check_access(const std::string& path, bool write) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        EntryInfo info;
        if (Errno e = medium(r.drive).stat(r.parts, Links::follow, info)) return e;
        if (info.kind == EntryKind::link) return ELOOP;  // what it names is never reached
        if (!write) return 0;
        if (!info.owner_writable) return EACCES;
        // Writing has to pass two tests: the owner's write bit, which stands for the DOS read-only
        // attribute, and then the medium's own check.
        return medium(r.drive).check_write_access(r.parts);
    }

    Errno delete_file(const std::string& path) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        Medium& m = medium(r.drive);
        EntryInfo info;
        if (Errno e = m.stat(r.parts, Links::refuse, info)) return e;
        if (info.kind == EntryKind::directory) return EACCES;
        if (info.kind == EntryKind::file && !info.owner_writable) return EACCES;
        return m.remove_file(r.parts);
    }

    Errno rename_file(const std::string& from, const std::string& to) override {
        Resolved a, b;
        if (Errno e = resolve(from, a)) return e;
        if (Errno e = resolve(to, b)) return e;
        if (a.drive != b.drive) {
            // A link in the way is told first, as for any other write.
            if (Errno e = links_in_way(a)) return e;
            if (Errno e = links_in_way(b)) return e;
            return EXDEV;
        }
        Medium& m = medium(a.drive);
        EntryInfo source, target_info;
        const Errno source_error = m.stat(a.parts, Links::refuse, source);
        // Both names are looked up before either result is judged, so a link in the way of the
        // target is reported even when the source is missing.
        const Errno target_error = m.stat(b.parts, Links::refuse, target_info);
        if (source_error == ELOOP || target_error == ELOOP) return ELOOP;
        if (source_error != 0) return source_error;
        MediumPath target = b.parts;
        // Traced with FOO alone in the directory: the target foo resolves to FOO, last_exact is
        // false and last_given is foo. Both stats show the same identity, so the target ends in
        // foo again; without this the rename would go from FOO to FOO.
        if (!b.last_exact && target_error == 0 && target_info.identity == source.identity) {
            // FOO -> foo: the target matched the source only without case; rename to the new spelling.
            target.back() = b.last_given;
        }
        // On a host whose names are one file whatever their case (Windows),
        // the new spelling finds the source itself: that is the same change
        // of case, not an entry in the way.
        EntryInfo existing;
        // Identity alone would not do: two hard links a.txt and b.txt share one, and renaming one
        // onto the other must still give EEXIST. The names have to agree without case as well.
        if (m.stat(target, Links::refuse, existing) == 0 &&
            !(existing.identity == source.identity && !target.empty() && !a.parts.empty() &&
              same_ascii_nocase(target.back(), a.parts.back())))
            return EEXIST;
        return m.rename(a.parts, target);
    }

    Errno make_directory(const std::string& path) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        if (r.parts.empty()) return EEXIST;  // the root
        return medium(r.drive).make_directory(r.parts);
    }

    Errno remove_directory(const std::string& path) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        if (r.parts.empty()) return EACCES;  // a root cannot go
        Medium& m = medium(r.drive);
        EntryInfo info;
        if (Errno e = m.stat(r.parts, Links::refuse, info)) return e;
        if (info.kind != EntryKind::directory) return ENOTDIR;
        // Both lists carry the medium's spelling, so a request for sub is caught when the current
        // directory is SUB. The comparison uses the current directory of the drive named, which
        // need not be the current drive.
        if (r.parts == state_[r.drive].cwd) return EACCES;  // DOS keeps the current directory
        return m.remove_directory(r.parts);
    }

    Errno get_file_times(const std::string& path, FileTimes& out) override {
        EntryInfo info;
        if (Errno e = stat_path(path, info)) return e;
        out = info.times;
        return 0;
    }

    Errno set_file_times(const std::string& path, const FileTimes& times) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        return medium(r.drive).set_times(r.parts, times);
    }

    // --- drives and directories ---
    int current_drive() override { return current_; }

    Errno select_drive(int drive) override {
        if (!has_drive(drive)) return EINVAL;
        if (medium(drive).enter(state_[drive].cwd) != 0) {
            // The directory went away underneath: DOS falls back to the root.
            if (Errno e = medium(drive).enter({})) return e;
            state_[drive].cwd.clear();
        }
        // Set last, once the medium has accepted a directory, so a failed switch leaves the former
        // drive current.
        current_ = drive;
        return 0;
    }

    Errno get_current_directory(int drive, std::string& out) override {
        if (!has_drive(drive)) return EINVAL;
        std::string s = drive_name(drive);
        s += ":\\";
        for (std::size_t i = 0; i < state_[drive].cwd.size(); ++i) {
            if (i > 0) s += '\\';
            s += state_[drive].cwd[i];
        }
        out = s;
        return 0;
    }

    Errno change_directory(const std::string& path) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        EntryInfo info;
        if (Errno e = medium(r.drive).stat(r.parts, Links::follow, info)) return e;
        if (info.kind == EntryKind::link) return ELOOP;
        if (info.kind != EntryKind::directory) return ENOTDIR;
        // The medium is entered just for the current drive. For another drive the directory is
        // stored, and select_drive enters it when that drive is chosen. A failed enter leaves the
        // stored directory as it was.
        if (r.drive == current_) {
            if (Errno e = medium(r.drive).enter(r.parts)) return e;
        }
        state_[r.drive].cwd = r.parts;
        return 0;
    }

    Errno disk_free(int drive, DiskGeometry& out) override {
        if (!has_drive(drive)) return EINVAL;
        const DriveConfig& d = cfg_.drives[drive];
        host::DiskSpace space;
        const Errno space_error = medium(drive).disk_space(space);
        const bool have_space = space_error == 0;
        // Configured values can replace a medium's missing answer when both the free bytes and the
        // cluster size are given. Past this line space is read only if it was filled in or the
        // setting does not override it.
        if (!have_space && (!d.free_bytes || !d.cluster_bytes)) return space_error;
        std::uint64_t block = have_space ? space.block_bytes : 512;
        std::uint64_t cluster = d.cluster_bytes ? *d.cluster_bytes : block;
        // A zero here would be a divisor below. The upper limit on the next line keeps the cluster
        // within 32 bits and leaves room for at least one cluster.
        if (cluster == 0) cluster = 512;
        if (cluster > UINT32_MAX) cluster = UINT32_MAX;
        std::uint64_t free = d.free_bytes ? *d.free_bytes : space.free_blocks * block;
        std::uint64_t total = have_space ? space.total_blocks * block : free;
        // A configured free size may exceed the medium's real total; raising the total keeps free
        // from being larger than the whole disk.
        if (total < free) total = free;
        // A cluster of 4096 bytes becomes 8 sectors of 512. One of 1000 bytes is no multiple of
        // 512 and becomes a single sector of 1000, so sectors times bytes still gives the cluster
        // size.
        std::uint32_t bps = cluster % 512 == 0 ? 512 : static_cast<std::uint32_t>(cluster);
        std::uint32_t spc = static_cast<std::uint32_t>(cluster / bps);
        // A big disk reports just under 4 GiB instead of wrapping to a small number.
        std::uint64_t max_clusters = UINT32_MAX / cluster;
        // With 4096-byte clusters max_clusters is 1048575, which makes 4294963200 bytes. Ten GiB
        // free would be 2621440 clusters and is cut to that limit, so a caller multiplying the
        // parts in 32 bits gets no overflow.
        out.available_clusters = static_cast<std::uint32_t>(std::min(free / cluster, max_clusters));
        out.total_clusters = static_cast<std::uint32_t>(std::min(total / cluster, max_clusters));
        out.sectors_per_cluster = spc;
        out.bytes_per_sector = bps;
        return 0;
    }

    unsigned drive_type(int drive) override {
        if (!has_drive(drive)) return drive_no_root;
        return cfg_.drives[drive].type;
    }

    // --- volume labels ---
    Errno find_volume_label(int drive, std::string& out) override {
        if (!has_drive(drive)) return EINVAL;
        return medium(drive).read_label(out);  // afresh every time: disks change
    }

    Errno rename_volume_label(int drive, const std::string& label) override {
        if (!has_drive(drive)) return EINVAL;
        std::string old;
        // The old text is not used; the read has to succeed, so that a drive whose label cannot be
        // read returns that error and nothing is written.
        if (Errno e = medium(drive).read_label(old)) return e;
        return medium(drive).write_label(label);
    }

    Errno create_volume_label(const std::string& label) override {
        return medium(current_).write_label(label);
    }

    // --- changer ---
    std::size_t medium_count(int drive) override {
        // Zero also covers a drive that has a medium but no changer. DiskChanger relies on this to
        // tell a real drive, where a person swaps the disk, from a changer.
        if (!has_drive(drive) || !cfg_.drives[drive].changer) return 0;
        return cfg_.drives[drive].media.size();
    }

    std::size_t current_medium(int drive) override {
        // Zero is a valid index too, so it does not tell that the drive is missing; medium_count
        // has to be asked first.
        if (!has_drive(drive)) return 0;
        return state_[drive].medium;
    }

    std::string medium_source(int drive) override {
        if (!has_drive(drive) || cfg_.drives[drive].media.empty()) return {};
        return cfg_.drives[drive].media[state_[drive].medium];
    }

    bool insert_next_medium(int drive) override {
        if (!has_drive(drive) || !cfg_.drives[drive].changer) return false;
        DriveState& s = state_[drive];
        // Three media come round as 0, 1, 2 and then 0 again.
        s.medium = (s.medium + 1) % cfg_.drives[drive].media.size();
        s.cwd.clear();  // a new disk starts at its root
        // Another drive's new medium is entered later by select_drive. The result is dropped
        // because the disk has been changed whether or not its root can be entered.
        if (drive == current_) (void)medium(drive).enter({});
        return true;
    }

    // --- the program's world ---
    std::optional<std::string> environment(const std::string& name) override {
        // The first entry that matches without regard to ASCII case wins when the configuration
        // holds several.
        for (const auto& [k, v] : cfg_.environment)
            if (same_ascii_nocase(k, name)) return v;
        return std::nullopt;
    }

    std::string module_file_name() override { return cfg_.program; }

    bool windows_directory(std::string& out) override {
        if (cfg_.windows_directory.empty()) return false;
        out = cfg_.windows_directory;
        return true;
    }

    bool system_directory(std::string& out) override {
        if (cfg_.system_directory.empty()) return false;
        out = cfg_.system_directory;
        return true;
    }

    std::string profile_string(const std::string& section, const std::string& key,
                               const std::string& fallback, std::size_t size) override {
        if (cfg_.profile.empty()) return cut(fallback, size);
        return lookup(cfg_.profile, section, key, fallback, size);
    }

    std::string private_profile_string(const std::string& section, const std::string& key,
                                       const std::string& fallback, std::size_t size,
                                       const std::string& file) override {
        std::string path = file;
        // A bare app.ini with the Windows directory C:\WINDOWS becomes C:\WINDOWS\app.ini. A name
        // with a separator or a colon is used as given, and so is a bare one when no Windows
        // directory is configured; resolve then takes it from the current directory.
        if (file.find_first_of("\\/:") == std::string::npos && !cfg_.windows_directory.empty()) {
            path = cfg_.windows_directory;
            if (path.back() != '\\' && path.back() != '/') path += '\\';
            path += file;
        }
        return lookup(path, section, key, fallback, size);
    }

    std::uint32_t free_memory() override {
        if (cfg_.memory_free) return *cfg_.memory_free;
        // More than 4 GiB is reported as the largest 32-bit value; a plain cast would wrap to a
        // small number.
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(host::available_memory(), UINT32_MAX));
    }

    Errno host_path(const std::string& path, std::string& out) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        return medium(r.drive).host_path(r.parts, out);
    }

    Errno prepare_for_writing() override {
        for (const std::string& directory : cfg_.made_before_writing) {
            // Stops at the first failure; directories made before it stay.
            if (Errno e = host::make_directories(directory)) return e;
        }
        return 0;
    }

    std::string windows_runner() override { return cfg_.runner; }
    std::uint32_t end_grace_seconds() override { return cfg_.end_grace_seconds; }

    Errno open_host_parent(const std::string& path, host::Directory& out,
                           std::string& name) override {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        return medium(r.drive).open_host_parent(r.parts, out, name);
    }

private:
    struct DriveState {
        std::size_t medium = 0;
        MediumPath cwd;
    };

    bool has_drive(int drive) const {
        return drive >= 0 && drive < drive_count && cfg_.drives[drive].present;
    }

    // Checks nothing: the drive must be in range and its index must lie within media_[drive]. A
    // drive number handed in by a caller therefore goes through has_drive or resolve first.
    Medium& medium(int drive) { return *media_[drive][state_[drive].medium]; }

    // The drive whose root holds the host working directory, with the rest as
    // its current directory; else the program's drive; else the first one.
    void choose_start_drive() {
        current_ = -1;
        std::string here;  // roots are canonical too
        // Without a canonical working directory the loop below is skipped and the choice falls to
        // the program's drive.
        if (host::canonical_path(".", here) != 0) here.clear();
        std::size_t best = 0;
        for (int d = 0; d < drive_count && !here.empty(); ++d) {
            if (!cfg_.drives[d].present) continue;
            const std::string& r = medium(d).host_root();
            if (r.empty()) continue;
            if (here == r || below_root(here, r)) {
                // Roots may nest, and the longest one wins. With C at /srv and D at /srv/disk, the
                // working directory /srv/disk/games lies below both and starts on D. Of two equal
                // roots the earlier drive stays.
                if (current_ < 0 || r.size() > best) {
                    current_ = d;
                    best = r.size();
                }
            }
        }
        if (current_ >= 0) {
            // In that example best is 9 and the rest is /games, which leaves the single name
            // games. Leading and doubled separators are skipped, so no empty name gets into the
            // current directory.
            std::string rest = here.substr(best);
            MediumPath parts;
            std::size_t i = 0;
            while (i < rest.size()) {
                while (i < rest.size() && host::is_path_separator(rest[i])) ++i;
                std::size_t j = i;
                while (j < rest.size() && !host::is_path_separator(rest[j])) ++j;
                if (j > i) parts.push_back(rest.substr(i, j - i));
                i = j;
            }
            state_[current_].cwd = parts;
            return;
        }
        const std::string& p = cfg_.program;
        if (p.size() >= 2 && p[1] == ':') {
            // The program path may begin with something that is no drive letter; has_drive turns
            // down a negative index as well as an absent drive.
            const int d = drive_index(p[0]);
            if (has_drive(d)) {
                current_ = d;
                return;
            }
        }
        for (int d = 0; d < drive_count; ++d)
            if (cfg_.drives[d].present) {
                current_ = d;
                return;
            }
        current_ = 0;
    }

    // Fails with ENOENT for an empty path, one holding a NUL, or a drive that is not there. A name
    // missing on the medium is no error here, since the caller may be about to create it; the
    // later medium call reports it where it matters. On failure r is left untouched.
    Errno resolve(const std::string& path, Resolved& r) {
        if (path.empty() || path.find('\0') != std::string::npos) return ENOENT;
        std::size_t i = 0;
        int drive = current_;
        if (path.size() >= 2 && path[1] == ':') {
            drive = drive_index(path[0]);
            if (drive < 0) return ENOENT;
            i = 2;
        }
        if (!has_drive(drive)) return ENOENT;
        MediumPath parts;
        if (i < path.size() && is_separator(path[i])) {
            ++i;
        } else {
            // C:FILE starts from the current directory of C, C:\FILE from its root.
            parts = state_[drive].cwd;
        }
        std::string last_given;
        // Dots are worked out on the text alone, before the medium is asked. From the current
        // directory GAMES, the path ..\SRC\.\main.c gives SRC and main.c, and in SRC\.. the name
        // SRC is dropped without a check that it exists.
        while (i < path.size()) {
            std::size_t j = i;
            while (j < path.size() && !is_separator(path[j])) ++j;
            std::string name = path.substr(i, j - i);
            i = j + 1;
            if (name.empty() || name == ".") continue;
            if (name == "..") {
                if (!parts.empty()) parts.pop_back();  // never above the root
                continue;
            }
            parts.push_back(name);
        }
        // Copied before the loop below overwrites the names with the medium's spelling;
        // rename_file needs the given spelling to change the case of a name.
        if (!parts.empty()) last_given = parts.back();
        // Map each name onto the medium, FAT style; below a missing name keep the spelling.
        Medium& m = medium(drive);
        MediumPath matched;
        bool exists = true;
        r.last_exact = true;
        // The names are rewritten in place, while matched collects the parents already found,
        // which match_name needs to know where to look.
        for (auto& name : parts) {
            if (exists) {
                std::string found;
                bool exact = true;
                if (m.match_name(matched, name, found, exact)) {
                    name = found;
                    r.last_exact = exact;
                } else {
                    exists = false;
                    // Cleared so that an inexact match of a parent directory does not pass for one
                    // of the final name.
                    r.last_exact = true;
                }
            } else {
                r.last_exact = true;
            }
            matched.push_back(name);
        }
        r.drive = drive;
        r.parts = std::move(parts);
        r.last_given = last_given;
        return 0;
    }

    // ELOOP when a directory on the way to the final name is a link.
    Errno links_in_way(const Resolved& r) {
        // A root or a name directly below it has no directory in between that could be a link.
        if (r.parts.size() < 2) return 0;
        MediumPath directory(r.parts.begin(), r.parts.end() - 1);
        EntryInfo info;
        // Other errors count as no link: rename_file asks this before it returns EXDEV, and a
        // missing directory must not change that answer.
        return medium(r.drive).stat(directory, Links::refuse, info) == ELOOP ? ELOOP : 0;
    }

    Errno stat_path(const std::string& path, EntryInfo& info) {
        Resolved r;
        if (Errno e = resolve(path, r)) return e;
        return medium(r.drive).stat(r.parts, Links::follow, info);
    }

    static std::string cut(const std::string& s, std::size_t size) {
        // The size includes the closing NUL of the caller's buffer, so 4 cuts VGA16 to VGA and 1
        // leaves nothing. Zero is handled apart because size - 1 would wrap round.
        if (size == 0) return {};
        return s.size() > size - 1 ? s.substr(0, size - 1) : s;
    }

    std::string lookup(const std::string& dos_path, const std::string& section, const std::string& key,
                       const std::string& fallback, std::size_t size) {
        std::unique_ptr<File> f;
        // Opened as binary, so carriage returns stay in the text and ini_lookup trims them. Each
        // failure on this path ends in the fallback, cut to the same size as a found value.
        if (open_file(dos_path, OpenMode::read, false, f) != 0) return cut(fallback, size);
        // A profile is a regular file, read no further than its size.
        OpenFileFacts facts;
        if (f->facts(facts) != 0 || !facts.regular) return cut(fallback, size);
        std::string text;
        char buf[4096];
        while (text.size() < facts.size) {
            std::size_t got = 0;
            Errno e = f->read(buf, sizeof buf, got);
            // Bytes that came with an error or a short read are kept, and the search runs over
            // what was read so far.
            text.append(buf, got);
            if (e != 0 || got < sizeof buf) break;
        }
        (void)f->close();
        std::string value;
        if (!ini_lookup(text, section, key, value)) return cut(fallback, size);
        return cut(value, size);
    }

    MachineConfig cfg_;
    std::array<std::vector<std::unique_ptr<Medium>>, drive_count> media_;
    std::array<DriveState, drive_count> state_;
    int current_ = 0;
};

}  // namespace

// Goes through the text once, line by line, and returns the first match. A section that appears
// twice is searched in both places, because in_section is set anew at each header; keys above the
// first header are not found. The value is left alone when the result is false.
bool ini_lookup(const std::string& text, const std::string& section, const std::string& key,
                std::string& value) {
    if (key.empty()) return false;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    auto trim = [&](std::string s) {
        std::size_t b = 0, e = s.size();
        while (b < e && blank(s[b])) ++b;
        while (e > b && blank(s[e - 1])) --e;
        return s.substr(b, e - b);
    };
    std::string want_section = trim(section);
    std::string want_key = trim(key);
    bool in_section = false;
    std::size_t pos = 0;
    // The last line may lack a line feed: lf is then the text's size and pos ends one past it,
    // which stops the loop. Text that does end in a line feed gives one more empty line, which is
    // skipped.
    while (pos <= text.size()) {
        std::size_t lf = text.find('\n', pos);
        if (lf == std::string::npos) lf = text.size();
        std::string line = trim(text.substr(pos, lf - pos));
        pos = lf + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            std::size_t close = line.find(']');
            // For "[ Ports ]" the bracket is at 8, so seven characters are taken and trimmed to
            // Ports. Without a closing bracket the rest of the line is the name.
            std::string name = trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            in_section = same_ascii_nocase(name, want_section);
            continue;
        }
        if (!in_section) continue;
        // The first equals sign divides the line, so a=b=c has the key a and the value b=c.
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (!same_ascii_nocase(trim(line.substr(0, eq)), want_key)) continue;
        std::string v = trim(line.substr(eq + 1));
        // One matching pair of quotes is taken off after trimming, so blanks inside the quotes
        // survive. A lone quote or two different ones stay part of the value.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        value = v;
        return true;
    }
    return false;
}

namespace {

// The first machine of the chain of forwards that is also a T.
template <typename T>
T* behind_forwards(Machine& m) {
    // Begins with m itself, so a machine that is not wrapped is found at once. The result points
    // at an existing machine and passes no ownership.
    Machine* at = &m;
    for (;;) {
        if (auto* found = dynamic_cast<T*>(at)) return found;
        auto* forwarding = dynamic_cast<ForwardingMachine*>(at);
        if (forwarding == nullptr) return nullptr;
        at = &forwarding->inner();
    }
}

}  // namespace

// Null when the chain holds no changer; DiskChanger then treats the drive as a real one.
MediaChanger* media_changer(Machine& m) { return behind_forwards<MediaChanger>(m); }

std::string file_name_form(const std::string& label) {
    // The label MY DISK 01 splits after eight characters, the trailing blank goes, and the result
    // is MY DISK.01. Eight characters or fewer get no dot.
    std::string name = label.substr(0, std::min<std::size_t>(8, label.size()));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (label.size() <= 8) return name;
    return name + "." + label.substr(8);
}

Errno DosMachine::read_volume_label(int drive, std::string& out) {
    std::string label;
    if (Errno e = find_volume_label(drive, label)) return e;
    out = file_name_form(label);
    return 0;
}

DosMachine* dos_machine(Machine& m) { return behind_forwards<DosMachine>(m); }

// What a medium's host path holds: a disk image when it names a file (the
// machine file has checked it), else a directory.
std::unique_ptr<Medium> open_host_medium(const std::string& host_path) {
    host::EntryInfo info;
    // A path whose stat fails is opened as a directory too; no error is raised at this point.
    if (host::stat_path(host_path, info) == 0 && info.kind == host::EntryKind::file)
        return make_image_medium(host_path);
    return make_directory_medium(host_path);
}

std::unique_ptr<DosMachine> make_dos_machine(MachineConfig config) {
    return make_dos_machine(std::move(config), open_host_medium);
}

std::unique_ptr<DosMachine> make_dos_machine(MachineConfig config, const MediumOpener& open_medium) {
    // The opener is called in the constructor and not stored, so it need not outlive this call.
    return std::make_unique<MediaDosMachine>(std::move(config), open_medium);
}

}  // namespace zrk::platform::dos
