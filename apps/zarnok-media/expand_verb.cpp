// zarnok-media expand: one compressed file, given whole or as its
// consecutive parts, expanded by the decoder that the installer uses.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "devices.hpp"
#include "lzw/buffered_file.hpp"
#include "lzw/lzw_decoder.hpp"
#include "media_tool.hpp"
#include "output_file.hpp"
#include "platform/platform.hpp"

namespace zrk::media {

namespace {

// Expands the FILE operands, taken as consecutive parts of one compressed stream, into a single
// output. run_expand checks the command line, take_sources turns the operands into sources, and
// both the writing path and test_or_list then send them through expand_parts. One decoder state
// lives across all parts there, which is what lets a code run over a part boundary. The helpers
// below run_expand's level hand back a reason as text, "" meaning success, and the output takes
// its final name only after decoding, closing and finishing have all succeeded.
constexpr const char* verb = "expand";
// Output between two looks at the progress.
constexpr std::uint32_t output_step = 1u << 20;

// The text is a printf format whose single %s takes program_name, so a percent sign added to it
// must be doubled.
void print_help() {
    std::printf(
        "Usage: %s expand FILE... [-o OUT | -d DIR | -c | -t | -l] [-f] [-q | -v]\n"
        "Expands a file stored in the compressed format of the distribution media.\n"
        "Several FILEs are the consecutive parts of one compressed file, in order,\n"
        "as it was split over several disks; a code may run on from one part into\n"
        "the next. A FILE '-' is standard input, which expands to standard output\n"
        "unless -o names a file.\n"
        "\n"
        "  -o, --output OUT      write the expanded file to OUT ('-': standard output)\n"
        "  -d, --directory DIR   write it into DIR under its default name\n"
        "                        (default: the current directory)\n"
        "  -c, --stdout          write it to standard output\n"
        "  -t, --test            expand to nowhere and say whether the file is sound\n"
        "  -l, --list            show the compressed and expanded sizes, the ratio,\n"
        "                        the widest code in bits and the default name\n"
        "  -f, --force           replace an existing file; read from a terminal\n"
        "  -k, --keep            keep the FILEs (they are always kept)\n"
        "  -q, --quiet           no report line and no progress bar\n"
        "  -v, --verbose         a longer report, also with -c (on standard error)\n"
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
        "device (/dev/null) is written in place. The output gets the permission\n"
        "bits and the modification time of the first FILE, as with gzip.\n"
        "\n"
        "The format has no end code: the data end with the last whole code, and\n"
        "the last byte is filled with at most 7 zero bits. A file that ends inside\n"
        "a code or with other bits is cut short or damaged: it fails (as do data\n"
        "that are no compressed file, such as a Unix compress .Z or gzip file,\n"
        "which are named).\n"
        "\n"
        "Report: 'OUT: N bytes from M compressed part(s)' on standard output (none\n"
        "with -c or -q). Exit status: 0 on success, 1 when the work failed, 2 for a\n"
        "wrong command line.\n",
        program_name);
}

// What the first bytes of a file say when they are no selector: the formats
// users meet beside ours, by their magic numbers.
std::string foreign_format(const std::uint8_t* head, std::size_t got) {
    // `size` must equal the number of bytes in the literal, as it bounds the comparison. The xz
    // entry is written as two literals because a hex escape swallows every hex digit after it, and
    // the 7 would become part of it.
    struct Magic {
        const char* bytes;
        std::size_t size;
        const char* what;
    } const magics[] = {
        {"\x1F\x9D", 2, "a Unix compress (.Z) file, which uncompress(1) expands"},
        {"\x1F\x8B", 2, "a gzip file, which gzip -d expands"},
        {"SZDD\x88\xF0\x27\x33", 8, "a file of MS-DOS COMPRESS.EXE (SZDD), which EXPAND.EXE expands"},
        {"KWAJ\x88\xF0\x27\xD1", 8, "a file of MS-DOS COMPRESS.EXE -Z (KWAJ)"},
        {"MSCF", 4, "a Microsoft cabinet, which cabextract(1) extracts"},
        {"PK\x03\x04", 4, "a ZIP archive"},
        {"BZh", 3, "a bzip2 file"},
        {"\xFD" "7zXZ", 5, "an xz file"},
    };
    for (const Magic& m : magics) {
        // The length is tested first, so that memcmp never looks past the bytes read. A file that
        // holds just PK is therefore not called a ZIP archive.
        if (got >= m.size && std::memcmp(head, m.bytes, m.size) == 0) return m.what;
    }
    return "";
}

// Why the decoder gave up on `file`, told from what the source still holds:
// at the start its buffer holds the file's first bytes.
std::string refusal(const std::string& file, const buffered_file& source, std::uint32_t expanded, bool first_part) {
    // A read error comes before all other reasons, since the buffer then says nothing reliable
    // about the format.
    if (source.read_failed) return "cannot read " + file + ": a read error";
    // The checks of the file's head apply only to the first part with nothing expanded. Later
    // parts begin in the middle of the code stream and have no selector, and once output exists
    // the trouble lies further on.
    if (first_part && expanded == 0) {
        // `last` is the index of the last byte in the buffer, hence the + 1. With a count of 0
        // nothing was read and `last` is not used.
        const std::size_t got = source.count == 0 ? 0 : static_cast<std::size_t>(source.last) + 1;
        const std::uint8_t* head = source.buffer;
        if (got > 0 && head[0] > lzw_largest_selector) {
            const std::string format = foreign_format(head, got);
            const std::string found = "its first byte, " + std::to_string(head[0]) +
                                      ", is no selector (0 to " + std::to_string(lzw_largest_selector) + ")";
            if (!format.empty()) return file + " is " + format + ", not a compressed file of the media: " + found;
            return file + " is not a compressed file: " + found;
        }
        // A selector and a first code of 9 bits take three bytes.
        if (got < 3) {
            return file + " is too short to be a compressed file (" + std::to_string(got) +
                   " byte" + (got == 1 ? "" : "s") + "; a selector and a first code take 3)";
        }
    }
    std::string why = file + ": the compressed data are damaged near byte " + std::to_string(source.count) +
                      " (after " + std::to_string(expanded) + " expanded bytes): a code that cannot stand there";
    // gzip's users give several files to expand each; here they are parts.
    if (!first_part) why += " (several FILEs are the parts of one file; expand other files one at a time)";
    return why;
}

// After the last part: what follows the last whole code. The writer fills
// the last byte with 0 to 7 zero bits, so more bits, or bits that are not
// zero, are a file cut short or damaged; "" when the end is sound.
std::string end_problem(const std::string& file, const lzw_decoder_state& state) {
    // The distance between the two positions is the number of bits read from the file but not yet
    // used by a code.
    const int held = state.saved_high - state.saved_low;
    if (held >= 8) {
        return file + " is cut short or damaged: it ends inside a code (" + std::to_string(held) +
               " bits follow the last whole code; a compressed file ends with at most 7 zero bits)";
    }
    // The held bits stand at the top of the accumulator, so the shift brings down just those. With
    // 3 held and 0x40000000 in it, the shift by 29 gives 2, which is not zero, and the file is
    // reported. The test for held > 0 must come first, because a 32-bit value may not be shifted
    // by 32.
    if (held > 0 && (state.saved_accumulator >> (32 - held)) != 0) {
        return file + " is cut short or damaged: the " + std::to_string(held) +
               " bits after its last whole code are not zero (a compressed file ends with zero bits)";
    }
    return "";
}

struct Settings {
    // These are optional so that an option given with an empty name can be told from one not
    // given; run_expand refuses the first and picks a default for the second.
    std::optional<std::string> output, directory;
    bool to_stdout = false, force = false, quiet = false, verbose = false, keep = false;
    bool test = false, list = false;
};

struct Source {
    Input input;
    std::uint64_t size = 0;  // 0 for standard input, whose size is not known
    bool standard_input = false;
};

// The operands as sources; false after the error line (`code` is the exit code).
bool take_sources(const std::vector<std::string>& files, std::vector<Source>& sources, int& code) {
    for (const std::string& f : files) {
        Source s;
        if (f == "-") {
            // Standard input can be read through only once, so a second '-' would have no data of
            // its own. This is a wrong command line, whereas the file problems below are failed
            // work and get the other exit code.
            for (const Source& earlier : sources) {
                if (earlier.standard_input) {
                    code = usage_error(verb, "standard input ('-') is given more than once");
                    return false;
                }
            }
            s.input = {"standard input", console_device};
            s.standard_input = true;
        } else {
            int error = 0;
            // Sizes are taken before anything is expanded, so a FILE that cannot be examined stops
            // the run before any output is prepared.
            if (!host_file_size(f, s.size, error)) {
                code = fail(verb, input_problem(f, error));
                return false;
            }
            if (!dos_path(f, s.input.dos_path)) {
                code = fail(verb, "cannot handle the name " + f);
                return false;
            }
            s.input.name = f;
        }
        sources.push_back(s);
    }
    return true;
}

// The default name of the expanded file: the first FILE's without its underscore.
bool default_output_name(const std::string& file, std::string& out) {
    const std::string name = base_name(file);
    // A lone underscore is refused too, as it would leave an empty name. `out` is not touched on
    // failure, and test_or_list relies on that to keep the name it put there. disk1/_SETUP.EXE
    // gives SETUP.EXE, without the directory.
    if (name.size() < 2 || name[0] != '_') return false;
    out = name.substr(1);
    return true;
}

// The totals of a finished run. expand_parts fills them in after the last part, so they mean
// nothing when it returns an earlier reason.
struct Expanded {
    std::uint32_t bytes = 0;
    std::uint64_t packed = 0;
    unsigned widest = 0;  // bits of the widest code the selector allows
};

// Every part through the decoder into `target`; "" on success, else the reason.
std::string expand_parts(const std::vector<Source>& sources, buffered_file& target, const std::string& shown,
                         bool quiet, Expanded& result) {
    std::uint64_t total = 0;
    for (const Source& s : sources) total += s.size;
    // The state stands outside the loop over the parts: the dictionary and the bits left over from
    // one part are needed to decode the next.
    lzw_decoder_state state;
    Progress progress("expanding " + base_name(sources.front().input.name), quiet ? 0 : total);
    std::uint64_t consumed = 0;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Input& input = sources[i].input;
        platform::Errno error = 0;
        BufferedFile source = buffered_file_open(input.dos_path, "", "", "", buffered_file_read, 1, &error);
        if (source == nullptr) return "cannot open " + input.name + ": " + errno_text(error);
        for (;;) {
            const std::uint32_t count = target.count;
            // The comparison keeps the sum from wrapping. At a count of 0xFFF80000 one more step
            // of 0x100000 would wrap to 0x80000, below what is already written, so the limit
            // becomes 0xFFFFFFFF instead.
            std::uint32_t limit = count > 0xFFFFFFFFu - output_step ? 0xFFFFFFFFu : count + output_step;
            // An ok status means either that the step's limit was reached or that this part is
            // used up; the decoder's state below tells which. `target.count` runs on over all
            // parts, so the limit is a position in the whole output.
            const Status status = lzw_decode(*source, target, state, limit);
            if (status == Status::no_memory) return "not enough memory for the dictionary";
            if (status == Status::cannot_write) return "cannot write " + shown + ": the disk may be full";
            // Only the first part may be judged by its first bytes, hence i == 0.
            if (status != Status::ok) return refusal(input.name, *source, target.count, i == 0);
            progress.update(consumed + source->count);
            // This test comes before the one for the largest count, so a part that ends exactly
            // there is not refused. With input left at that count no higher limit could be set and
            // the loop would get no further.
            if (state.state == lzw_state_next_part) break;
            if (target.count == 0xFFFFFFFFu) {
                return "the output would be 4 GiB or larger, more than the format can count";
            }
        }
        // The count starts anew with each opened part, so it is added up here, before the close,
        // to keep the progress and the packed size running over all parts.
        consumed += source->count;
        (void)buffered_file_close(source, 0);
    }
    result.bytes = target.count;
    result.packed = consumed;
    // Counts the binary digits of the highest code: 511 gives 9 and 4095 gives 12. It is what the
    // dictionary allows, even if the data never use a code that wide.
    for (std::uint32_t m = state.dictionary->highest_code; m != 0; m >>= 1) ++result.widest;
    // Leftover bits are judged only after the last part. At the end of an earlier part they may be
    // the beginning of a code that goes on in the next. The result is filled in by then, but a
    // problem here still makes the run fail.
    return end_problem(sources.back().input.name, state);
}

std::string ratio_text(std::uint64_t packed, std::uint64_t expanded) {
    // Guards the division for empty output. Otherwise the figure is the share saved: 400 bytes
    // from 1000 give 60.0%, and 1200 bytes from 1000 give -20.0%, as the data grew.
    if (expanded == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 - 100.0 * static_cast<double>(packed) / static_cast<double>(expanded));
    return text;
}

std::string parts_text(std::size_t n) {
    return std::to_string(n) + " compressed part" + (n == 1 ? "" : "s");
}

// -t and -l: the parts expanded to nowhere.
int test_or_list(const std::vector<Source>& sources, const Settings& settings) {
    platform::Errno error = 0;
    // The null device stands in for the output, so that the data take the same way through the
    // decoder as in a real run, with the same checks of codes and ending. A damaged file thus
    // fails with -l as well as with -t.
    BufferedFile target = buffered_file_open(null_device, "", "", "", buffered_file_write, 0, &error);
    if (target == nullptr) return fail(verb, "cannot open the null device: " + errno_text(error));
    const std::string& first = sources.front().input.name;
    Expanded result;
    const std::string why = expand_parts(sources, *target, "nowhere", settings.quiet || settings.list, result);
    (void)buffered_file_close(target, 0);
    if (!why.empty()) return fail(verb, why);
    if (settings.list) {
        std::string name = first;
        // A FILE without the leading underscore is listed under its name as given, and standard
        // input under its display name, since there is no default name to show.
        if (!sources.front().standard_input) (void)default_output_name(first, name);
        std::printf("%12s %12s %7s %5s  %s\n", "compressed", "expanded", "ratio", "bits", "name");
        // The casts match the arguments to the printf conversions, as the types behind the
        // fixed-width integers differ between platforms.
        std::printf("%12llu %12lu %7s %5u  %s\n", static_cast<unsigned long long>(result.packed),
                    static_cast<unsigned long>(result.bytes), ratio_text(result.packed, result.bytes).c_str(),
                    result.widest, printable(name).c_str());
    } else if (!settings.quiet) {
        std::printf("%s: OK (%lu bytes from %s)\n", printable(first).c_str(),
                    static_cast<unsigned long>(result.bytes), parts_text(sources.size()).c_str());
    }
    return exit_ok;
}

}  // namespace

int run_expand(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    Settings settings;
    VerbLine line(verb, print_help);
    line.option("-o,--output", "OUT", settings.output);
    line.option("-d,--directory", "DIR", settings.directory);
    line.flag("-c,--stdout,--to-stdout", settings.to_stdout);
    line.flag("-f,--force", settings.force);
    line.flag("-q,--quiet", settings.quiet);
    line.flag("-v,--verbose", settings.verbose);
    line.flag("-k,--keep", settings.keep);
    line.flag("-t,--test", settings.test);
    line.flag("-l,--list", settings.list);
    line.operands(files);
    // A value means that parsing has already settled the run, and it is the exit code to return.
    if (const auto done = line.parse(args)) return *done;

    if (files.empty()) return usage_error(verb, "no compressed file given");
    // The three choices of output exclude each other, and -t and -l exclude all three. The count
    // serves both tests.
    const int outputs = (settings.output ? 1 : 0) + (settings.directory ? 1 : 0) + (settings.to_stdout ? 1 : 0);
    if (outputs > 1) return usage_error(verb, "give only one of -o, -d and -c");
    if (settings.test && settings.list) return usage_error(verb, "give -t or -l, not both");
    if ((settings.test || settings.list) && outputs > 0) {
        return usage_error(verb, std::string(settings.test ? "-t" : "-l") + " writes no file; give no -o, -d or -c");
    }
    if (settings.verbose && settings.quiet) return usage_error(verb, "give -v or -q, not both");
    // An empty name must be stopped here, because further down an empty `named` means that no
    // output was named and would bring in the default name.
    if ((settings.output && settings.output->empty()) || (settings.directory && settings.directory->empty())) {
        return usage_error(verb, "empty output name");
    }
    // Only the first FILE matters, as the output is named after it; a '-' among the later parts
    // does not stand in the way of -d.
    if (files[0] == "-" && settings.directory) {
        return usage_error(verb, "standard input has no name to write under in a directory; give -o");
    }

    std::vector<Source> sources;
    int code = exit_ok;
    if (!take_sources(files, sources, code)) return code;
    // As with gzip: what a terminal gives is typed, not compressed data.
    if (!settings.force && std::count(files.begin(), files.end(), "-") > 0 && ::isatty(0) == 1) {
        return fail(verb, "compressed data are not read from a terminal; give -f to read them anyway");
    }
    // Branches off before any output is named or prepared, so -t and -l also work on a FILE whose
    // name offers no default.
    if (settings.test || settings.list) return test_or_list(sources, settings);

    // Standard input expands to standard output unless -o names a file, as with gzip.
    std::string named = settings.to_stdout || (sources[0].standard_input && !settings.output)
                            ? "-"
                            : settings.output.value_or("");
    if (named.empty()) {
        std::string name;
        if (!default_output_name(files[0], name)) {
            return fail(verb, "cannot name the output of " + files[0] +
                                  ": its name does not begin with '_'; give one with -o");
        }
        named = join(settings.directory.value_or(""), name);
    }

    // The output is given all the inputs, not just the first, so that it can refuse to be any one
    // of the parts.
    std::vector<Input> inputs;
    for (const Source& s : sources) inputs.push_back(s.input);
    // Declared before the stream, so that the stream is closed before an
    // unfinished output is removed.
    Output out;
    std::string why;
    // Must come before the target is opened, since the path opened below is the one settled here.
    if (!out.prepare(named, settings.force, inputs, why)) return fail(verb, why);
    if (!sources[0].standard_input) out.keep_mode_and_time_of(files[0]);
    const std::string shown = out.name();
    platform::Errno error = 0;
    BufferedFile target = buffered_file_open(out.dos_path(), "", "", "", buffered_file_write, 0, &error);
    if (target == nullptr) return fail(verb, "cannot create " + shown + ": " + errno_text(error));

    Expanded result;
    why = expand_parts(sources, *target, shown, settings.quiet, result);
    // From here on each failure returns without reaching finish, so the output counts as
    // unfinished and does not take its final name.
    if (!why.empty()) return fail(verb, why);
    // The status matters here, unlike for the sources: buffered output can still fail to be
    // written at the close. The target must be closed before finish, so that the file is whole
    // when it takes its name.
    if (buffered_file_close(target, 1) != Status::ok) {
        return fail(verb, "cannot write " + shown + ": the disk may be full");
    }
    if (!out.finish(why)) return fail(verb, why);
    const bool to_stdout = out.kind() == Output::Kind::standard_output;
    // -v reports even when the data go to standard output; without it the line appears only for
    // other outputs and without -q.
    if (settings.verbose || (!settings.quiet && !to_stdout)) {
        std::string report = printable(out.written_name()) + ": " + std::to_string(result.bytes) +
                             " bytes from " + parts_text(sources.size());
        if (settings.verbose) {
            report += " of " + std::to_string(result.packed) + " bytes (" +
                      ratio_text(result.packed, result.bytes) + " smaller, codes up to " +
                      std::to_string(result.widest) + " bits)";
        }
        // When standard output carries the expanded data, the report goes to standard error so
        // that it does not mix with them.
        std::fprintf(to_stdout ? stderr : stdout, "%s\n", report.c_str());
    }
    return exit_ok;
}

}  // namespace zrk::media
