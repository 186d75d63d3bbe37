// The programs this process started (the installer, the follow-up), with
// the programs they started where their end was followed. Windows refuses
// to delete the file of a running program, and an installer posts its end
// message just before it ends: the cleanup's deletions wait for it here, a
// little, instead of leaving its files behind.
#pragma once

namespace zrk::platform::win32 {

// Waits up to `timeout_ms` for every such program to end: true when one was
// running, or had ended since the last wait, and all have ended now; false
// when there was none (or the wait ran out).
bool wait_for_programs_to_end(unsigned timeout_ms);

}  // namespace zrk::platform::win32
