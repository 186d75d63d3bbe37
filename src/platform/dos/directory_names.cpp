// The kept names of host directories and the stamps that tell when they hold.
#include "platform/dos/directory_names.hpp"

#include <vector>

#include "platform/ascii.hpp"

namespace zrk::platform::dos {

namespace {

// Answers case-blind name lookups in a host directory from names grouped by their upper-case form.
// A lookup goes through current, which compares a fresh stamp with the kept one and lists the
// directory when they differ. Code that changes a directory calls before_change first, makes its
// change, then calls added or removed; both end in enter, which edits the kept groups and renews
// the stamp, or drops the entry when its state before the change was not known to be current.
std::string upper_case(const std::string& name) {
    std::string out = name;
    for (char& c : out) c = ascii_upper(c);
    return out;
}

}  // namespace

bool DirectoryNames::stamp_of(const host::Directory& dir, Stamp& out) {
    host::EntryInfo info;
    if (host::stat_entry(dir, ".", host::Links::refuse, info) != 0) return false;
    out.identity = info.identity;
    out.modify_seconds = info.times.modify_seconds;
    out.modify_nanoseconds = info.times.modify_nanoseconds;
    out.change_seconds = info.change_seconds;
    out.change_nanoseconds = info.change_nanoseconds;
    out.size = info.size;
    // One nonzero field of the four is enough. With all four at zero, a later change could leave
    // the stamp equal, so the caller must not rely on it.
    const bool has_times = out.modify_seconds != 0 || out.modify_nanoseconds != 0 ||
                           out.change_seconds != 0 || out.change_nanoseconds != 0;
    return has_times;
}

// The pointer leads into kept_ or unkept_, and the next lookup may overwrite or drop what it
// points to, so use it at once.
DirectoryNames::Kept* DirectoryNames::current(const host::Directory& dir) {
    Stamp now;
    const bool stamped = stamp_of(dir, now);
    if (stamped) {
        if (const auto at = kept_.find(now.identity); at != kept_.end() && at->second.stamp == now)
            return &at->second;
    }
    std::vector<std::string> names;
    if (listings_ != nullptr) ++*listings_;
    if (host::list_directory(dir, names) != 0) {
        if (stamped) kept_.erase(now.identity);
        return nullptr;
    }
    // A directory without times is listed for this lookup alone.
    Kept* kept = &unkept_;
    if (stamped) {
        // Everything goes when a new identity would be the 257th entry; relisting a directory
        // already among the 256 drops nothing.
        if (kept_.size() >= kept_directories && kept_.count(now.identity) == 0) kept_.clear();
        kept = &kept_[now.identity];
    }
    kept->stamp = now;
    kept->groups.clear();
    for (const std::string& name : names) kept->groups[upper_case(name)].insert(name);
    return kept;
}

bool DirectoryNames::least_ignoring_case(const host::Directory& dir, const std::string& name,
                                         std::string& found) {
    const Kept* kept = current(dir);
    if (kept == nullptr) return false;
    const auto group = kept->groups.find(upper_case(name));
    if (group == kept->groups.end() || group->second.empty()) return false;
    // With Readme and README both on the host, any spelling finds README, since 'E' sorts before
    // 'e'.
    found = *group->second.begin();
    return true;
}

DirectoryNames::Change DirectoryNames::before_change(const host::Directory& dir) {
    Change change;
    Stamp now;
    if (!stamp_of(dir, now)) return change;
    change.identity_ = now.identity;
    const auto at = kept_.find(now.identity);
    change.current_ = at != kept_.end() && at->second.stamp == now;
    return change;
}

void DirectoryNames::added(const Change& change, const host::Directory& dir,
                           const std::string& name) {
    enter(change, dir, name, true);
}

void DirectoryNames::removed(const Change& change, const host::Directory& dir,
                             const std::string& name) {
    enter(change, dir, name, false);
}

void DirectoryNames::enter(const Change& change, const host::Directory& dir,
                           const std::string& name, bool add) {
    const auto at = kept_.find(change.identity_);
    if (at == kept_.end()) return;
    Stamp now;
    if (!change.current_ || !stamp_of(dir, now) || !(now.identity == change.identity_)) {
        kept_.erase(at);  // listed afresh at the next lookup
        return;
    }
    auto& groups = at->second.groups;
    const std::string key = upper_case(name);
    if (add) {
        groups[key].insert(name);
    } else if (const auto group = groups.find(key); group != groups.end()) {
        group->second.erase(name);
        if (group->second.empty()) groups.erase(group);
    }
    // The change itself moved the directory's times; with the old stamp the next lookup would list
    // again.
    at->second.stamp = now;
}

}  // namespace zrk::platform::dos
