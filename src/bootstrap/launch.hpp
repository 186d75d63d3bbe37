// The installer launch: the memory check, the installer's command line, the
// hidden window, the CTL3DV2 update, the start and, for the staged installer,
// the wait for its end message; start errors are told in message boxes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bootstrap/operations.hpp"
#include "system/status.hpp"

namespace zrk::boot {

constexpr std::uint32_t memory_threshold = 3072000;
constexpr std::size_t command_line_size = 1024;

constexpr const char* no_memory_message =
    "There is not enough memory to run the Zarnok Installer. Please make more memory available.";
// For a start error that has no message of its own; %u is the code.
constexpr const char* unknown_start_error_format =
    "The Zarnok Installer could not be started (error %u).";

// The message for a start error below 32; null for a code without one.
const char* start_error_message(unsigned code);

// The command line: the path, one space, then arguments 1 to count-1
// separated by single spaces, cut to fit the buffer. `words` receives the
// arguments as they stand in it, for a start that needs no re-splitting.
std::string build_command_line(const std::string& program_path, int argument_count,
                               const std::vector<std::string>& argument_vector,
                               std::vector<std::string>* words = nullptr);

// Starts the program through `services`; in staged mode returns when the
// installer's exit message (process_values().exit_message) has arrived. When
// memory is short it ends the program through `services` instead. Always 0.
Status launch_program(const LaunchServices& services, const std::string& program_path,
                      int argument_count, const std::vector<std::string>& argument_vector,
                      LaunchMode mode);

}  // namespace zrk::boot
