// zarnok-media expand: one compressed file, given whole or as its
// consecutive parts, expanded by the decoder that the installer uses.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "lzw/buffered_file.hpp"
#include "lzw/lzw_decoder.hpp"
#include "media_tool.hpp"
#include "output_file.hpp"
#include "platform/platform.hpp"

namespace zrk::media {

namespace {

constexpr const char* verb = "expand";
// Output between two looks at the progress.
constexpr std::uint32_t output_step = 1u << 20;

void print_help() {
    std::printf(
        "Usage: %s expand FILE... [-o OUT | -d DIR | -c] [-f] [-q]\n"
        "Expands a file stored in the compressed format of the distribution media.\n"
        "Several FILEs are the consecutive parts of one compressed file, in order,\n"
        "as it was split over several disks; a code may run on from one part into\n"
        "the next.\n"
        "\n"
        "  -o, --output OUT      write the expanded file to OUT ('-': standard output)\n"
        "  -d, --directory DIR   write it into DIR under its default name\n"
        "                        (default: the current directory)\n"
        "  -c, --stdout          write it to standard output\n"
        "  -f, --force           replace an existing file\n"
        "  -q, --quiet           no report line and no progress bar\n"
        "  -h, --help            show this help and exit\n"
        "      --version         show the version and exit\n"
        "\n"
        "Without -o the output is named after the first FILE with the underscore of\n"
        "its compressed name taken off: _SETUP.EXE expands to SETUP.EXE. A name of\n"
        "fewer than 8 characters is stored with an underscore put in front, so it\n"
        "comes back whole. A name of 8 characters is stored with its FIRST LETTER\n"
        "REPLACED by the underscore (INSTALLR.EXE lies on the media as _NSTALLR.EXE),\n"
        "so that letter is lost and the default would be NSTALLR.EXE: give the real\n"
        "name with -o INSTALLR.EXE. Parts of a file in pieces carry a piece digit\n"
        "as well (_1RKINST.EXE, _2RKINST.EXE, ... _0RKINST.EXE for ZRKINST.EXE), so\n"
        "name their output with -o too.\n"
        "\n"
        "As with gzip, an existing file is not replaced without -f. The output is\n"
        "never one of the FILEs, whatever name leads to it: names match as the\n"
        "installer matches them, without regard to case, so -o _setup.exe names\n"
        "_SETUP.EXE when that is there, and a default name can name an existing\n"
        "file spelt otherwise. The output is written under a temporary name beside\n"
        "it and takes its name when it is whole: an output that cannot be finished\n"
        "is removed, and a file it would replace stays as it was. A character\n"
        "device (/dev/null) is written in place.\n"
        "\n"
        "Report: 'OUT: N bytes from M compressed part(s)' on standard output (none\n"
        "with -c or -q). Exit status: 0 on success, 1 when the work failed, 2 for a\n"
        "wrong command line.\n",
        program_name);
}

// A clearer line than "damaged" for files that are no compressed file at all.
std::string refusal(const std::string& file, const std::string& dos) {
    std::unique_ptr<platform::File> f;
    std::uint8_t head[3] = {0, 0, 0};
    std::size_t got = 0;
    if (platform::machine().open_file(dos, platform::OpenMode::read, false, f) == 0) {
        (void)f->read(head, sizeof head, got);
    }
    if (got < 3) return file + " is too short to be a compressed file";
    if (head[0] > lzw_largest_selector) {
        return file + " is not a compressed file (its first byte, " + std::to_string(head[0]) +
               ", is no code size)";
    }
    return file + ": the compressed data are damaged";
}

}  // namespace

int run_expand(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    std::optional<std::string> output, directory;
    bool to_stdout = false, force = false, quiet = false;
    VerbLine line(verb, print_help);
    line.option("-o,--output", "OUT", output);
    line.option("-d,--directory", "DIR", directory);
    line.flag("-c,--stdout,--to-stdout", to_stdout);
    line.flag("-f,--force", force);
    line.flag("-q,--quiet", quiet);
    line.operands(files);
    if (const auto done = line.parse(args)) return *done;

    if (files.empty()) return usage_error(verb, "no compressed file given");
    if ((output ? 1 : 0) + (directory ? 1 : 0) + (to_stdout ? 1 : 0) > 1) {
        return usage_error(verb, "give only one of -o, -d and -c");
    }
    if ((output && output->empty()) || (directory && directory->empty())) {
        return usage_error(verb, "empty output name");
    }

    std::uint64_t total = 0;
    std::vector<std::uint64_t> sizes;
    std::vector<Input> inputs;
    for (const std::string& f : files) {
        std::uint64_t size = 0;
        int error = 0;
        if (!host_file_size(f, size, error)) return fail(verb, "cannot open " + f + ": " + errno_text(error));
        std::string dos;
        if (!dos_path(f, dos)) return fail(verb, "cannot handle the name " + f);
        sizes.push_back(size);
        inputs.push_back({f, dos});
        total += size;
    }
    std::string named = to_stdout ? "-" : output.value_or("");
    if (named.empty()) {
        const std::string name = base_name(files[0]);
        if (name.size() < 2 || name[0] != '_') {
            return fail(verb, "cannot name the output of " + files[0] +
                                  ": its name does not begin with '_'; give one with -o");
        }
        named = join(directory.value_or(""), name.substr(1));
    }

    // Declared before the stream, so that the stream is closed before an
    // unfinished output is removed.
    Output out;
    std::string why;
    if (!out.prepare(named, force, inputs, why)) return fail(verb, why);
    const std::string shown = out.name();
    platform::Errno error = 0;
    BufferedFile target = buffered_file_open(out.dos_path(), "", "", "", buffered_file_write, 0, &error);
    if (target == nullptr) return fail(verb, "cannot create " + shown + ": " + errno_text(error));

    lzw_decoder_state state;
    Progress progress("expanding " + base_name(shown), quiet ? 0 : total);
    std::uint64_t consumed = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        BufferedFile source =
            buffered_file_open(inputs[i].dos_path, "", "", "", buffered_file_read, 1, &error);
        if (source == nullptr) return fail(verb, "cannot open " + files[i] + ": " + errno_text(error));
        for (;;) {
            const std::uint32_t count = target->count;
            std::uint32_t limit = count > 0xFFFFFFFFu - output_step ? 0xFFFFFFFFu : count + output_step;
            const Status status = lzw_decode(*source, *target, state, limit);
            if (status != Status::ok) {
                progress.finish();
                switch (status) {
                case Status::no_memory:
                    return fail(verb, "not enough memory for the dictionary");
                case Status::cannot_write:
                    return fail(verb, "cannot write " + shown + ": the disk may be full");
                default:
                    return fail(verb, refusal(files[i], inputs[i].dos_path));
                }
            }
            progress.update(consumed + source->count);
            if (state.state == lzw_state_next_part) break;
            if (target->count == 0xFFFFFFFFu) {
                progress.finish();
                return fail(verb, shown + " would be 4 GiB or larger, more than the format can count");
            }
        }
        consumed += sizes[i];
        (void)buffered_file_close(source, 0);
    }
    progress.finish();
    const std::uint32_t written = target->count;
    if (buffered_file_close(target, 1) != Status::ok) {
        return fail(verb, "cannot write " + shown + ": the disk may be full");
    }
    if (!out.finish(why)) return fail(verb, why);
    if (!quiet && out.kind() != Output::Kind::standard_output) {
        std::printf("%s: %lu bytes from %zu compressed part%s\n", printable(out.written_name()).c_str(),
                    static_cast<unsigned long>(written), files.size(), files.size() == 1 ? "" : "s");
    }
    return exit_ok;
}

}  // namespace zrk::media
