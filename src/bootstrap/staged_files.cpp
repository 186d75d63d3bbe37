// The record of what this run staged.
#include "bootstrap/staged_files.hpp"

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

bool StagedFiles::holds(const std::string& path) const { return listed(written_, path); }

void StagedFiles::remove_all() {
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) (void)delete_file(*it);
    created_.clear();
    written_.clear();
    if (!made_directory_.empty()) (void)remove_directory(made_directory_);
    made_directory_.clear();
}

void StagedFiles::clear() {
    created_.clear();
    written_.clear();
    made_directory_.clear();
    active_ = false;
}

StagedFiles& staged_files() {
    static StagedFiles record;
    return record;
}

}  // namespace zrk::boot
