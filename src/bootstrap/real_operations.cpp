// The driver's operations as the program runs them: the real staging volume,
// staging, launch and cleanup over the installed machine. Kept apart so that
// only what runs the whole bootstrap links the launcher.
#include "bootstrap/cleanup.hpp"
#include "bootstrap/driver.hpp"
#include "bootstrap/launch.hpp"
#include "bootstrap/missing_program.hpp"
#include "bootstrap/operations.hpp"
#include "bootstrap/shell.hpp"
#include "bootstrap/staged_files.hpp"
#include "bootstrap/staging.hpp"
#include "bootstrap/staging_volume.hpp"
#include "copy/disk.hpp"
#include "platform/platform.hpp"
#include "system/fs.hpp"
#include "system/setup_file.hpp"

namespace zrk::boot {

BootstrapOperations real_bootstrap_operations(const LaunchServices& launch) {
    BootstrapOperations o;
    o.module_file_name = [] { return platform::machine().module_file_name(); };
    o.read_setup_value = [](const char* key, const char* file, const char* separator,
                            char* buffer, std::uint16_t size) {
        return zrk::read_setup_value(key, file, separator, buffer, size);
    };
    o.set_media_drive = [](char letter) { media_root()[0] = letter; };
    o.read_product_size = read_product_size;
    o.select_staging_directory = select_staging_directory;
    o.draw_staging_line = draw_staging_line;
    o.stage_installer = stage_installer;
    o.change_directory = [](const std::string& directory) {
        return zrk::change_directory(directory);
    };
    o.launch_program = [launch](const std::string& program_path, int argument_count,
                                const std::vector<std::string>& argument_vector, LaunchMode mode) {
        // A staged installer was just copied; a program started from where it
        // lies may not be there, and the box alone does not say why.
        if (mode == LaunchMode::direct) tell_if_program_missing(program_path);
        return launch_program(launch, program_path, argument_count, argument_vector, mode);
    };
    o.cleanup_staging = cleanup_staging;
    o.path_exists = [](const std::string& path, bool& exists) {
        return zrk::path_exists(path, exists);
    };
    o.delete_file = [](const std::string& path) { return zrk::delete_file(path); };
    return o;
}

Status run_bootstrap(int argument_count, const std::vector<std::string>& argument_vector) {
    return run_bootstrap(argument_count, argument_vector, real_bootstrap_operations());
}

}  // namespace zrk::boot
