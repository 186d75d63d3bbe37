// zarnok-media extract: every file of a disk set's map into a directory,
// found, joined and expanded by the same map scan and copy engine as the
// installer's staging, with no pauses, no prompts and nothing started.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "copy/copy_file.hpp"
#include "copy/disk.hpp"
#include "media/media_names.hpp"
#include "disk_set.hpp"
#include "media_tool.hpp"
#include "system/fs.hpp"
#include "system/text.hpp"

namespace zrk::media {

namespace {

constexpr const char* verb = "extract";

void print_help() {
    std::printf(
        "Usage: %s extract DISK... [-d DIR] [--all]\n"
        "Extracts every file that the map (ZRKINST.MAP) of a set of distribution\n"
        "disks lists into DIR under its target name: pieces on consecutive disks\n"
        "are joined and compressed files expanded, by the copy engine of the\n"
        "installer's staging, which checks each disk by its label. Each DISK is a\n"
        "directory holding one disk, labelled 'ZRKINST n' in its .windows-label\n"
        "file; give them in any order. A single DISK without a label is taken as a\n"
        "CD or network copy that holds every disk's files. Nothing is started.\n"
        "\n"
        "  -d, --directory DIR   write into DIR, made when missing (default: the\n"
        "                        current directory); existing files are replaced\n"
        "  --all                 also extract the product file WINDOWS.PRD (from\n"
        "                        disk 1) and the map itself as ZRKINST.MAP, the two\n"
        "                        files the staging copies besides the map's entries\n"
        "                        (it names the map BOOT.MAP)\n"
        "  --help                show this help and exit\n"
        "\n"
        "As the staging does, it leaves out map entries whose source begins with %%,\n"
        "the map's own entry and entries without a target name ('%s list' shows\n"
        "them as skipped), and refuses an entry whose name would reach outside DIR\n"
        "or the disk (a drive, a root, '..'); nothing is written for it.\n"
        "\n"
        "Output: a line 'extract NAME (HOW)' before each file, HOW being copy,\n"
        "decompress, join or join+decompress; one line on standard error for each\n"
        "file that fails, which is not left half-written (a file it would replace\n"
        "stays as it was); then 'N files extracted, M failed'. A failed file does\n"
        "not stop the others.\n"
        "\n"
        "Exit status: 0 when every file was extracted, 1 when one failed or the map\n"
        "cannot be read, 2 for a wrong command line.\n",
        program_name, program_name);
}

// The prompt of the extract: puts the wanted disk in when one of the given
// directories carries its label, else stops the copy.
void insert_wanted_disk(void* context, std::string&, const char*, std::uint32_t disk_number,
                        const char*, std::uint16_t& stop, std::uint16_t) {
    DiskSet& set = *static_cast<DiskSet*>(context);
    if (set.insert(disk_number)) {
        stop = 0;
        return;
    }
    set.missing_disk = disk_number;
    stop = 1;
}

std::string missing_disk_text(std::uint32_t disk) {
    return "disk " + std::to_string(disk) + " (labelled '" + disk_label(label_text, disk) +
           "') is not among the given disks";
}

// Makes the directories between the output root and the file.
Status make_parents(const std::string& target_path) {
    const std::string root = output_root;
    for (std::size_t at = target_path.find('\\', root.size()); at != std::string::npos;
         at = target_path.find('\\', at + 1)) {
        if (Status s = ensure_directory(target_path.substr(0, at)); s != Status::ok) return s;
    }
    return Status::ok;
}

// A name beside the target that nothing else uses: the copy goes there first
// and takes the target's name only when it is complete.
bool scratch_path(const std::string& target_path, std::string& out) {
    const PathPieces pieces = split_path(target_path);
    for (unsigned n = 0; n < 1000; ++n) {
        const std::string path = make_path(pieces.rooted, pieces.relative, "~ZRK" + std::to_string(n), "TMP");
        bool exists = true;
        if (path_exists(path, exists) != Status::ok) return false;
        if (!exists) {
            out = path;
            return true;
        }
    }
    return false;
}

struct Extraction {
    DiskSet& set;
    std::string directory;  // the host directory, for messages
    std::size_t extracted = 0;
    std::size_t failed = 0;

    bool fail_file(const std::string& name, const std::string& why) {
        ++failed;
        fail(verb, name + ": " + why);
        return false;
    }

    // One file through the copy engine, as the staging copies it.
    bool copy(const std::string& name, const std::string& source_path,
              const std::string& target_path, bool compressed, std::uint32_t disk_number) {
        if (Status s = make_parents(target_path); s != Status::ok) {
            return fail_file(name, "cannot make its directory in " + directory + " (" +
                                       status_name(s) + ")");
        }
        std::string scratch;
        if (!scratch_path(target_path, scratch)) {
            return fail_file(name, "cannot find a free temporary name in " + directory);
        }

        CopyRequest request;
        request.source_path = source_path;
        request.target_path = scratch;
        request.compressed = compressed ? 1 : 0;
        request.disk_number = disk_number;
        request.piece_count = 1;
        request.label_text = label_text;
        request.product_name = product_name;
        request.prompt = insert_wanted_disk;
        request.context = &set;
        set.missing_disk = 0;
        const Status status = copy_file(request);
        if (status != Status::ok) {
            (void)zrk::delete_file(scratch);
            std::string why;
            switch (status) {
            case Status::stopped:
                why = missing_disk_text(set.missing_disk);
                break;
            case Status::not_found:
                why = "cannot open " + dos_file_name(stored_path(request.source_path, compressed)) +
                      " on the disk that should hold it";
                break;
            case Status::cannot_read:
                why = compressed ? "cannot read it: a read error, or its compressed data are damaged"
                                 : "cannot read it: a read error";
                break;
            case Status::cannot_write:
                why = "cannot write it into " + directory + " (is the disk full?)";
                break;
            case Status::no_memory:
                why = "not enough memory";
                break;
            default:
                why = std::string("the copy failed (") + status_name(status) + ")";
                break;
            }
            return fail_file(name, why);
        }

        // Replaces an older file of that name only now that the new one is whole.
        bool exists = false;
        if (path_exists(target_path, exists) == Status::ok && exists) {
            (void)platform::machine().set_read_only(target_path, false);
        }
        if (Status s = move_file(scratch, target_path, 0, 0, nullptr, nullptr, nullptr);
            s != Status::ok) {
            (void)zrk::delete_file(scratch);
            return fail_file(name, "cannot write it into " + directory + " (" + status_name(s) + ")");
        }
        ++extracted;
        return true;
    }

    void announce(const std::string& name, const char* how) {
        std::printf("extract %s (%s)\n", name.c_str(), how);
        std::fflush(stdout);
    }

    // A map entry: its disk, the name it lies under, then the copy.
    void entry(const MapLine& line) {
        if (!set.insert(line.disk)) {
            fail_file(line.target, missing_disk_text(line.disk));
            return;
        }
        Stored stored = Stored::none;
        std::string found;
        if (Status s = find_stored(line.source_path, stored, found); s != Status::ok) {
            fail_file(line.target, "cannot look for " + line.source + " in " + set.current_directory() +
                                       " (" + status_name(s) + ")");
            return;
        }
        if (stored == Stored::none) {
            const auto names = stored_names(line.source_path);
            fail_file(line.target, "not on disk " + std::to_string(line.disk) +
                                       " under any of its names (" + dos_file_name(names[0].path) +
                                       ", " + dos_file_name(names[1].path) + ", " +
                                       dos_file_name(names[2].path) + ", " +
                                       dos_file_name(names[3].path) + ")");
            return;
        }
        static const char* const hows[] = {"", "copy", "join", "decompress", "join+decompress"};
        announce(line.target, hows[static_cast<int>(stored)]);
        (void)copy(line.target, line.source_path, line.target_path, is_compressed(stored), line.disk);
    }
};

}  // namespace

int run_extract(const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0] == "--help") {
        print_help();
        return exit_ok;
    }
    std::vector<std::string> disks;
    std::string directory = ".";
    bool have_directory = false;
    bool all = false;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_done || a.empty() || a[0] != '-' || a == "-") {
            disks.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "-d" || a == "--directory") {
            if (i + 1 >= args.size()) return usage_error(verb, a + " needs a directory");
            directory = args[++i];
            have_directory = true;
        } else if (a.rfind("--directory=", 0) == 0) {
            directory = a.substr(12);
            have_directory = true;
        } else if (a == "--all") {
            all = true;
        } else {
            return usage_error(verb, "unknown option " + a);
        }
    }
    if (disks.empty()) return usage_error(verb, "no disk directory given");
    if (have_directory && directory.empty()) return usage_error(verb, "empty directory name");

    std::string error;
    if (!check_disk_directories(disks, error)) return fail(verb, error);
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) return fail(verb, "cannot make the directory " + directory + ": " + ec.message());
    if (!fs::is_directory(directory, ec)) return fail(verb, directory + " is not a directory");
    const std::string host_directory = fs::canonical(directory, ec).string();
    if (ec) return fail(verb, "cannot open the directory " + directory + ": " + ec.message());
    for (const std::string& d : disks) {
        if (same_file(d, host_directory)) {
            return fail(verb, "the output directory " + directory + " is the disk " + d);
        }
    }

    DiskSet set;
    if (!set.open(disks, host_directory, error)) return fail(verb, error);
    std::vector<std::string> lines;
    if (!set.read_map(lines, error)) return fail(verb, error);

    Extraction work{set, directory};
    if (all) {
        // What the staging copies before the map's entries: the product file
        // from disk 1, and the map from the disk it was found on.
        std::string product = product_file_name;
        std::string extension = product_file_extension;
        upcase_text(product);
        upcase_text(extension);
        const std::string product_name = product + "." + extension;
        work.announce(product_name, "copy");
        (void)work.copy(product_name, make_path(disk_root, "", product, extension),
                        make_path(output_root, "", product, extension), false, 1);

        std::string map_extension = media_map_extension;
        upcase_text(map_extension);
        const std::string map_name = std::string(media_map_name) + "." + map_extension;
        set.insert_map_disk();
        work.announce(map_name, "copy");
        (void)work.copy(map_name, make_path(disk_root, "", media_map_name, map_extension),
                        make_path(output_root, "", media_map_name, map_extension), false, 0);
    }

    std::uint32_t disk = 1;
    for (const std::string& text : lines) {
        const MapLine line = take_map_line(text, disk);
        if (line.kind == MapLine::Kind::refused) {
            work.fail_file(line.target.empty() ? line.source : line.target, "refused: " + line.refusal);
        } else if (line.kind == MapLine::Kind::file) {
            work.entry(line);
        }
    }

    std::printf("%zu file%s extracted, %zu failed\n", work.extracted,
                work.extracted == 1 ? "" : "s", work.failed);
    return work.failed == 0 ? exit_ok : exit_failed;
}

}  // namespace zrk::media
