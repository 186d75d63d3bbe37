// zarnok-media compress: writes files in the media's compressed format
// with our encoder, named as the installer will look for them.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "devices.hpp"
#include "lzw/lzw_decoder.hpp"
#include "lzw/lzw_encoder.hpp"
#include "media_tool.hpp"
#include "output_file.hpp"
#include "platform/platform.hpp"
#include "system/text.hpp"

namespace zrk::media {

namespace {

// Compresses each FILE on its own: run_compress parses and checks the whole command line, then
// calls compress_one once for each operand. compress_one settles the output name, reads the source
// through ReadAhead, lets lzw_compress_file write the target, and calls Output::finish last. The
// order matters: the source must have yielded bytes before the target is opened, and the target
// must be closed before finish. A failed FILE does not stop the later ones, but it decides the
// exit code.
constexpr const char* verb = "compress";

void print_help() {
    std::printf(
        "Usage: %s compress FILE... [-o OUT | -c] [-f] [-q | -v] [--selector N]\n"
        "Writes each FILE in the compressed format of the distribution media.\n"
        "A FILE '-' is standard input, compressed to standard output unless -o\n"
        "names a file.\n"
        "\n"
        "  -o, --output OUT   write to OUT ('-': standard output); one FILE only\n"
        "                     (default: beside FILE under its compressed name:\n"
        "                     SETUP.EXE gives _SETUP.EXE, INSTALLR.EXE gives\n"
        "                     _NSTALLR.EXE)\n"
        "  -c, --stdout       write to standard output; one FILE only\n"
        "  -f, --force        replace an existing file; write to a terminal\n"
        "  -k, --keep         keep the FILEs (they are always kept)\n"
        "  -q, --quiet        no report line and no progress bar\n"
        "  -v, --verbose      the report also with -c (on standard error)\n"
        "  --selector N       code size, 9 to 16 (default %d): the widest code in bits;\n"
        "                     larger ones take more memory to expand and usually\n"
        "                     compress better\n"
        "  -h, --help         show this help and exit\n"
        "      --version      show the version and exit\n"
        "\n"
        "An empty FILE cannot be compressed: the format has no way to hold it.\n"
        "As with gzip, an existing file is not replaced without -f, compressed data\n"
        "are not written to a terminal without -f, and the output is never the\n"
        "FILE itself, whatever name leads to it (names match without regard to\n"
        "case). The output takes its name only when it is whole, with the\n"
        "permission bits and the modification time of FILE.\n"
        "\n"
        "Report: 'OUT: N bytes from M (selector S)' on standard output for each\n"
        "FILE (none with -c or -q). Exit status: 0 on success, 1 when the work\n"
        "failed (the FILEs after a failed one are still compressed), 2 for a\n"
        "wrong command line.\n",
        program_name, lzw_default_selector);
}

// Takes a bare file name, since the empty drive and directory given to make_path drop any path;
// compress_one joins the directory on again. compressed_name changes only the base part in place,
// so INSTALLR.EXE becomes _NSTALLR.EXE with its extension kept.
std::string compressed_file_name(const std::string& name) {
    PathPieces pieces = split_path(name);
    compressed_name(pieces.name);
    return make_path("", "", pieces.name, pieces.extension);
}

// At most three digits are read, so the value stays within 999 and cannot overflow. "12" goes 0,
// 1, 12, and "016" passes as 16. The selector is overwritten even when the result is false, so the
// caller must not go on with it then.
bool parse_selector(const std::string& text, unsigned& selector) {
    if (text.empty() || text.size() > 3) return false;
    selector = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        selector = selector * 10 + static_cast<unsigned>(c - '0');
    }
    return lzw_valid_encoder_selector(selector);
}

// One set of choices for the whole run, passed unchanged to compress_one for each FILE.
struct Settings {
    unsigned selector = lzw_default_selector;
    bool force = false;
    bool quiet = false;
    bool verbose = false;
    bool keep = false;
};

// The largest file the expansion can count: its byte count is 32 bits wide,
// and a count that reaches all bits set is taken for an overflow.
constexpr std::uint64_t largest_input = 0xFFFFFFFEu;

// A source whose first bytes were read ahead, to tell an empty stream before
// anything is written: they come first, then the rest of the file. More than
// largest_input bytes fail with EFBIG.
class ReadAhead final : public platform::File {
public:
    // Takes ownership of the file. Call fill once before the first read; without it, reads go
    // straight to the file and an empty stream is not noticed early.
    explicit ReadAhead(std::unique_ptr<platform::File> file) : file_(std::move(file)) {}
    // False when the first read fails; `got` bytes were read.
    platform::Errno fill(std::size_t& got) {
        head_.resize(ahead_bytes);
        platform::Errno e = file_->read(head_.data(), head_.size(), got);
        // Shrinking to the count really read makes head_.size() the number of bytes held, which
        // read relies on.
        head_.resize(got);
        return e;
    }
    platform::Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        // A read is never joined from both sources: with 65536 bytes held and requests of 40000,
        // the calls give 40000, then 25536, and only the third reaches the file. A short count
        // here is therefore not the end of the input.
        if (at_ < head_.size()) {
            got = std::min(n, head_.size() - at_);
            std::memcpy(buffer, head_.data() + at_, got);
            at_ += got;
            return 0;
        }
        const platform::Errno e = file_->read(buffer, n, got);
        total_ += got;
        // The head's bytes are added because total_ leaves them out; the sum is 64 bits wide and
        // does not wrap at 4 GiB. Exactly 0xFFFFFFFE bytes pass, one more fails. This catches
        // standard input, whose size is not known beforehand, and a file that grew after its size
        // was taken.
        if (e == 0 && total_ + head_.size() > largest_input) return EFBIG;
        return e;
    }
    platform::Errno write(const void* buffer, std::size_t n, std::size_t& put) override {
        return file_->write(buffer, n, put);
    }
    platform::Errno read_line(char* buffer, std::size_t size, bool& got) override {
        return file_->read_line(buffer, size, got);
    }
    platform::Errno close() override { return file_->close(); }

private:
    static constexpr std::size_t ahead_bytes = 1u << 16;
    std::unique_ptr<platform::File> file_;
    std::vector<std::uint8_t> head_;
    // Index of the next held byte to hand out; equal to head_.size() once the head is used up.
    std::size_t at_ = 0;
    std::uint64_t total_ = 0;  // after the bytes read ahead
};

std::string too_large(const std::string& name) {
    return name + " holds 4 GiB or more; the expansion counts its bytes in 32 bits, so it cannot be compressed";
}

// One FILE ("-": standard input) into `named` ("" for its default name);
// exit_ok or exit_failed.
int compress_one(const std::string& input, std::string named, const Settings& settings) {
    const bool from_stdin = input == "-";
    const std::string input_name = from_stdin ? "standard input" : input;
    std::uint64_t size = 0;
    int error = 0;
    // CON opened for reading is standard input on a DeviceMachine; a named FILE replaces it with
    // its DOS path below.
    std::string dos_input = console_device;
    if (!from_stdin) {
        if (!host_file_size(input, size, error)) return fail(verb, input_problem(input, error));
        if (size == 0) return fail(verb, input + " is empty; the compressed format cannot hold an empty file");
        if (size > largest_input) return fail(verb, too_large(input));
        if (!dos_path(input, dos_input)) return fail(verb, "cannot handle the name " + input);
    }
    // This must come before the default name is made: standard input has no path to make one from.
    // For sub/INSTALLR.EXE the next step gives sub/_NSTALLR.EXE, beside the source.
    if (named.empty() && from_stdin) named = "-";
    if (named.empty()) {
        const std::filesystem::path p(input);
        named = join(p.parent_path().string(), compressed_file_name(p.filename().string()));
    }

    Output out;
    std::string why;
    if (!out.prepare(named, settings.force, {{input_name, dos_input}}, why)) return fail(verb, why);
    // Descriptor 1 is standard output. The check comes before the source is opened, so a refusal
    // consumes no input.
    if (out.kind() == Output::Kind::standard_output && !settings.force && ::isatty(1) == 1) {
        return fail(verb, "compressed data are not written to a terminal; give -f to write them anyway");
    }
    if (!from_stdin) out.keep_mode_and_time_of(input);
    const std::string shown = out.name();

    std::unique_ptr<platform::File> opened;
    // The false asks for binary mode; text translation would change the bytes to be compressed.
    if (platform::Errno e = platform::machine().open_file(dos_input, platform::OpenMode::read, false, opened)) {
        return fail(verb, "cannot open " + input_name + ": " + errno_text(e));
    }
    ReadAhead source(std::move(opened));
    std::size_t first = 0;
    if (platform::Errno e = source.fill(first)) return fail(verb, "cannot read " + input_name + ": " + errno_text(e));
    // Standard input can be found empty only by reading it. The target is not open yet, so nothing
    // has been written.
    if (first == 0) return fail(verb, input_name + " is empty; the compressed format cannot hold an empty file");

    std::unique_ptr<platform::File> target;
    if (platform::Errno e = platform::machine().open_file(out.dos_path(), platform::OpenMode::write, false, target)) {
        return fail(verb, "cannot create " + shown + ": " + errno_text(e));
    }

    // A total of 0 is how -q asks for no bar; standard input passes 0 too, as its size is unknown.
    Progress progress("compressing " + base_name(input_name), settings.quiet ? 0 : size);
    // The lambda captures nothing; the Progress object comes back to it through the void pointer
    // handed over with the call.
    const LzwProgress on_progress = [](void* c, std::uint64_t done) {
        static_cast<Progress*>(c)->update(done);
    };
    platform::Errno why_not = 0;
    // The cast loses nothing, because parse_selector lets only valid code sizes through.
    const Status status = lzw_compress_file(source, *target, static_cast<std::uint8_t>(settings.selector),
                                            on_progress, &progress, &why_not);
    progress.finish();
    // EFBIG is the sign ReadAhead gives for too much input, so it must be tested before the
    // general read error.
    if (status == Status::cannot_read && why_not == EFBIG) return fail(verb, too_large(input_name));
    if (status == Status::cannot_read) return fail(verb, "cannot read " + input_name + ": " + errno_text(why_not));
    if (status == Status::no_memory) return fail(verb, "not enough memory");
    if (status != Status::ok) return fail(verb, "cannot write " + shown + ": " + errno_text(why_not));
    // A write error may show only at close, so the result counts. The file is closed and released
    // before finish gives the output its name.
    if (platform::Errno e = target->close()) return fail(verb, "cannot write " + shown + ": " + errno_text(e));
    target.reset();
    if (!out.finish(why)) return fail(verb, why);

    const bool to_stdout = out.kind() == Output::Kind::standard_output;
    // By default a report appears unless the data go to standard output; -v asks for it there too.
    // run_compress has already refused -v together with -q.
    if (settings.verbose || (!settings.quiet && !to_stdout)) {
        const std::string written_name = out.written_name();
        std::uint64_t written = 0, read = size;
        if (!to_stdout) (void)host_file_size(written_name, written, error);
        std::string report = printable(written_name) + ": ";
        if (to_stdout) {
            report += "from " + printable(input_name) + " (selector " + std::to_string(settings.selector) + ")";
        } else {
            report += std::to_string(written) + " bytes from " + std::to_string(read) + " (selector " +
                      std::to_string(settings.selector) + ")";
        }
        // With the data on standard output, the report must go to standard error or it would end
        // up in the compressed stream.
        std::fprintf(to_stdout ? stderr : stdout, "%s\n", report.c_str());
    }
    return exit_ok;
}

}  // namespace

int run_compress(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    std::optional<std::string> output, selector;
    bool to_stdout = false;
    Settings settings;
    VerbLine line(verb, print_help);
    line.option("-o,--output", "OUT", output);
    line.option("--selector", "N", selector);
    line.flag("-c,--stdout,--to-stdout", to_stdout);
    line.flag("-f,--force", settings.force);
    line.flag("-q,--quiet", settings.quiet);
    line.flag("-v,--verbose", settings.verbose);
    line.flag("-k,--keep", settings.keep);
    line.operands(files);
    if (const auto done = line.parse(args)) return *done;

    if (files.empty()) return usage_error(verb, "no file given");
    if (output && to_stdout) return usage_error(verb, "give -o or -c, not both");
    // All the FILEs would go to the same output, so a single target allows only one.
    if ((output || to_stdout) && files.size() > 1) {
        return usage_error(verb, std::string(output ? "-o" : "-c") + " takes one FILE, not " +
                                     std::to_string(files.size()));
    }
    // Refused here because compress_one takes an empty name as a request for the default one.
    if (output && output->empty()) return usage_error(verb, "empty output name");
    if (settings.verbose && settings.quiet) return usage_error(verb, "give -v or -q, not both");
    // The stream can be read to its end only once; a second '-' would find nothing left.
    if (std::count(files.begin(), files.end(), "-") > 1) {
        return usage_error(verb, "standard input ('-') is given more than once");
    }
    if (selector && !parse_selector(*selector, settings.selector)) {
        return usage_error(verb, "the selector must be a number from 9 to 16, not '" + *selector + "'");
    }

    const std::string named = to_stdout ? "-" : output.value_or("");
    int result = exit_ok;
    for (const std::string& f : files) {
        // The failure is kept while the loop goes on, so a later success does not hide it.
        if (compress_one(f, named, settings) != exit_ok) result = exit_failed;
    }
    return result;
}

}  // namespace zrk::media
