// A DOS machine on a fresh temporary directory for tests (see drive_tree.hpp).
#include "support/drive_tree.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "bootstrap/staged_files.hpp"
#include "platform/ascii.hpp"

namespace fs = std::filesystem;

namespace zrk::test {

namespace {

// Two characters are enough, so a bare "C:" counts, and so does "C:NAME" without a backslash.
bool is_dos_path(const std::string& p) {
    return p.size() >= 2 && p[1] == ':' && platform::is_ascii_letter(p[0]);
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// A new directory of our own below the temporary directory ($TMPDIR, or
// what the host names), as mkdtemp makes one: the name is new, so nothing
// else's is used.
std::string make_temporary_root() {
    // Without a usable temporary directory the tree goes below the current one.
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = fs::current_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int tries = 0; tries < 100; ++tries) {
        const fs::path p = base / ("zrk-drives-" + std::to_string(random() % 1000000000000ull));
        // create_directory returns false for a name that is already there, so a collision leads to
        // another random name and never to sharing a directory.
        if (fs::create_directory(p, ec)) {
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
            // Links in the path are resolved here because host() recognises the tree's own paths
            // by comparing their beginning with root_.
            return fs::canonical(p).string();
        }
    }
    throw std::runtime_error("DriveTree: cannot make a temporary directory in " + base.string());
}

// Makes every directory below `p` writable and searchable so that it can go.
void open_up(const fs::path& p) {
    // Removing an entry needs write permission on the directory that holds it, so a test that took
    // permissions away would otherwise leave its tree behind. The top goes first, and each
    // directory is opened up before the increment steps into it.
    std::error_code ec;
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Setting permissions follows a link, so a link to a directory is passed over: its target
        // may lie outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

}  // namespace

// If the current directory cannot be read, saved_cwd_ stays empty and the destructor does not try
// to go back.
DriveTree::DriveTree() : root_(make_temporary_root()) {
    std::error_code ec;
    saved_cwd_ = fs::current_path(ec).string();
}

DriveTree::~DriveTree() {
    // A staging lock left on one of the tree's files goes with the tree (on
    // Windows a file still open cannot leave its directory).
    if (machine_) boot::staged_files().unlock();
    // The scoped installation was made from *machine_, so it has to end before the machine is
    // destroyed.
    installed_.reset();
    machine_.reset();
    std::error_code ec;
    // Leaves the tree before deleting it, in case the test or the machine moved the process's
    // current directory inside.
    if (!saved_cwd_.empty()) fs::current_path(saved_cwd_, ec);
    open_up(root_);
    fs::remove_all(root_, ec);
}

// Declaring a letter again replaces its whole record, including any free space or cluster size set
// before. The record is stored first because medium() reads it to choose the directory name: media
// 0 stands for a plain drive, whose directory is the bare letter.
DriveTree& DriveTree::drive(char letter, const std::string& type) {
    letter = platform::ascii_upper(letter);
    drives_[letter] = Drive{type, 0, {}, {}};
    fs::create_directories(medium(letter));
    return *this;
}

DriveTree& DriveTree::changer(char letter, int media, const std::string& type) {
    letter = platform::ascii_upper(letter);
    // At least one medium, since a count of 0 would turn the entry into a plain drive. With 3
    // media, letter D gets the directories D1, D2 and D3.
    if (media < 1) media = 1;
    drives_[letter] = Drive{type, media, {}, {}};
    for (int i = 1; i <= media; ++i) fs::create_directories(medium(letter, i));
    return *this;
}

// The drive must have been declared already: at() throws std::out_of_range for an unknown letter.
// The same holds for cluster().
DriveTree& DriveTree::free_space(char letter, std::uint64_t bytes) {
    drives_.at(platform::ascii_upper(letter)).free = bytes;
    return *this;
}

DriveTree& DriveTree::cluster(char letter, std::uint32_t bytes) {
    drives_.at(platform::ascii_upper(letter)).cluster = bytes;
    return *this;
}

// Entries are appended, not merged: a name given twice is written as two lines, in the order of
// the calls.
DriveTree& DriveTree::env(const std::string& name, const std::string& value) {
    env_.emplace_back(name, value);
    return *this;
}

DriveTree& DriveTree::windows(const std::string& directory, const std::string& system,
                              const std::string& profile) {
    windows_dir_ = directory;
    system_dir_ = system;
    profile_ = profile;
    return *this;
}

DriveTree& DriveTree::runner(const std::string& command) {
    runner_ = command;
    return *this;
}

DriveTree& DriveTree::program(const std::string& dos_path) {
    program_ = dos_path;
    return *this;
}

DriveTree& DriveTree::memory(std::uint32_t bytes) {
    memory_ = bytes;
    return *this;
}

// Pieces add up over several calls, and each is closed with a newline so that the next one starts
// on its own line.
DriveTree& DriveTree::extra(const std::string& machine_text) {
    extra_ += machine_text;
    if (!extra_.empty() && extra_.back() != '\n') extra_ += '\n';
    return *this;
}

// Writes only what was set, so a value left out falls to whatever the machine text's reader does
// without it. The extra text comes last, after every generated section.
std::string DriveTree::machine_text() const {
    std::ostringstream t;
    for (const auto& [letter, d] : drives_) {
        t << "[drive " << letter << "]\n";
        t << "type = " << d.type << "\n";
        if (d.media == 0) {
            t << "path = " << quoted(medium(letter)) << "\n";
        } else {
            // A changer lists its media on one line in the order 1 to n, each path quoted
            // separately.
            t << "media =";
            for (int i = 1; i <= d.media; ++i) t << " " << quoted(medium(letter, i));
            t << "\n";
        }
        if (d.free) t << "free = " << *d.free << "\n";
        if (d.cluster) t << "cluster = " << *d.cluster << "\n";
        t << "\n";
    }
    if (!env_.empty()) {
        t << "[environment]\n";
        for (const auto& [k, v] : env_) t << k << " = " << quoted(v) << "\n";
        t << "\n";
    }
    // Any one of the four values opens the section, so a runner alone is enough.
    if (!windows_dir_.empty() || !system_dir_.empty() || !profile_.empty() || !runner_.empty()) {
        t << "[windows]\n";
        if (!windows_dir_.empty()) t << "directory = " << quoted(windows_dir_) << "\n";
        if (!system_dir_.empty()) t << "system = " << quoted(system_dir_) << "\n";
        if (!profile_.empty()) t << "profile = " << quoted(profile_) << "\n";
        if (!runner_.empty()) t << "runner = " << quoted(runner_) << "\n";
        t << "\n";
    }
    if (!program_.empty()) t << "[program]\npath = " << quoted(program_) << "\n\n";
    if (memory_) t << "[memory]\nfree = " << *memory_ << "\n\n";
    t << extra_;
    return t.str();
}

// Makes the directories, writes the machine text to its file, builds the machine from the same
// text and installs it. A later call builds from the settings as they are then and replaces the
// earlier machine.
platform::dos::DosMachine& DriveTree::build() {
    // The default machine applies only when no drive was declared. Within it, an environment or a
    // Windows directory the test has set is kept: a test that sets any variable gets no TMP from
    // here.
    if (drives_.empty()) {
        drive('A', "cdrom");
        drive('C', "fixed");
        mkdir("C:\\TEMP");
        if (env_.empty()) env("TMP", "C:\\TEMP");
        if (windows_dir_.empty()) windows("C:\\WINDOWS");
    }
    if (!windows_dir_.empty()) {
        std::string dir = windows_dir_;
        // Made only on a declared drive. On a first build host() maps the path by spelling alone,
        // and would create a directory for a letter that has no drive.
        if (drives_.count(platform::ascii_upper(dir[0])) != 0) mkdir(dir);
        // Without a system directory of its own, "C:\\WINDOWS" leads to "C:\\WINDOWS\\SYSTEM".
        // That default is only created on disk; machine_text() does not write it.
        std::string system = system_dir_.empty() ? dir + "\\SYSTEM" : system_dir_;
        if (is_dos_path(system) && drives_.count(platform::ascii_upper(system[0])) != 0) mkdir(system);
    }
    std::string text = machine_text();
    {
        // The inner block closes the stream, so the file is complete on disk before its path is
        // handed on.
        std::ofstream f(machine_file(), std::ios::binary);
        f << text;
    }
    std::string error;
    // Ends the installation of an earlier build before the assignment below destroys the machine
    // it refers to.
    installed_.reset();
    machine_ = platform::dos::machine_from_text(text, root_, machine_file(), error);
    if (!machine_) {
        // The failure puts the whole text into the test report; the throw is needed as well, since
        // there is no machine to return a reference to.
        ADD_FAILURE() << "DriveTree: the machine does not build: " << error << "\n" << text;
        throw std::runtime_error("DriveTree: " + error);
    }
    installed_ = std::make_unique<platform::ScopedMachine>(*machine_);
    return *machine_;
}

platform::dos::DosMachine& DriveTree::machine() {
    if (!machine_) throw std::runtime_error("DriveTree: machine() before build()");
    return *machine_;
}

// The number counts only for a changer: with 'd' and 2, a changer gives D2 below the root and a
// plain drive gives D. An undeclared letter is treated as a plain drive, and the number is not
// checked against the media count.
std::string DriveTree::medium(char letter, int n) const {
    letter = platform::ascii_upper(letter);
    auto it = drives_.find(letter);
    // Spelt as the host spells it (the machine's roots are canonical host paths).
    std::string name(1, letter);
    if (it != drives_.end() && it->second.media > 0) name += std::to_string(n);
    return (fs::path(root_) / name).string();
}

// Translates by spelling alone, for use before a machine exists. It starts after the colon, takes
// either slash and drops empty parts, so "C:\\TEMP\\\\A.TXT" becomes C/TEMP/A.TXT below the root.
// Case is kept as written. The path must begin with a letter and a colon.
std::string DriveTree::plain_host(const std::string& dos_path) const {
    std::string out = medium(dos_path[0]);
    std::size_t i = 2;
    std::string name;
    auto flush = [&] {
        if (!name.empty()) out += "/" + name;
        name.clear();
    };
    for (; i < dos_path.size(); ++i) {
        char c = dos_path[i];
        if (c == '\\' || c == '/')
            flush();
        else
            name += c;
    }
    flush();
    return out;
}

std::string DriveTree::host(const std::string& path) {
    // (On Windows a host path has a drive letter too: the tree's own are host paths.)
    if (!is_dos_path(path) || path.rfind(root_, 0) == 0) return path;
    // Once built, the machine decides which host file a DOS name means, so the result can differ
    // in spelling from plain_host(). A path it refuses fails the test and gives an empty string.
    if (machine_) {
        std::string out;
        if (machine_->host_path(path, out) == 0) return out;
        ADD_FAILURE() << "DriveTree: no host path for " << path;
        return {};
    }
    return plain_host(path);
}

// Accepts DOS and host paths, creates missing parent directories and replaces an existing file.
// Before build() a DOS name lands on disk exactly as spelt.
void DriveTree::write_file(const std::string& path, std::string_view bytes) {
    fs::path p = host(path);
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) ADD_FAILURE() << "DriveTree: cannot write " << p;
}

// A file that cannot be opened gives an empty string, as an empty file does, but also records a
// test failure; the test itself goes on.
std::string DriveTree::read_file(const std::string& path) {
    std::string p = host(path);
    std::ifstream f(p, std::ios::binary);
    if (!f) {
        ADD_FAILURE() << "DriveTree: cannot read " << path << " (" << p << ")";
        return {};
    }
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The link itself is looked at, not its target, so a dangling link counts as existing.
bool DriveTree::exists(const std::string& path) {
    std::error_code ec;
    return fs::symlink_status(host(path), ec).type() != fs::file_type::not_found && !ec;
}

void DriveTree::mkdir(const std::string& path) { fs::create_directories(host(path)); }

// Takes a whole directory tree as well as a file; a path that is not there is no error.
void DriveTree::remove(const std::string& path) {
    std::error_code ec;
    fs::remove_all(host(path), ec);
}

// The label is the first line of a file in the medium's own top directory, so each medium of a
// changer carries its own.
void DriveTree::set_label(const std::string& medium_dir, const std::string& label) {
    std::ofstream f(medium_dir + "/.windows-label", std::ios::binary | std::ios::trunc);
    f << label << "\n";
    if (!f) ADD_FAILURE() << "DriveTree: cannot write the label in " << medium_dir;
}

void DriveTree::set_label(char letter, const std::string& label, int medium_number) {
    set_label(medium(letter, medium_number), label);
}

void DriveTree::clear_label(char letter, int medium_number) {
    std::error_code ec;
    fs::remove(medium(letter, medium_number) + "/.windows-label", ec);
}

// No label file gives nullopt, while a file with an empty first line gives an empty string, so a
// missing label and a blank one stay apart.
std::optional<std::string> DriveTree::label(char letter, int medium_number) const {
    std::ifstream f(medium(letter, medium_number) + "/.windows-label", std::ios::binary);
    if (!f) return std::nullopt;
    std::string line;
    std::getline(f, line);
    return line;
}

}  // namespace zrk::test
