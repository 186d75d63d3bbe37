// The bootstrap driver: direct or staged launch, and the staged run from the
// choice of a staging directory to the follow-up program.
#include "bootstrap/driver.hpp"

#include "bootstrap/contract.hpp"
#include "bootstrap/error_line.hpp"
#include "bootstrap/shell.hpp"
#include "bootstrap/staged_files.hpp"
#include "platform/ascii.hpp"
#include "platform/process.hpp"
#include "system/text.hpp"

namespace zrk::boot {

namespace {

// The directory part of a path: its rooted and relative pieces, composed
// without name and extension.
std::string directory_of(const std::string& path) {
    const PathPieces pieces = split_path(path);
    return make_path(pieces.rooted, pieces.relative, "", "");
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Whatever way the run ends, the staging directory's lock goes with it.
struct ReleaseStagingAtEnd {
    ~ReleaseStagingAtEnd() { staged_files().clear(); }
};

}  // namespace

std::vector<std::string> split_chain_command(const std::string& line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    for (;;) {
        while (at < line.size() && is_blank(line[at])) ++at;
        if (at == line.size()) return words;
        std::string word;
        // A word in double quotes may hold blanks ("C:\MY APPS\NEXT.EXE").
        if (line[at] == '"') {
            const std::size_t end = line.find('"', at + 1);
            word = line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            at = end == std::string::npos ? line.size() : end + 1;
        } else {
            const std::size_t start = at;
            while (at < line.size() && !is_blank(line[at])) ++at;
            word = line.substr(start, at - start);
        }
        words.push_back(word);
    }
}

Status run_bootstrap(int argument_count, const std::vector<std::string>& argument_vector,
                     const BootstrapOperations& operations) {
    const ReleaseStagingAtEnd release;
    // Stopped before the run began (during the splash pause): nothing to do.
    if (platform::stop_request() != nullptr) return Status::stopped;
    // Windows would be told here (SetErrorMode) not to show critical-error
    // boxes for an empty drive. The DOS machine never shows such boxes: an
    // empty or unready drive comes back as an ordinary error, which is what
    // the drive walk relies on.

    const PathPieces own = split_path(operations.module_file_name());
    std::string source_rooted = own.rooted;
    const std::string& source_relative = own.relative;
    const std::string source_directory = make_path(source_rooted, source_relative, "", "");

    const std::string setup_path =
        make_path(source_directory, "", setup_file_name, setup_file_extension);
    char setup_value[line_buffer_size] = {};
    const Status setup_status = operations.read_setup_value(
        bootstrap_key, setup_path.c_str(), bootstrap_separator, setup_value, sizeof setup_value);

    // A missing windows.stp, or the value FALSE;, runs the installer from
    // the media. Anything else (another value, no key, an over-long line)
    // stages it. A windows.stp that is there but cannot be read says
    // nothing either way, and nothing is started.
    if (setup_status == Status::cannot_read) {
        bool exists = true;
        if (Status s = operations.path_exists(setup_path, exists); s != Status::ok) return s;
        if (exists) {
            write_error_line("cannot read the setup file " + setup_path + "; nothing was started");
            return Status::cannot_read;
        }
    }
    const bool direct = setup_status == Status::cannot_read ||
                        same_text_nocase(setup_value, direct_launch_value, no_limit) != 0;
    if (direct) {
        const std::string installer =
            make_path(source_directory, "", installer_name, installer_extension);
        return operations.launch_program(installer, argument_count, argument_vector,
                                         LaunchMode::direct);
    }

    // The media are read from the drive the program was started from.
    upcase_text(source_rooted);
    if (source_rooted.size() > 1 && platform::drive_index(source_rooted[0]) >= 0 &&
        source_rooted[1] == ':') {
        operations.set_media_drive(source_rooted[0]);
    }

    // Without a valid size field the requirement stays 0.
    std::uint32_t requirement = 0;
    if (Status s = operations.read_product_size(source_rooted, source_relative, requirement);
        s != Status::ok) {
        return s;
    }

    std::string staging_path;
    std::string volume_root;
    bool pre_existing = true;
    if (Status s = operations.select_staging_directory(requirement, staging_path, volume_root,
                                                       pre_existing);
        s != Status::ok) {
        return s;
    }

    format_staging_text(staging_line_format, staging_path.c_str());
    operations.draw_staging_line(text_line_flags, process_values().text_colour);

    if (Status s = operations.stage_installer(staging_path, source_rooted, source_relative);
        s != Status::ok) {
        return s;
    }

    // The installer starts with the staging directory as its current directory.
    const std::string staging_directory = directory_of(staging_path);
    if (Status s = operations.change_directory(staging_directory); s != Status::ok) return s;
    // A stop request before the start: the installer never starts, and what
    // was staged for it goes. One during the wait ends the wait, and the run
    // ends the normal way (the cleanup, but no follow-up program).
    if (Status s = operations.launch_program(staging_path, argument_count, argument_vector,
                                             LaunchMode::staged);
        s != Status::ok) {
        if (s == Status::stopped) staged_files().remove_all();
        return s;
    }

    // Leave the staging directory so that it can be removed.
    if (Status s = operations.change_directory(volume_root); s != Status::ok) return s;
    staging_path = staging_directory;

    std::string next_program;
    bool chain = false;
    if (Status s = read_chain_file(operations, staging_path, next_program, chain);
        s != Status::ok) {
        return s;
    }
    if (Status s = operations.cleanup_staging(staging_path, pre_existing); s != Status::ok) {
        if (chain) write_error_line("the follow-up program " + next_program + " is not started after a cleanup that stopped");
        return s;
    }
    if (!chain) return Status::ok;
    return launch_chained_program(operations, next_program);
}

Status read_chain_file(const BootstrapOperations& operations, const std::string& staging_directory,
                       std::string& next_program, bool& chain) {
    const std::string path =
        make_path(staging_directory, "", chain_file_name, chain_file_extension);
    bool exists = false;
    if (Status s = operations.path_exists(path, exists); s != Status::ok) return s;
    if (!exists) {
        chain = false;
        return Status::ok;
    }

    char value[path_buffer_size] = {};
    const Status read = operations.read_setup_value(chain_key, path.c_str(), chain_separator,
                                                    value, sizeof value);
    // An empty BOOT= names no program: nothing to start.
    chain = read == Status::ok && value[0] != '\0';
    next_program = chain ? value : "";

    // boot.zrk goes whether or not it named a program.
    return operations.delete_file(path);
}

// The BOOT= value is a command line: the program, then its arguments. A line
// of blanks names nothing to start.
Status launch_chained_program(const BootstrapOperations& operations,
                              const std::string& next_program) {
    const std::vector<std::string> words = split_chain_command(next_program);
    if (words.empty()) return Status::ok;
    if (words.size() == 1) return operations.launch_program(words[0], 0, {}, LaunchMode::direct);
    // The argument vector starts with the program, as a main() sees it.
    return operations.launch_program(words[0], static_cast<int>(words.size()), words,
                                     LaunchMode::direct);
}

}  // namespace zrk::boot
