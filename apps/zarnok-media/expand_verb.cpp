// zarnok-media expand: one compressed file, given whole or as its
// consecutive parts, expanded by the decoder that the installer uses.
#include <cstdio>
#include <string>
#include <vector>

#include "lzw/buffered_file.hpp"
#include "lzw/lzw_decoder.hpp"
#include "media_tool.hpp"
#include "platform/platform.hpp"

namespace zrk::media {

namespace {

constexpr const char* verb = "expand";
// Output between two looks at the progress.
constexpr std::uint32_t output_step = 1u << 20;

void print_help() {
    std::printf(
        "Usage: %s expand FILE... [-o OUT | -d DIR]\n"
        "Expands a file stored in the compressed format of the distribution media.\n"
        "Several FILEs are the consecutive parts of one compressed file, in order,\n"
        "as it was split over several disks; a code may run on from one part into\n"
        "the next.\n"
        "\n"
        "  -o, --output OUT      write the expanded file to OUT\n"
        "  -d, --directory DIR   write it into DIR under its default name\n"
        "                        (default: the current directory)\n"
        "  --help                show this help and exit\n"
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
        "An output that cannot be finished is removed.\n",
        program_name);
}

// Removes the output unless the expansion got through.
struct OutputGuard {
    std::string host_path;
    BufferedFile* target;
    bool kept = false;
    ~OutputGuard() {
        if (kept) return;
        (void)buffered_file_close(*target, 0);
        remove_host_file(host_path);
    }
};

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
    if (args.size() == 1 && args[0] == "--help") {
        print_help();
        return exit_ok;
    }
    std::vector<std::string> files;
    std::string output;
    std::string directory;
    bool have_output = false;
    bool have_directory = false;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into, bool& seen) -> bool {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            seen = true;
            return true;
        };
        if (options_done || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "-o" || a == "--output") {
            if (!value(output, have_output)) return usage_error(verb, a + " needs a file name");
        } else if (a.rfind("--output=", 0) == 0) {
            output = a.substr(9);
            have_output = true;
        } else if (a == "-d" || a == "--directory") {
            if (!value(directory, have_directory)) return usage_error(verb, a + " needs a directory");
        } else if (a.rfind("--directory=", 0) == 0) {
            directory = a.substr(12);
            have_directory = true;
        } else {
            return usage_error(verb, "unknown option " + a);
        }
    }
    if (files.empty()) return usage_error(verb, "no compressed file given");
    if (have_output && have_directory) return usage_error(verb, "give -o or -d, not both");
    if ((have_output && output.empty()) || (have_directory && directory.empty())) {
        return usage_error(verb, "empty output name");
    }

    std::uint64_t total = 0;
    std::vector<std::uint64_t> sizes;
    std::vector<std::string> dos_files;
    for (const std::string& f : files) {
        std::uint64_t size = 0;
        int error = 0;
        if (!host_file_size(f, size, error)) return fail(verb, "cannot open " + f + ": " + errno_text(error));
        std::string dos;
        if (!dos_path(f, dos)) return fail(verb, "cannot handle the name " + f);
        sizes.push_back(size);
        dos_files.push_back(dos);
        total += size;
    }
    if (!have_output) {
        const std::string name = base_name(files[0]);
        if (name.size() < 2 || name[0] != '_') {
            return fail(verb, "cannot name the output of " + files[0] +
                                  ": its name does not begin with '_'; give one with -o");
        }
        output = join(directory, name.substr(1));
    }

    for (const std::string& f : files) {
        if (same_file(f, output)) return fail(verb, f + " would be overwritten by its own output");
    }
    std::string dos_output;
    if (!dos_path(output, dos_output)) return fail(verb, "cannot handle the name " + output);

    platform::Errno error = 0;
    BufferedFile target = buffered_file_open(dos_output, "", "", "", buffered_file_write, 0, &error);
    if (target == nullptr) return fail(verb, "cannot create " + output + ": " + errno_text(error));
    OutputGuard guard{output, &target};

    lzw_decoder_state state;
    Progress progress("expanding " + base_name(output), total);
    std::uint64_t consumed = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        BufferedFile source = buffered_file_open(dos_files[i], "", "", "", buffered_file_read, 1, &error);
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
                    return fail(verb, "cannot write " + output + ": the disk may be full");
                default:
                    return fail(verb, refusal(files[i], dos_files[i]));
                }
            }
            progress.update(consumed + source->count);
            if (state.state == lzw_state_next_part) break;
            if (target->count == 0xFFFFFFFFu) {
                progress.finish();
                return fail(verb, output + " would be 4 GiB or larger, more than the format can count");
            }
        }
        consumed += sizes[i];
        (void)buffered_file_close(source, 0);
    }
    progress.finish();
    const std::uint32_t written = target->count;
    if (buffered_file_close(target, 1) != Status::ok) {
        return fail(verb, "cannot write " + output + ": the disk may be full");
    }
    guard.kept = true;
    std::printf("%s: %lu bytes from %zu compressed part%s\n", output.c_str(),
                static_cast<unsigned long>(written), files.size(), files.size() == 1 ? "" : "s");
    return exit_ok;
}

}  // namespace zrk::media
