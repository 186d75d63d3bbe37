// Reading the source directory: regular files only (a link or a device is
// refused, not followed), DOS names, no clash with the files the bootstrap
// itself reads or stages, and the manifest's words checked against the files.
#include "author/source_tree.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "author/stored_names.hpp"

namespace zrk::media::author {

namespace fs = std::filesystem;

namespace {

// Turns a flat host directory and its manifest into the lists of files that go into the map and
// files that stay loose. read_source_tree loads the manifest first, then collects the directory
// under upper-case names, and only then applies the manifest's words, since these may name any
// file. The sorted map between the two passes makes the result independent of the order in which
// the host lists its files. The first problem ends the work with one message, and the tree may by
// then be partly filled.
constexpr std::uintmax_t manifest_limit = 1 << 20;
// The copy engine counts in 32 bits.
constexpr std::uintmax_t largest_file = 0xFFFFFFFFu;

// Written by author on disk 1, or staged by the bootstrap under these names.
const char* const written_names[] = {"WINDOWS.STP", "WINDOWS.PRD", "ZRKINST.MAP"};
const char* const staged_names[] = {"WINDOWS.PRD", "BOOT.MAP", "ZRKINST.MAP"};

bool is_one_of(const std::string& upper_name, const char* const* names, std::size_t count) {
    // Compares contents exactly, since one side is a std::string, so the caller must pass the name
    // in upper case.
    return std::find(names, names + count, upper_name) != names + count;
}

bool read_manifest(const fs::path& path, bool must_exist, Manifest& manifest, std::string& error) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) {
        // An optional manifest that is absent is no error: the Manifest keeps the values it came
        // with.
        if (!must_exist) return true;
        error = "cannot open the manifest " + path.string() + ": No such file or directory";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = "the manifest " + path.string() + " is not a plain file";
        return false;
    }
    // Checked before the whole file is read into memory. If the size cannot be found, file_size
    // returns the largest possible value, so that case ends here as well.
    if (fs::file_size(path, ec) > manifest_limit) {
        error = "the manifest " + path.string() + " is larger than 1 MB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator are needed; without them this would declare
    // a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read the manifest " + path.string();
        return false;
    }
    std::string why;
    if (!parse_manifest(text, manifest, why)) {
        error = path.string() + ":" + why;
        return false;
    }
    return true;
}

}  // namespace

// Appends to `tree` without clearing it, so the caller should pass a fresh one and ignore its
// contents after false.
bool read_source_tree(const std::string& source, const std::string& manifest_path,
                      SourceTree& tree, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        error = "the source " + source + " is not a directory";
        return false;
    }
    const fs::path own_manifest = fs::path(source) / manifest_file_name;
    const fs::path manifest = manifest_path.empty() ? own_manifest : fs::path(manifest_path);
    // A manifest named by the caller must exist, while the one in the source directory may be
    // absent.
    if (!read_manifest(manifest, !manifest_path.empty(), tree.manifest, error)) return false;
    const Manifest& m = tree.manifest;

    std::map<std::string, ProductFile> by_name;
    fs::directory_iterator it(source, ec);
    if (ec) {
        error = "cannot read the source " + source + ": " + ec.message();
        return false;
    }
    for (const fs::directory_entry& e : it) {
        const std::string name = e.path().filename().string();
        // Skipped even when another manifest is in use, so the source's own one never becomes a
        // product file.
        if (name == manifest_file_name) continue;
        // Looks at the entry itself, not at what a link points to. A link to a directory therefore
        // fails the plain file test below rather than this one.
        const fs::file_status status = e.symlink_status(ec);
        if (fs::is_directory(status)) {
            error = "the source holds the directory " + name +
                    ": the staging copies into one directory, so the source must be flat";
            return false;
        }
        if (!fs::is_regular_file(status)) {
            error = "the source holds " + name + ", which is not a plain file (a link or a device)";
            return false;
        }
        const std::string problem = name_problem(name);
        if (!problem.empty()) {
            error = "cannot put " + name + " on a disk: " + problem;
            return false;
        }
        ProductFile f;
        f.host_path = e.path().string();
        // The upper-case name is the key from here on, and the manifest's names are looked up by
        // it.
        f.name = upper(name);
        f.size = e.file_size(ec);
        if (ec || f.size > largest_file) {
            error = ec ? "cannot read the size of " + name : name + " is 4 GB or larger";
            return false;
        }
        if (is_one_of(f.name, written_names, std::size(written_names))) {
            error = "the source holds " + name + ", a file that author writes itself";
            return false;
        }
        // Possible where the host distinguishes case: Setup.exe and SETUP.EXE would become one
        // name on a disk.
        if (!by_name.emplace(f.name, f).second) {
            error = "the source holds two files named " + f.name + " (DOS names ignore case)";
            return false;
        }
        // The staged name keeps the source's spelling.
        by_name[f.name].target = name == f.name ? "%" : name;
    }

    // Catches a misspelt name, which would otherwise have no effect at all. The stored line number
    // lets the message point at the place in the manifest.
    for (const auto& [name, line] : m.named) {
        if (by_name.count(name) == 0) {
            error = manifest.string() + ":" + std::to_string(line) + ": names " + name +
                    ", which the source does not hold";
            return false;
        }
    }
    if (by_name.count(m.installer) == 0) {
        error = "the source holds no installer " + m.installer +
                (m.installer == default_installer ? " (name another with 'installer' in " +
                                                        std::string(manifest_file_name) + ")"
                                                  : "");
        return false;
    }
    if (m.loose.count(m.installer) != 0) {
        error = "the installer " + m.installer + " cannot be loose: the staging must copy it";
        return false;
    }

    // Separate from by_name because targets can make different sources collide. If A.TXT has the
    // target b.txt and B.TXT keeps its name, both come to B.TXT and the second one is refused.
    std::map<std::string, std::string> staged;  // upper-case staged name -> source
    for (auto& [name, f] : by_name) {
        // Both permissions hold unless the manifest takes them away: `plain` forbids compression
        // and `whole` forbids splitting.
        f.may_compress = m.plain.count(name) == 0;
        f.may_split = m.whole.count(name) == 0;
        if (auto d = m.start_disk.find(name); d != m.start_disk.end()) f.start_disk = d->second;
        if (auto t = m.targets.find(name); t != m.targets.end()) f.target = t->second == name ? "%" : t->second;
        f.installer = name == m.installer;
        if (f.installer) {
            if (f.target != "%" && upper(f.target) != default_installer) {
                error = "the installer " + name + " is staged as " + default_installer +
                        ", not as " + f.target;
                return false;
            }
            // The installer is staged under the default name whatever it is called in the source.
            // % is used when the two names are already the same.
            f.target = name == default_installer ? "%" : default_installer;
            // Zero means that the manifest chose no disk; the installer then goes to disk 1, but
            // an explicit choice stands.
            if (f.start_disk == 0) f.start_disk = 1;
        }
        // Loose files leave before the checks on staged names, because they get no map line and so
        // cannot clash there.
        if (m.loose.count(name) != 0) {
            tree.loose.push_back(f);
            continue;
        }
        // % stands for the source's own name, so it is resolved first; otherwise two files marked
        // % would seem to clash.
        const std::string staged_as = upper(f.target == "%" ? name : f.target);
        if (is_one_of(staged_as, staged_names, std::size(staged_names))) {
            error = name + " would be staged as " + staged_as + ", a name the bootstrap uses itself";
            return false;
        }
        if (!staged.emplace(staged_as, name).second) {
            error = name + " and " + staged[staged_as] + " would both be staged as " + staged_as;
            return false;
        }
        tree.files.push_back(f);
    }
    return true;
}

}  // namespace zrk::media::author
