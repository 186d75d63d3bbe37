// zarnok-media VERB ...: tools for the distribution media of the Zarnok
// Installer. Each verb lives in its own file and has an entry in the table.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media_tool.hpp"
#include "version_text.hpp"

namespace zrk::media {

// Picks the verb named by the first argument and hands it the rest of the command line. The table
// here ties a verb's name to its function; main searches it and the help prints from it, so an
// entry added here shows up in both. It is built on the first call, and later calls return the
// same object. What a verb's function returns becomes the exit status of the program.
const std::vector<Verb>& verbs() {
    static const std::vector<Verb> table = {
        {"expand", "expand FILE... [-o OUT | -d DIR | -c | -t | -l] [-f]",
         "expand a compressed file; several FILEs are its consecutive parts", run_expand},
        {"compress", "compress FILE... [-o OUT | -c] [-f] [--selector N]",
         "write FILEs in the media's compressed format", run_compress},
        {"list", "list DISK...", "list the map of a disk set and how each file is stored",
         run_list},
        {"extract", "extract DISK... [-d DIR] [--all] [-L] [-f] [-- NAME...]",
         "extract the map's files (or the NAMEd ones) of a disk set into DIR", run_extract},
        {"test", "test DISK... [--all] [-- NAME...]",
         "expand every file of a disk set to nowhere and report", run_test},
        {"author", "author SOURCE -o OUT [--disk FORMAT] [--images] [-q]",
         "write the distribution disks of a product's files", run_author},
        {"verify", "verify DISK... [-q]", "read a disk set as the staging would and report problems",
         run_verify},
    };
    return table;
}

namespace {

void print_usage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: %s VERB [OPTIONS] FILE...\n"
                 "Works with the files of Zarnok Installer distribution media.\n"
                 "\n"
                 "Verbs:\n",
                 program_name);
    // Each verb takes two lines, in table order: the synopsis, then the summary indented further.
    for (const Verb& v : verbs()) std::fprintf(out, "  %s\n      %s\n", v.synopsis, v.summary);
    std::fprintf(out,
                 "\n"
                 "Every verb takes -h/--help and --version. A DISK is a directory holding\n"
                 "one disk, a disk image (FAT floppy or ISO 9660 CD), or a directory whose\n"
                 "subdirectories or disk images are the disks.\n"
                 "\n"
                 "  -h, --help     show this help and exit\n"
                 "      --version  show the version and exit\n"
                 "\n"
                 "'%s VERB --help' tells more about a verb.\n"
                 "Exit status: 0 on success, 1 when the work failed, 2 for a wrong command line.\n",
                 program_name);
}

}  // namespace
}  // namespace zrk::media

int main(int argc, char** argv) {
    using namespace zrk::media;
    if (argc < 2) {
        std::fprintf(stderr, "%s: no verb given (try '%s --help')\n", program_name, program_name);
        return exit_usage;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        print_usage(stdout);
        return exit_ok;
    }
    if (first == "--version") {
        std::printf("%s %s\n", program_name, zrk::version_text);
        return exit_ok;
    }
    for (const Verb& v : verbs()) {
        // The name must match exactly, letter case included: 'List' ends at the unknown verb line.
        if (first != v.name) continue;
        // The machine is installed before the verb runs and only once a name has matched, so the
        // general help, the version and a mistyped verb do not depend on the host drive.
        if (!install_host_machine()) return exit_failed;
        // The verb gets what follows its name: 'zarnok-media list a b' passes {a, b}. With argc 2
        // both pointers are equal and the list is empty.
        return v.run(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "%s: unknown verb '%s' (try '%s --help')\n", program_name, printable(first).c_str(),
                 program_name);
    return exit_usage;
}
