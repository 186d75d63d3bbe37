// zarnok-media author: the command line of the verb; the work is in author/.
#include <cstdio>
#include <string>
#include <vector>

#include "author/author_set.hpp"
#include "media_tool.hpp"

namespace zrk::media {

namespace {

constexpr const char* verb = "author";

void print_help() {
    std::printf(
        "Usage: %s author SOURCE -o OUT [--disk FORMAT] [--images] [--manifest FILE]\n"
        "Writes the distribution disks of the product in the directory SOURCE into\n"
        "OUT: disk1, disk2, .. (directories labelled 'ZRKINST n' in .windows-label),\n"
        "or with --images disk1.img, .. (FAT12 floppy images, by mtools) or\n"
        "disk1.iso for a CD. Disk 1 holds WINDOWS.STP, WINDOWS.PRD (with the space\n"
        "the staged files need) and ZRKINST.MAP, the map of every file and its\n"
        "disk. Each file is stored compressed (_NAME) when that makes it smaller,\n"
        "and split into pieces over the following disks when it fits on no disk\n"
        "whole. The set is read back as the installer's staging reads it before\n"
        "author reports success.\n"
        "\n"
        "  -o, --output OUT    the new set's directory (new, or empty)\n"
        "  --disk FORMAT       1.44M (the default), 1.2M, 720K, 360K, 2.88M, cd, or\n"
        "                      a byte count (a directory disk of that size)\n"
        "  --images            write images instead of directories\n"
        "  --manifest FILE     the manifest (default: SOURCE/zarnok-media.manifest\n"
        "                      when there is one)\n"
        "  -q, --quiet         no list of the disks at the end\n"
        "  --help              show this help and exit\n"
        "\n"
        "The manifest is a text file of lines such as (see zarnok-media(1)):\n"
        "  installer SETUP.EXE     # the file staged as TAVIK.EXE (default TAVIK.EXE)\n"
        "  target README.TXT LIESMICH.TXT\n"
        "  whole SETUP.EXE  plain DATA.CAB  disk HELP.HLP 2  loose USRLDUS.BMP\n"
        "  size 2M  product Zarnok Demo\n"
        "\n"
        "Example:\n"
        "  %s author product/ -o set/ --disk 1.44M --images\n"
        "  %s verify set/disk1.img set/disk2.img\n"
        "\n"
        "Exit status: 0 when the set was written, 1 when it could not be (nothing is\n"
        "left in OUT then), 2 for a wrong command line.\n",
        program_name, program_name, program_name);
}

}  // namespace

int run_author(const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0] == "--help") {
        print_help();
        return exit_ok;
    }
    author::AuthorOptions options;
    std::vector<std::string> sources;
    std::string disk = "1.44M";
    bool options_done = false;
    auto value = [&](std::size_t& i, const std::string& a, const std::string& name,
                     std::string& out) {
        const std::string eq = name + "=";
        if (a.rfind(eq, 0) == 0) {
            out = a.substr(eq.size());
            return true;
        }
        if (i + 1 >= args.size()) return false;
        out = args[++i];
        return true;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_done || a.empty() || a[0] != '-' || a == "-") {
            sources.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "-o" || a == "--output" || a.rfind("--output=", 0) == 0) {
            if (!value(i, a, "--output", options.output)) return usage_error(verb, a + " needs a directory");
        } else if (a == "--disk" || a.rfind("--disk=", 0) == 0) {
            if (!value(i, a, "--disk", disk)) return usage_error(verb, "--disk needs a format");
        } else if (a == "--manifest" || a.rfind("--manifest=", 0) == 0) {
            if (!value(i, a, "--manifest", options.manifest)) return usage_error(verb, "--manifest needs a file");
        } else if (a == "--images") {
            options.images = true;
        } else if (a == "-q" || a == "--quiet") {
            options.quiet = true;
        } else {
            return usage_error(verb, "unknown option " + a);
        }
    }
    if (sources.empty()) return usage_error(verb, "no source directory given");
    if (sources.size() > 1) return usage_error(verb, "one source directory at a time");
    if (options.output.empty()) return usage_error(verb, "no output directory given (-o OUT)");
    const auto format = author::disk_format(disk);
    if (!format)
        return usage_error(verb, "unknown disk format '" + disk + "' (" +
                                     author::disk_format_names + " of at least 65536)");
    options.source = sources[0];
    options.format = *format;
    return author::author_set(options);
}

}  // namespace zrk::media
