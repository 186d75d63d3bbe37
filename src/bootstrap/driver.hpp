// The top of the bootstrap: decides between running the installer straight
// from the media and staging it to a local directory first, and in the staged
// case takes the run from staging through launch to cleanup and follow-up.
#pragma once

#include <string>
#include <vector>

#include "bootstrap/operations.hpp"
#include "system/status.hpp"

namespace zrk::boot {

// Called once from the first paint of the main window. Argument 0 of the
// vector is the program's path; 1 and up go to the installer unchanged.
Status run_bootstrap(int argument_count, const std::vector<std::string>& argument_vector,
                     const BootstrapOperations& operations);
// The same with the real operations (defined beside real_bootstrap_operations).
Status run_bootstrap(int argument_count, const std::vector<std::string>& argument_vector);

// Reads and deletes boot.zrk in the staging directory. `chain` tells whether
// it named a follow-up program (then in `next_program`).
Status read_chain_file(const BootstrapOperations& operations, const std::string& staging_directory,
                       std::string& next_program, bool& chain);

// Starts the follow-up program without waiting. `next_program` is the BOOT=
// line: its first word (blanks trimmed, double quotes around a word that holds
// blanks) is the program, the other words are its arguments.
Status launch_chained_program(const BootstrapOperations& operations,
                              const std::string& next_program);

// The words of a BOOT= line, as launch_chained_program takes them.
std::vector<std::string> split_chain_command(const std::string& line);

}  // namespace zrk::boot
