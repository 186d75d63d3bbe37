// zarnok-media compress: writes a file in the media's compressed format
// with our encoder, named as the installer will look for it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lzw/lzw_decoder.hpp"
#include "lzw/lzw_encoder.hpp"
#include "media_tool.hpp"
#include "platform/platform.hpp"
#include "system/text.hpp"

namespace zrk::media {

namespace {

constexpr const char* verb = "compress";

void print_help() {
    std::printf(
        "Usage: %s compress FILE [-o OUT] [--selector N]\n"
        "Writes FILE in the compressed format of the distribution media.\n"
        "\n"
        "  -o, --output OUT   write to OUT (default: beside FILE under its compressed\n"
        "                     name: SETUP.EXE gives _SETUP.EXE, INSTALLR.EXE gives\n"
        "                     _NSTALLR.EXE)\n"
        "  --selector N       code size, 9 to 16 (default %d): the widest code in bits;\n"
        "                     larger ones take more memory to expand and usually\n"
        "                     compress better\n"
        "  --help             show this help and exit\n"
        "\n"
        "An empty FILE cannot be compressed: the format has no way to hold it.\n",
        program_name, lzw_default_selector);
}

std::string compressed_file_name(const std::string& name) {
    PathPieces pieces = split_path(name);
    compressed_name(pieces.name);
    return make_path("", "", pieces.name, pieces.extension);
}

bool parse_selector(const std::string& text, unsigned& selector) {
    if (text.empty() || text.size() > 3) return false;
    selector = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        selector = selector * 10 + static_cast<unsigned>(c - '0');
    }
    return lzw_valid_encoder_selector(selector);
}

struct OutputFile {
    std::string host_path;
    std::unique_ptr<platform::File> file;
    bool kept = false;
    ~OutputFile() {
        if (kept) return;
        file.reset();
        remove_host_file(host_path);
    }
};

}  // namespace

int run_compress(const std::vector<std::string>& args) {
    if (args.size() == 1 && args[0] == "--help") {
        print_help();
        return exit_ok;
    }
    std::vector<std::string> files;
    std::string output;
    bool have_output = false;
    unsigned selector = lzw_default_selector;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_done || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "-o" || a == "--output") {
            if (i + 1 >= args.size()) return usage_error(verb, a + " needs a file name");
            output = args[++i];
            have_output = true;
        } else if (a.rfind("--output=", 0) == 0) {
            output = a.substr(9);
            have_output = true;
        } else if (a == "--selector" || a.rfind("--selector=", 0) == 0) {
            std::string value;
            if (a == "--selector") {
                if (i + 1 >= args.size()) return usage_error(verb, "--selector needs a number");
                value = args[++i];
            } else {
                value = a.substr(11);
            }
            if (!parse_selector(value, selector)) {
                return usage_error(verb, "the selector must be a number from 9 to 16, not '" + value + "'");
            }
        } else {
            return usage_error(verb, "unknown option " + a);
        }
    }
    if (files.empty()) return usage_error(verb, "no file given");
    if (files.size() > 1) return usage_error(verb, "one file at a time");
    if (have_output && output.empty()) return usage_error(verb, "empty output name");
    const std::string& input = files[0];

    std::uint64_t size = 0;
    int error = 0;
    if (!host_file_size(input, size, error)) return fail(verb, "cannot open " + input + ": " + errno_text(error));
    if (size == 0) return fail(verb, input + " is empty; the compressed format cannot hold an empty file");
    if (!have_output) {
        const std::filesystem::path p(input);
        output = join(p.parent_path().string(), compressed_file_name(p.filename().string()));
    }
    if (same_file(input, output)) return fail(verb, input + " would be overwritten by its own output");

    std::string dos_input, dos_output;
    if (!dos_path(input, dos_input)) return fail(verb, "cannot handle the name " + input);
    if (!dos_path(output, dos_output)) return fail(verb, "cannot handle the name " + output);

    std::unique_ptr<platform::File> source;
    if (platform::Errno e = platform::machine().open_file(dos_input, platform::OpenMode::read, false, source)) {
        return fail(verb, "cannot open " + input + ": " + errno_text(e));
    }
    OutputFile target{output, nullptr};
    if (platform::Errno e = platform::machine().open_file(dos_output, platform::OpenMode::write, false, target.file)) {
        return fail(verb, "cannot create " + output + ": " + errno_text(e));
    }

    Progress progress("compressing " + base_name(input), size);
    const LzwProgress on_progress = [](void* c, std::uint64_t done) {
        static_cast<Progress*>(c)->update(done);
    };
    platform::Errno why = 0;
    const Status status = lzw_compress_file(*source, *target.file, static_cast<std::uint8_t>(selector),
                                            on_progress, &progress, &why);
    progress.finish();
    if (status == Status::cannot_read) return fail(verb, "cannot read " + input + ": " + errno_text(why));
    if (status == Status::no_memory) return fail(verb, "not enough memory");
    if (status != Status::ok) return fail(verb, "cannot write " + output + ": " + errno_text(why));
    if (platform::Errno e = target.file->close()) {
        return fail(verb, "cannot write " + output + ": " + errno_text(e));
    }
    target.kept = true;

    std::uint64_t written = 0;
    (void)host_file_size(output, written, error);
    std::printf("%s: %llu bytes from %llu (selector %u)\n", output.c_str(),
                static_cast<unsigned long long>(written), static_cast<unsigned long long>(size), selector);
    return exit_ok;
}

}  // namespace zrk::media
