// zarnok-media verify: reads a disk set as the staging would and reports
// each problem; the check itself is in author/set_check.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "author/set_check.hpp"
#include "command_line.hpp"
#include "disk_operands.hpp"
#include "media_tool.hpp"

namespace zrk::media {

namespace {

// Turns the operands into a list of disks, makes a scratch directory, lets author::check_set read
// the set with it, and reports what came back. Problems go to standard error one by one and the
// summary to standard output; the exit status depends only on whether the list of problems is
// empty. The scratch directory is removed on every return from run_verify once it has been made.
constexpr const char* verb = "verify";

void print_help() {
    std::printf(
        "Usage: %s verify DISK...\n"
        "Reads a set of distribution disks as the installer's staging reads it and\n"
        "reports every problem: a disk without its label 'ZRKINST n' or with a wrong\n"
        "one, no WINDOWS.PRD or no valid size field in it, no ZRKINST.MAP on disk 1,\n"
        "a map entry whose disk is missing or which lies under none of its names, a\n"
        "missing piece, compressed data that do not expand, and a file whose size\n"
        "or CRC-32 differs from what the map of '%s author' records. Each DISK\n"
        "is a directory holding one disk (give them in any order), or a directory\n"
        "whose subdirectories are the disks (such as the OUT of author); a single\n"
        "DISK without a label is taken as a CD or network copy of the whole set.\n"
        "\n"
        "  -q, --quiet    no line per file, only the problems\n"
        "  -h, --help     show this help and exit\n"
        "      --version  show the version and exit\n"
        "\n"
        "Example:\n"
        "  %s verify set/disk1 set/disk2 set/disk3\n"
        "\n"
        "Output: 'verify NAME' for each map entry read, each problem on standard\n"
        "error, then a summary line.\n"
        "Exit status: 0 when the set is sound, 1 when there is a problem, 2 for a\n"
        "wrong command line.\n",
        program_name, program_name, program_name);
}

// Owns the scratch directory and removes it with all its contents. An empty path means that none
// was made. The error code form of remove_all is used so that a failed removal does not throw out
// of the destructor.
struct Scratch {
    std::string path;
    ~Scratch() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

int run_verify(const std::vector<std::string>& args) {
    std::vector<std::string> operands;
    bool quiet = false;
    VerbLine command(verb, print_help);
    command.operands(operands);
    command.flag("-q,--quiet", quiet);
    // A value from parse is an exit status to return at once; without one the operands and quiet
    // are filled in and the work goes on.
    if (const auto done = command.parse(args)) return *done;
    if (operands.empty()) return usage_error(verb, "no disk given");
    std::vector<std::string> disks;
    std::string error;
    if (!disks_of_operands(operands, disks, error)) return fail(verb, error);

    namespace fs = std::filesystem;
    Scratch scratch;
    std::random_device random;
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    for (int attempt = 0; attempt < 100 && scratch.path.empty(); ++attempt) {
        const fs::path candidate = temp / ("zarnok-verify-" + std::to_string(random()));
        // create_directory returns true only when it made the directory itself. A name already in
        // use is therefore passed over for another random one, and Scratch never removes a
        // directory that was there before.
        if (fs::create_directory(candidate, ec)) scratch.path = candidate.string();
    }
    if (scratch.path.empty()) return fail(verb, "cannot make a scratch directory in " + temp.string());

    const author::SetReport report = author::check_set(disks, scratch.path, !quiet);
    // fail is used here for its line alone; its return value is dropped so that the remaining
    // problems are printed too.
    for (const std::string& p : report.problems) fail(verb, p);
    if (report.problems.empty()) {
        // The count is of the disks found, not of the operands: one directory holding three disks
        // gives 'from 3 disks', and a single disk drops the s.
        std::printf("%zu files read back from %zu disk%s: the set is sound\n", report.entries,
                    disks.size(), disks.size() == 1 ? "" : "s");
        return exit_ok;
    }
    std::printf("%zu problem%s in the set (%zu files read back)\n", report.problems.size(),
                report.problems.size() == 1 ? "" : "s", report.entries);
    return exit_failed;
}

}  // namespace zrk::media
