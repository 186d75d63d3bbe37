// The record of what this run staged.
#include "bootstrap/staged_files.hpp"

#include <cerrno>

#include "platform/host_files.hpp"
#include "system/fs.hpp"
#include "system/text.hpp"

namespace zrk::boot {

namespace {

bool listed(const std::vector<std::string>& paths, const std::string& path) {
    for (const std::string& p : paths) {
        if (same_text_nocase(p, path)) return true;
    }
    return false;
}

}  // namespace

void StagedFiles::begin() {
    clear();
    active_ = true;
}

void StagedFiles::made_directory(const std::string& path) { made_directory_ = path; }

void StagedFiles::created(const std::string& path) {
    if (!listed(created_, path)) created_.push_back(path);
}

void StagedFiles::written(const std::string& path) {
    if (!listed(written_, path)) written_.push_back(path);
}

LockOutcome StagedFiles::lock(const std::string& directory) {
    unlock();
    const std::string path = make_path(directory, "", staging_lock_name, staging_lock_extension);
    platform::FileIdentity before;
    const bool existed = platform::file_identity(platform::machine(), path, before) != ENOENT;
    std::unique_ptr<platform::File> file;
    if (platform::machine().open_file(path, platform::OpenMode::append_update, false, file) != 0 ||
        !file)
        return LockOutcome::failed;
    const platform::Errno locked = file->try_lock();
    if (locked == EBUSY) {
        // Another bootstrap's: its file stays as it is.
        file.reset();
        return LockOutcome::taken_by_another;
    }
    if (locked != 0 && locked != ENOSYS) {
        file.reset();
        if (!existed) (void)delete_file(path);
        return LockOutcome::failed;
    }
    // The file may have been deleted by its last holder between our open
    // and our lock: then the lock is on a file nobody else can find.
    platform::FileIdentity now;
    platform::OpenFileFacts facts;
    if (locked == 0 && file->facts(facts) == 0 &&
        (platform::file_identity(platform::machine(), path, now) != 0 ||
         now.device != facts.device || now.inode != facts.node)) {
        file.reset();
        return LockOutcome::taken_by_another;
    }
    lock_file_ = std::move(file);
    lock_path_ = path;
    return LockOutcome::held;
}

void StagedFiles::unlock() {
    if (!lock_file_) return;
    // Deleted while still held, so that nobody takes a lock on a file that
    // is on its way out.
    (void)delete_file(lock_path_);
    (void)lock_file_->close();
    lock_file_.reset();
    lock_path_.clear();
}

bool StagedFiles::holds(const std::string& path) const { return listed(written_, path); }

void StagedFiles::remove_all() {
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) (void)delete_file(*it);
    created_.clear();
    written_.clear();
    unlock();
    if (!made_directory_.empty()) (void)remove_directory(made_directory_);
    made_directory_.clear();
}

void StagedFiles::clear() {
    unlock();
    created_.clear();
    written_.clear();
    made_directory_.clear();
    room_beyond_requirement_.reset();
    active_ = false;
}

StagedFiles& staged_files() {
    static StagedFiles record;
    return record;
}

}  // namespace zrk::boot
