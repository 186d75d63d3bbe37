// What this run's staging wrote into the staging directory. The installer is
// started only from among these files (never a tavik.exe an earlier run left
// behind), and a staging that fails or is stopped takes them away again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace zrk::boot {

// The lock file of a staging directory, ZRKBOOT.LCK: whoever holds its lock
// stages there. It is taken when the directory is chosen and given up when
// the cleanup (or a failed staging) is done with the directory.
constexpr const char* staging_lock_name = "ZRKBOOT";
constexpr const char* staging_lock_extension = "LCK";

enum class LockOutcome { held, taken_by_another, failed };

class StagedFiles {
public:
    // A new staging starts: nothing written yet.
    void begin();
    // The staging directory was made by this run (it goes in remove_all too).
    void made_directory(const std::string& path);
    // The free bytes the chosen volume had beyond the space requirement when
    // it was chosen. The reserve the copies keep free never eats into the
    // room the product file asked for.
    void chose_volume(std::uint64_t room_beyond_requirement) { room_beyond_requirement_ = room_beyond_requirement; }
    std::optional<std::uint64_t> room_beyond_requirement() const { return room_beyond_requirement_; }
    // A copy is about to create `path`, which was not there (a partial file
    // counts: it must go too).
    void created(const std::string& path);
    // The copy into `path` ended well.
    void written(const std::string& path);
    // A staging ran in this process (launches outside a staged run are not asked about).
    bool active() const { return active_; }
    // `path` was written whole by this run (names compared as DOS compares them).
    bool holds(const std::string& path) const;
    // Takes the lock of `directory` (creating its lock file). Another
    // bootstrap holding it: taken_by_another, and nothing is changed.
    LockOutcome lock(const std::string& directory);
    // Deletes the lock file and lets the lock go. Safe when none is held.
    void unlock();

    // Deletes every file this run created, newest first, gives up the lock,
    // then removes a directory it made; failures are passed over. A file
    // that was there before is not this run's to delete.
    void remove_all();
    void clear();

private:
    bool active_ = false;
    std::vector<std::string> created_;
    std::vector<std::string> written_;
    std::string made_directory_;
    std::optional<std::uint64_t> room_beyond_requirement_;
    std::unique_ptr<platform::File> lock_file_;
    std::string lock_path_;
};

// The record of the current process.
StagedFiles& staged_files();

}  // namespace zrk::boot
