// Why the staging stopped, for the run's last line on standard error. The
// system's boxes say nothing when the media lack a file, a map name is
// refused or a copy fails, and the program ends as if all were well; the line
// names the entry, the disk, what was looked for and what was found.
#pragma once

#include <string>

namespace zrk::boot {

// Keeps the reason of the stop ("DATA.BIN: not on disk 1 under any of its
// names (...)"); the first of a run holds.
void note_staging_stop(const std::string& reason);
// The reason kept; empty when the staging did not stop, or stopped where a
// line of its own already says why (a disk search, a stop request).
const std::string& staging_stop_reason();
// Forgets it: a new staging starts.
void clear_staging_stop();

}  // namespace zrk::boot
