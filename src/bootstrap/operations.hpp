// The operations the bootstrap driver calls, gathered in one record: the
// program fills it with the real ones (real_bootstrap_operations), tests with
// doubles that record what the driver asked for and in which order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/ui.hpp"
#include "system/status.hpp"

namespace zrk::boot {

// Direct: return once the program has started. Staged: return when the
// installer has signalled its end.
enum class LaunchMode { direct, staged };

struct BootstrapOperations {
    // GetModuleFileName: the program's own DOS path.
    std::function<std::string()> module_file_name;
    // The setup-file reader (windows.stp, boot.zrk).
    std::function<Status(const char* key, const char* file, const char* separator, char* buffer,
                         std::uint16_t buffer_size)>
        read_setup_value;
    // Puts a drive letter into the first character of media_root.
    std::function<void(char letter)> set_media_drive;
    std::function<Status(const std::string& rooted, const std::string& relative,
                         std::uint32_t& requirement)>
        read_product_size;
    std::function<Status(std::uint32_t requirement, std::string& staging_directory,
                         std::string& volume_root, bool& pre_existing)>
        select_staging_directory;
    // Draws the staging text buffer in the top band of the window.
    std::function<void(unsigned flags, platform::Colour colour)> draw_staging_line;
    std::function<Status(std::string& staging_path, const std::string& rooted,
                         const std::string& relative)>
        stage_installer;
    std::function<Status(const std::string& directory)> change_directory;
    std::function<Status(const std::string& program_path, int argument_count,
                         const std::vector<std::string>& argument_vector, LaunchMode mode)>
        launch_program;
    std::function<Status(const std::string& staging_directory, bool pre_existing)> cleanup_staging;
    std::function<Status(const std::string& path, bool& exists)> path_exists;
    std::function<Status(const std::string& path)> delete_file;
};

// Where the launch reaches out of the bootstrap: starting the installer, and
// ending the whole program when memory is short. Tests put in doubles that
// record the command line and the exit code instead.
struct LaunchServices {
    // WinExec: the command line as the program has always built it, and the
    // argument words it is made of, so that a host that starts programs with
    // words (not a line) splits nothing again. The WinExec result.
    std::function<unsigned(const std::string& command_line, const std::string& program_path,
                           const std::vector<std::string>& words,
                           const platform::StartOptions& options)>
        start_program;
    // Ends the program with this exit code; the real one does not return.
    // When a double returns, the launch returns 0 without starting anything.
    std::function<void(int exit_code)> end_program;
};

// The host's start through platform::start_program, and std::exit.
LaunchServices real_launch_services();

// The operations of the real system. Links the launcher and everything below
// it: only the program and end-to-end tests use it; tests that run the real
// operations with a stand-in installer pass their own launch services.
BootstrapOperations real_bootstrap_operations(const LaunchServices& launch = real_launch_services());

}  // namespace zrk::boot
