// Starting a real program through the host's starter and waiting for its
// end, for the tests of the starter: the system itself never waits for a
// program it started (the installer tells its end through the end signal).
#pragma once

#include <string>
#include <vector>

#include "platform/process.hpp"

namespace zrk::test {

// The host's start (whatever starter is installed), with the process id of
// the started program (0 when it did not start).
unsigned start_host_program(const std::string& dos_path, const std::vector<std::string>& words,
                            const platform::StartOptions& options, int* process_id);

// Waits until a program started by start_host_program has ended and has been
// collected. exit_code: its exit status, or 128 + signal. False for an id
// that was never started here.
bool wait_for_started_program(int process_id, int& exit_code);

}  // namespace zrk::test
