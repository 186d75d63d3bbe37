// zarnok-media extract and test: every file of a disk set's map (or the
// named ones) into a directory, or to nowhere for test, found, joined and
// expanded by the same map scan and copy engine as the installer's staging,
// with no pauses, no prompts and nothing started.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "command_line.hpp"
#include "copy/copy_file.hpp"
#include "copy/disk.hpp"
#include "devices.hpp"
#include "disk_operands.hpp"
#include "media/media_names.hpp"
#include "disk_set.hpp"
#include "media_tool.hpp"
#include "output_file.hpp"
#include "platform/ascii.hpp"
#include "platform/host_files.hpp"
#include "system/fs.hpp"
#include "system/text.hpp"

namespace zrk::media {

namespace {

void print_extract_help() {
    std::printf(
        "Usage: %s extract DISK... [-d DIR] [--all] [-L] [-f] [-q] [-- NAME...]\n"
        "Extracts every file that the map (ZRKINST.MAP) of a set of distribution\n"
        "disks lists, or the NAMEd ones, into DIR under its target name: pieces on\n"
        "consecutive disks are joined and compressed files expanded, by the copy\n"
        "engine of the installer's staging, which checks each disk by its label.\n"
        "Each DISK is a directory holding one disk, labelled 'ZRKINST n' in its\n"
        ".windows-label file, a disk image (a FAT floppy image labelled so, or an\n"
        "ISO 9660 CD image), or a directory whose labelled subdirectories and disk\n"
        "images are the disks; give them in any order. A single DISK without a\n"
        "label (a directory or a FAT image), or a CD image, is taken as a copy\n"
        "that holds every disk's files.\n"
        "Several disks must each carry a label of the set, and no directory or\n"
        "label may come twice.\n"
        "Nothing is started.\n"
        "\n"
        "  -d, --directory DIR   write into DIR, made when missing (default: the\n"
        "                        current directory)\n"
        "  --all                 also extract the product file WINDOWS.PRD (from\n"
        "                        disk 1) and the map itself as ZRKINST.MAP, the two\n"
        "                        files the staging copies besides the map's entries\n"
        "                        (it names the map BOOT.MAP)\n"
        "  -L, --lowercase       write the names in lower case\n"
        "  -f, --force           replace files that exist in DIR\n"
        "  -q, --quiet           only the lines of failures\n"
        "  -- NAME...            only the files of these names (the target name or\n"
        "                        the map's source name; * and ? match any text and\n"
        "                        any one character; case does not matter)\n"
        "  -h, --help            show this help and exit\n"
        "      --version         show the version and exit\n"
        "\n"
        "As the staging does, it leaves out map entries whose source begins with %%,\n"
        "the map's own entry and entries without a target name ('%s list' shows\n"
        "them as skipped), and refuses an entry whose name would reach outside DIR\n"
        "or the disk (a drive, a root, '..'), carries control characters or empty\n"
        "names, or is longer than the host allows; nothing is written for it.\n"
        "\n"
        "Output: a line 'extract NAME (HOW)' before each file, HOW being copy,\n"
        "decompress, join or join+decompress; one line on standard error for each\n"
        "file that fails, which is not left half-written (a file it would replace\n"
        "stays as it was); then 'N files extracted, M failed'. A failed file does\n"
        "not stop the others. As with gzip, a file that exists in DIR is not\n"
        "replaced without -f (that file fails); names match as the installer\n"
        "matches them, without regard to case.\n"
        "\n"
        "Exit status: 0 when every file was extracted, 1 when one failed, a NAME is\n"
        "in no entry or the map cannot be read, 2 for a wrong command line.\n",
        program_name, program_name);
}

void print_test_help() {
    std::printf(
        "Usage: %s test DISK... [--all] [-q] [-- NAME...]\n"
        "Expands every file that the map (ZRKINST.MAP) of a set of distribution\n"
        "disks lists, or the NAMEd ones, to nowhere, as extract would extract it:\n"
        "each disk checked by its label, pieces joined, compressed files expanded.\n"
        "Nothing is written. DISK and NAME are as for extract.\n"
        "\n"
        "  --all         also the product file WINDOWS.PRD and the map itself\n"
        "  -q, --quiet   only the lines of failures\n"
        "  -h, --help    show this help and exit\n"
        "      --version show the version and exit\n"
        "\n"
        "Output: a line 'test NAME (HOW)' before each file (HOW as for extract),\n"
        "one line on standard error for each file that fails, then 'N files\n"
        "tested, M failed'.\n"
        "\n"
        "Exit status: 0 when every file is sound, 1 when one failed, a NAME is in no\n"
        "entry or the map cannot be read, 2 for a wrong command line.\n",
        program_name);
}

// The prompt of the extract: puts the wanted disk in when one of the given
// directories carries its label, else stops the copy.
// What the copy engine's callbacks of one file are given.
struct CopyContext {
    DiskSet& set;
    Progress& progress;
    std::uint64_t done = 0;
};

void insert_wanted_disk(void* context, std::string&, const char*, std::uint32_t disk_number,
                        const char*, std::uint16_t& stop, std::uint16_t) {
    DiskSet& set = static_cast<CopyContext*>(context)->set;
    if (set.insert(disk_number)) {
        stop = 0;
        return;
    }
    set.missing_disk = disk_number;
    stop = 1;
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

// Whether a NAME operand picks a file: its target name or its source name,
// with * and ?, without regard to case.
bool picks(const std::string& pattern, const std::string& target, const std::string& source) {
    return wildcard_match_nocase(pattern, target) || wildcard_match_nocase(pattern, source);
}

std::string lower_case(std::string text) {
    for (char& c : text) c = platform::ascii_lower(c);
    return text;
}

struct Settings {
    bool test = false;
    bool all = false;
    bool lower = false;
    bool force = false;
    bool quiet = false;
    std::vector<std::string> names;
};

struct Extraction {
    DiskSet& set;
    const char* verb;
    const Settings& settings;
    std::string directory;  // the host directory, for messages
    std::size_t done = 0;
    std::size_t failed = 0;
    std::vector<bool> name_used = std::vector<bool>(settings.names.size(), false);

    bool fail_file(const std::string& name, const std::string& why) {
        ++failed;
        fail(verb, name + ": " + why);
        return false;
    }

    // Whether the file is wanted: all of them when no NAME is given.
    bool wanted(const std::string& target, const std::string& source) {
        if (settings.names.empty()) return true;
        bool any = false;
        for (std::size_t i = 0; i < settings.names.size(); ++i) {
            if (picks(settings.names[i], target, source)) {
                name_used[i] = true;
                any = true;
            }
        }
        return any;
    }

    // The target's name below the output directory, as it is written.
    std::string written_name(const std::string& target_path) const {
        const std::string name = target_path.substr(std::string(output_root).size());
        return settings.lower ? lower_case(name) : name;
    }

    // Why the output directory took no file, asked of the host: its rights or
    // a read-only file system, else most likely a full disk.
    std::string why_not_written() const {
        if (platform::Errno e = platform::machine().check_access(output_root, true)) return errno_text(e);
        return "the disk may be full";
    }

    // Why the copy engine failed, in the user's words.
    std::string copy_failure(Status status, const std::string& source_path, bool compressed) const {
        switch (status) {
        case Status::stopped:
            return set.missing_disk_text(set.missing_disk);
        case Status::not_found: {
            const std::string stored = stored_path(source_path, compressed);
            const std::string link = platform::link_in_path(stored);
            if (!link.empty())
                return "cannot open " + dos_file_name(stored) + ": " +
                       link.substr(link.find_first_of("\\") + 1) +
                       " on the disk is a symbolic link, which is never followed";
            return "cannot open " + dos_file_name(stored) + " on the disk that should hold it";
        }
        case Status::cannot_read:
            return compressed ? "cannot read it: a read error, or its compressed data are damaged"
                              : "cannot read it: a read error";
        case Status::cannot_write:
            return "cannot write it into " + directory + ": " + why_not_written();
        case Status::no_memory:
            return "not enough memory";
        default:
            return std::string("the copy failed (") + status_name(status) + ")";
        }
    }

    // A symbolic link on the way to the target: a directory link would lead
    // out of the output directory, so it is never followed; a link in the
    // file's own place is a file of that name (replaced, not written
    // through, with -f). Each name is matched as the machine matches it.
    bool refuse_links(const std::string& name, const std::string& target_path, bool& link_in_place) {
        link_in_place = false;
        const std::size_t root = std::string(output_root).size();
        std::string root_host;
        if (platform::machine().host_path(output_root, root_host) != 0) return false;
        for (std::size_t end = target_path.find('\\', root);; end = target_path.find('\\', end + 1)) {
            const std::string prefix = target_path.substr(0, end);
            std::string host;
            if (platform::machine().host_path(prefix, host) != 0) return false;
            std::error_code ec;
            if (std::filesystem::is_symlink(std::filesystem::symlink_status(host, ec)) && !ec) {
                if (end == std::string::npos) {
                    link_in_place = true;
                    return false;
                }
                // As the host spells it, below the output directory.
                std::string shown = host.substr(std::min(host.size(), root_host.size()));
                while (!shown.empty() && shown[0] == '/') shown.erase(0, 1);
                for (char& c : shown) c = c == '/' ? '\\' : c;
                fail_file(name, shown + " in " + directory + " is a symbolic link; extract writes nothing through links");
                return true;
            }
            if (end == std::string::npos) return false;
        }
    }

    // A file of that name in the output that may not be replaced: without -f,
    // or when it is the source itself.
    bool refuse_existing(const std::string& name, const std::string& target_path,
                         const std::string& source_path) {
        bool link_in_place = false;
        if (refuse_links(name, target_path, link_in_place)) return true;
        platform::FileIdentity there;
        if (platform::file_identity(platform::machine(), target_path, there) != 0) {
            if (!link_in_place || settings.force) return false;
            fail_file(name, "a file of that name exists in " + directory + " (" +
                                base_name(written_name(target_path)) + ", a symbolic link); give -f to replace it");
            return true;
        }
        platform::FileIdentity source;
        if (platform::file_identity(platform::machine(), source_path, source) == 0 &&
            platform::same_file(there, source)) {
            fail_file(name, "its target in " + directory + " is its own source on the disk");
            return true;
        }
        // An image given as a disk is an input too, whatever case names it.
        for (const std::string& medium : set.media()) {
            if (same_file(there.host_path, medium)) {
                fail_file(name, "its target in " + directory + " is the disk " + medium);
                return true;
            }
        }
        if (settings.force) return false;
        fail_file(name, "a file of that name exists in " + directory +
                            " (" + base_name(there.host_path) + "); give -f to overwrite it");
        return true;
    }

    // One file through the copy engine, as the staging copies it: into a
    // temporary name beside the target, which takes the target's name only
    // when it is whole; for test, into NUL.
    bool copy(const std::string& name, const std::string& source_path, const std::string& target_path,
              bool compressed, std::uint32_t disk_number) {
        std::string scratch = null_device;
        if (!settings.test) {
            if (refuse_existing(name, target_path, source_path)) return false;
            if (Status s = make_parents(target_path); s != Status::ok) {
                return fail_file(name, "cannot make its directory in " + directory + ": " +
                                           (s == Status::cannot_write ? why_not_written() : status_name(s)));
            }
            if (!scratch_beside(target_path, scratch)) {
                return fail_file(name, "cannot find a free temporary name in " + directory);
            }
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
        // The engine reports the bytes it wrote since its last report.
        request.progress = [](void* context, std::uint32_t bytes) {
            auto& c = *static_cast<CopyContext*>(context);
            c.done += bytes;
            c.progress.update(c.done);
        };
        Progress progress = Progress::of_unknown_size(std::string(verb) + "ing " + name, settings.quiet);
        CopyContext context{set, progress};
        request.context = &context;
        set.missing_disk = 0;
        const Status status = copy_file(request);
        progress.finish();
        if (status != Status::ok) {
            (void)zrk::delete_file(scratch);
            return fail_file(name, copy_failure(status, source_path, compressed));
        }
        if (settings.test) {
            ++done;
            return true;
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
        ++done;
        return true;
    }

    void announce(const std::string& name, const char* how) {
        if (settings.quiet) return;
        std::printf("%s %s (%s)\n", verb, printable(name).c_str(), how);
        std::fflush(stdout);
    }

    // One of the two files --all adds, from the disk `disk` (0: the one in the drive).
    void extra(const std::string& base, const std::string& extension, std::uint32_t disk) {
        const std::string target_path = make_path(output_root, "", base, extension);
        const std::string name = written_name(target_path);
        if (!wanted(base + "." + extension, base + "." + extension)) return;
        announce(name, "copy");
        (void)copy(name, make_path(disk_root, "", base, extension), std::string(output_root) + name,
                   false, disk);
    }

    // A map entry: its disk, the name it lies under, then the copy.
    void entry(const MapLine& line) {
        if (!wanted(line.target, line.source)) return;
        const std::string name = written_name(line.target_path);
        if (!set.insert(line.disk)) {
            fail_file(name, set.missing_disk_text(line.disk));
            return;
        }
        Stored stored = Stored::none;
        std::string found;
        if (Status s = find_stored(line.source_path, stored, found); s != Status::ok) {
            fail_file(name, "cannot look for " + line.source + " in " + set.current_directory() +
                                " (" + status_name(s) + ")");
            return;
        }
        if (stored == Stored::none) {
            const auto names = stored_names(line.source_path);
            fail_file(name, "not on disk " + std::to_string(line.disk) +
                                " under any of its names (" + dos_file_name(names[0].path) + ", " +
                                dos_file_name(names[1].path) + ", " + dos_file_name(names[2].path) +
                                ", " + dos_file_name(names[3].path) + ")");
            return;
        }
        static const char* const hows[] = {"", "copy", "join", "decompress", "join+decompress"};
        announce(name, hows[static_cast<int>(stored)]);
        const std::string target_path =
            settings.lower ? std::string(output_root) + name : line.target_path;
        (void)copy(name, line.source_path, target_path, is_compressed(stored), line.disk);
    }

    // NAMEs that picked no file; true when there was one.
    bool report_unused_names() {
        bool any = false;
        for (std::size_t i = 0; i < settings.names.size(); ++i) {
            if (name_used[i]) continue;
            fail(verb, settings.names[i] + ": no such file in the map");
            any = true;
        }
        return any;
    }
};

// The output directory of extract, made when missing; false after the error line.
bool prepare_directory(const std::string& directory, const std::vector<std::string>& disks,
                       std::string& host_directory) {
    namespace fs = std::filesystem;
    std::string why;
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) {
        why = "cannot make the directory " + directory + ": " + ec.message();
    } else if (!fs::is_directory(directory, ec)) {
        why = directory + " is not a directory";
    } else {
        host_directory = fs::canonical(directory, ec).string();
        if (ec) why = "cannot open the directory " + directory + ": " + ec.message();
    }
    for (const std::string& d : disks) {
        if (why.empty() && same_file(d, host_directory)) {
            why = "the output directory " + directory + " is the disk " + d;
        }
    }
    if (why.empty()) return true;
    fail("extract", why);
    return false;
}

// extract and test: the same walk over the map, into DIR or into NUL.
int run_disk_set_verb(const std::vector<std::string>& args, Settings& settings) {
    const char* const verb = settings.test ? "test" : "extract";
    std::vector<std::string> operands;
    std::optional<std::string> directory;
    VerbLine command(verb, settings.test ? print_test_help : print_extract_help);
    command.flag("--all", settings.all);
    command.flag("-q,--quiet", settings.quiet);
    if (!settings.test) {
        command.option("-d,--directory", "DIR", directory);
        command.flag("-L,--lowercase", settings.lower);
        command.flag("-f,--force", settings.force);
    }
    command.operands(operands);
    command.names_after_separator(settings.names);
    if (const auto done = command.parse(args)) return *done;
    if (operands.empty()) return usage_error(verb, "no disk directory given");
    if (directory && directory->empty()) return usage_error(verb, "empty directory name");

    std::vector<std::string> disks;
    std::string error;
    if (!disks_of_operands(operands, disks, error)) return fail(verb, error);
    const std::string shown_directory = directory.value_or(".");
    std::string host_directory;
    if (!settings.test && !prepare_directory(shown_directory, disks, host_directory)) return exit_failed;

    DiskSet set;
    if (!set.open(disks, host_directory, error)) return fail(verb, error);
    std::vector<std::string> lines;
    if (!set.read_map(lines, error)) return fail(verb, error);

    Extraction work{set, verb, settings, shown_directory};
    if (settings.all) {
        // What the staging copies before the map's entries: the product file
        // from disk 1, and the map from the disk it was found on.
        std::string product = product_file_name;
        std::string extension = product_file_extension;
        upcase_text(product);
        upcase_text(extension);
        work.extra(product, extension, 1);
        std::string map_extension = media_map_extension;
        upcase_text(map_extension);
        set.insert_map_disk();
        work.extra(media_map_name, map_extension, 0);
    }

    std::uint32_t disk = 1;
    for (const std::string& text : lines) {
        const MapLine line = take_map_line(text, disk);
        if (line.kind == MapLine::Kind::refused) {
            const std::string& name = line.target.empty() ? line.source : line.target;
            if (work.wanted(line.target, line.source)) work.fail_file(name, "refused: " + line.refusal);
        } else if (line.kind == MapLine::Kind::file) {
            work.entry(line);
        }
    }
    const bool unused = work.report_unused_names();

    if (!settings.quiet) {
        std::printf("%zu file%s %s, %zu failed\n", work.done, work.done == 1 ? "" : "s",
                    settings.test ? "tested" : "extracted", work.failed);
    }
    return work.failed == 0 && !unused ? exit_ok : exit_failed;
}

}  // namespace

int run_extract(const std::vector<std::string>& args) {
    Settings settings;
    return run_disk_set_verb(args, settings);
}

int run_test(const std::vector<std::string>& args) {
    Settings settings;
    settings.test = true;
    return run_disk_set_verb(args, settings);
}

}  // namespace zrk::media
