// Images through the tools of the field: mformat lays out the floppy with
// the label, mcopy puts the files on it (times kept), xorriso or genisoimage
// writes the CD. The tools' own messages go to standard error. Without
// mtools our own FAT12 writer makes the floppies.
#include "author/images.hpp"

#include "author/fat12_image.hpp"

#ifdef _WIN32
#include <process.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// Turns one disk's directory into one image file by running outside programs. make_image is the
// centre: it lists the directory's files, then either hands the whole directory to an ISO writer,
// or has mformat create a labelled floppy and mcopy fill it, in that order. Programs are looked up
// by find_on_path and started by run_program, whose zero result is the only success. Nothing is
// cached, so each call searches PATH again.
extern char** environ;
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zrk::media::author {

namespace fs = std::filesystem;

namespace {

constexpr const char* label_file = ".windows-label";

// A directory that cannot be opened gives an empty list through the error code, not an exception.
std::vector<std::string> files_of(const std::string& directory) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(directory, ec)) {
        if (e.path().filename() == label_file) continue;
        files.push_back(e.path().string());
    }
    // Directory iteration has no fixed order; sorting gives mcopy the same order on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// Gives the bare name, not the path, because make_image compares it with "xorriso" to choose the
// options.
std::string iso_writer() {
    for (const char* p : {"xorriso", "genisoimage", "mkisofs"}) {
        if (!find_on_path(p).empty()) return p;
    }
    return {};
}

}  // namespace

#ifdef _WIN32
constexpr char path_separator = ';';
constexpr const char* program_suffix = ".exe";
#else
constexpr char path_separator = ':';
constexpr const char* program_suffix = "";
#endif

std::string find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    std::size_t at = 0;
    // An empty PATH element means the current directory, also at the end: with "/bin:" the second
    // round starts at 5, equal to the size, and looks in ".".
    while (at <= dirs.size() && !dirs.empty()) {
        std::size_t end = dirs.find(path_separator, at);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(at, end - at);
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / (program + program_suffix);
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
        at = end + 1;
    }
    return {};
}

// The first word is the program, so the list must not be empty.
int run_program(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    // exec wants writable char pointers; they point into this copy, which must stay unchanged
    // until the child is started.
    std::vector<std::string> copy = words;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
#ifdef _WIN32
    const intptr_t code = ::_spawnvp(_P_WAIT, argv[0], argv.data());
    return code < 0 ? -1 : static_cast<int>(code);
#else
    pid_t child = 0;
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A signal may interrupt the wait, so EINTR waits again.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child killed by a signal has no exit code and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

bool image_tools_present(const DiskFormat& format, std::string& error) {
    if (format.cd) {
        if (!iso_writer().empty()) return true;
        error = "an ISO image needs xorriso or genisoimage on PATH (Debian package xorriso or "
                "genisoimage)";
        return false;
    }
    if (!format.floppy()) {
        error = "--images writes the floppy formats and cd, not a disk of " + format.name + " bytes";
        return false;
    }
    return true;  // mtools when it is there, else our own writer
}

bool mtools_present() { return !find_on_path("mformat").empty() && !find_on_path("mcopy").empty(); }

std::string image_name(const DiskFormat& format, unsigned disk) {
    return "disk" + std::to_string(disk) + (format.cd ? ".iso" : ".img");
}

bool make_image(const DiskFormat& format, const std::string& directory, const std::string& label,
                const std::string& image, std::string& error) {
    const std::vector<std::string> files = files_of(directory);
    if (format.cd) {
        const std::string tool = iso_writer();
        std::vector<std::string> words = {tool};
        // xorriso takes mkisofs options only after "-as mkisofs"; the other two take them
        // directly.
        if (tool == "xorriso") words.insert(words.end(), {"-as", "mkisofs"});
        // The whole directory goes in, so -m must keep the label file out of the CD.
        words.insert(words.end(), {"-quiet", "-V", label, "-m", label_file, "-o", image, directory});
        if (run_program(words) != 0) {
            error = "cannot write the image " + image + " with " + tool;
            return false;
        }
        return true;
    }
    if (!mtools_present()) return write_fat12_image(format, directory, label, image, error);
    if (run_program({"mformat", "-C", "-f", std::to_string(format.mformat_kilobytes), "-v", label,
                     "-i", image, "::"}) != 0) {
        error = "mformat cannot make the image " + image;
        return false;
    }
    // Without files, "::" would be mcopy's only operand and be read as a source, so an empty
    // floppy is finished here.
    if (files.empty()) return true;
    std::vector<std::string> words = {"mcopy", "-m", "-i", image};
    words.insert(words.end(), files.begin(), files.end());
    // mcopy takes its last word as the target, here the root of the image.
    words.push_back("::");
    if (run_program(words) != 0) {
        error = "mcopy cannot put the files of " + directory + " onto " + image;
        return false;
    }
    return true;
}

}  // namespace zrk::media::author
