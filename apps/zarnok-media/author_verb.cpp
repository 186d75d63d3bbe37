// zarnok-media author: the command line of the verb; the work is in author/.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "author/author_set.hpp"
#include "command_line.hpp"
#include "media_tool.hpp"

namespace zrk::media {

namespace {

// Turns the words of the verb's command line into AuthorOptions and hands them to
// author::author_set, whose return value becomes the result of the verb. run_author first binds
// its local variables to a VerbLine, then parses, then checks source, output and disk format in
// that order. The first check that fails ends the run through usage_error, so author_set gets only
// options that passed them all.
constexpr const char* verb = "author";

// VerbLine takes this as a plain function pointer, so it can have no parameters. The three %s take
// the three program_name arguments, and a literal percent sign in the text would have to be
// doubled. The default format named here has to agree with the one in run_author.
void print_help() {
    std::printf(
        "Usage: %s author SOURCE -o OUT [--disk FORMAT] [--images] [--manifest FILE]\n"
        "Writes the distribution disks of the product in the directory SOURCE into\n"
        "OUT: disk1, disk2, .. (directories labelled 'ZRKINST n' in .windows-label),\n"
        "or with --images disk1.img, .. (FAT12 floppy images, by mtools when it is\n"
        "on PATH, else by a writer of its own) or disk1.iso for a CD (by xorriso or\n"
        "genisoimage). Disk 1 holds WINDOWS.STP, WINDOWS.PRD (with the space\n"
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
        "  -h, --help          show this help and exit\n"
        "      --version       show the version and exit\n"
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
    std::vector<std::string> sources;
    // An optional keeps "not given" apart from "given but empty"; the check of output below
    // refuses both.
    std::optional<std::string> output, disk, manifest;
    author::AuthorOptions options;
    VerbLine command(verb, print_help);
    // The VerbLine keeps references to the variables bound here and fills them during parse, so
    // they must outlive that call.
    command.operands(sources);
    command.option("-o,--output", "OUT", output);
    command.option("--disk", "FORMAT", disk);
    command.option("--manifest", "FILE", manifest);
    command.flag("--images", options.images);
    command.flag("-q,--quiet", options.quiet);
    // The test is whether a code is present, not its value: after --help the code is 0 and the
    // verb must still stop.
    if (const auto done = command.parse(args)) return *done;
    if (sources.empty()) return usage_error(verb, "no source directory given");
    if (sources.size() > 1) return usage_error(verb, "one source directory at a time");
    if (!output || output->empty()) return usage_error(verb, "no output directory given (-o OUT)");
    // The default goes through the same lookup as a format the user typed, and the text is kept
    // for the error message.
    const std::string format_text = disk.value_or("1.44M");
    const auto format = author::disk_format(format_text);
    if (!format)
        return usage_error(verb, "unknown disk format '" + format_text + "' (" +
                                     author::disk_format_names + " of at least 65536)");
    options.source = sources[0];
    options.output = *output;
    // An empty path stands for no manifest given, so --manifest with an empty value means the same
    // as leaving it out.
    options.manifest = manifest.value_or("");
    options.format = *format;
    return author::author_set(options);
}

}  // namespace zrk::media
