// The output rules of expand and compress; see output_file.hpp.
#include "output_file.hpp"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "devices.hpp"
#include "media_tool.hpp"
#include "platform/host_files.hpp"
#include "system/fs.hpp"

namespace zrk::media {

namespace {

// Decides where a verb's output goes and lets a file take its final name only once it is whole.
// prepare settles the kind and the paths, the caller writes to dos_path(), and finish renames the
// temporary file; if finish was not reached or failed, the destructor deletes that file. Both
// prepare and finish call refuse_input, which compares file identities rather than names. The
// remaining helpers find the temporary name, copy mode and time, and word the messages.
std::string host_base_name(const std::string& host_path) {
    return std::filesystem::path(host_path).filename().string();
}

// Whether two names differ, though only in the case of their letters.
bool differ_in_case_only(const std::string& a, const std::string& b) {
    if (a == b || a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds A to Z alone, so README.TXT and readme.txt differ in case only, while other bytes
        // must be equal.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A symbolic link that leads nowhere: the machine finds no file there, yet
// the name is taken.
bool dangling_link(const std::string& host_path) {
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(host_path, ec)) && !ec &&
           !std::filesystem::exists(host_path, ec);
}

// gzip's way: the output has its input's permission bits and time. A file
// system that cannot take them leaves the output as it is.
void copy_mode_and_time(const std::string& from, const std::string& dos_to) {
    namespace fs = std::filesystem;
    std::string to;
    if (platform::machine().host_path(dos_to, to) != 0) return;
    std::error_code ec;
    const fs::file_status status = fs::status(from, ec);
    if (!ec) {
        // Keeps the nine read, write and execute bits and drops the others: 04755 is given as
        // 0755.
        const fs::perms bits = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all;
        fs::permissions(to, status.permissions() & bits, ec);
    }
    // This call sets ec anew, so the time is copied even when the permissions were refused.
    const fs::file_time_type time = fs::last_write_time(from, ec);
    if (!ec) fs::last_write_time(to, time, ec);
}

}  // namespace

bool scratch_beside(const std::string& dos_path, std::string& out) {
    const std::size_t cut = dos_path.find_last_of("\\:");
    // Keeps the separator: Z:\a\b.txt gives Z:\a\. Staying in the same directory lets finish end
    // with a plain rename.
    const std::string directory = cut == std::string::npos ? std::string() : dos_path.substr(0, cut + 1);
    for (unsigned n = 0; n < 1000; ++n) {
        // Runs from ~ZRK0.TMP to ~ZRK999.TMP, which fits the eight and three characters of a DOS
        // name.
        const std::string path = directory + "~ZRK" + std::to_string(n) + ".TMP";
        bool exists = true;
        if (path_exists(path, exists) != Status::ok) return false;
        if (!exists) {
            out = path;
            return true;
        }
    }
    return false;
}

bool Output::refuse_input(std::string& why) const {
    platform::FileIdentity out;
    if (platform::file_identity(platform::machine(), final_path_, out) != 0) return false;
    for (const Input& input : inputs_) {
        platform::FileIdentity in;
        if (platform::file_identity(platform::machine(), input.dos_path, in) != 0) continue;
        if (!platform::same_file(in, out)) continue;
        why = named_ + " is " + input.name + " itself";
        // With input README.TXT and output readme.txt the machine can find one file, whose host
        // name differs from the given one in case only. A link to an input falls to the other
        // branch.
        if (differ_in_case_only(host_base_name(named_), host_base_name(out.host_path))) {
            why += " (names that differ only in case are one name here)";
        } else if (host_base_name(named_) != host_base_name(input.name)) {
            why += " (another name of the same file)";
        }
        why += "; it would be destroyed";
        return true;
    }
    return false;
}

bool Output::prepare(const std::string& named, bool force, const std::vector<Input>& inputs,
                     std::string& why) {
    named_ = named;
    inputs_ = inputs;
    if (named == "-" || named == "/dev/stdout") {
        kind_ = Kind::standard_output;
        named_ = "standard output";
        final_path_ = write_path_ = console_device;
        return true;
    }
    // The qualifier is needed: inside the class, dos_path means the member that returns
    // write_path_.
    if (!media::dos_path(named, final_path_)) {
        why = "cannot handle the name " + named;
        return false;
    }
    // Comes before any look at force, so -f cannot make an input the output.
    if (refuse_input(why)) return false;

    platform::FileIdentity there;
    const platform::Errno looked = platform::file_identity(platform::machine(), final_path_, there);
    if (looked == 0) {
        switch (there.kind) {
        case platform::FileKind::directory:
            why = named + " is a directory";
            return false;
        case platform::FileKind::character_device:
            // A device is written in place, without a temporary file or -f, and the destructor
            // leaves it alone because the kind is not file.
            kind_ = Kind::device;
            write_path_ = final_path_;
            return true;
        case platform::FileKind::other:
            why = named + " exists and is not a regular file";
            return false;
        case platform::FileKind::regular:
            break;
        }
        if (!force) {
            const std::string existing = host_base_name(there.host_path);
            if (existing != host_base_name(named)) {
                why = named + " would replace the existing " + existing +
                      " (names that differ only in case are one name here); give -f to "
                      "overwrite it, or -o to name the output";
            } else {
                why = named + " already exists; give -f to overwrite it";
            }
            return false;
        }
        // finish deletes an existing file only when this is set.
        replaces_ = true;
    } else if (looked == ENOENT && dangling_link(named)) {
        if (!force) {
            why = named + " already exists (a symbolic link that leads nowhere); give -f to replace it";
            return false;
        }
        replaces_ = true;
    } else if (looked != ENOENT) {
        why = "cannot create " + named + ": " + std::strerror(looked);
        return false;
    }
    kind_ = Kind::file;
    // write_path_ stays empty when this fails, which keeps the destructor from deleting anything.
    if (!scratch_beside(final_path_, write_path_)) {
        why = "cannot create " + named + ": no free temporary name beside it";
        return false;
    }
    return true;
}

Output::~Output() {
    if (kind_ == Kind::file && !finished_ && !write_path_.empty()) {
        (void)platform::machine().delete_file(write_path_);
    }
}

bool Output::finish(std::string& why) {
    if (kind_ != Kind::file) {
        finished_ = true;
        return true;
    }
    // The name may have come to stand for an input since prepare.
    if (refuse_input(why)) return false;
    // Done under the temporary name, so the mode and time are settled before the final name
    // appears.
    if (!facts_from_.empty()) copy_mode_and_time(facts_from_, write_path_);
    platform::Machine& m = platform::machine();
    platform::Errno e = m.rename_file(write_path_, final_path_);
    // The rename did not overwrite: the old file loses its read-only mark and is deleted, then the
    // rename is tried again. Without replaces_ the same error means that a file appeared after
    // prepare, and it is kept.
    if (e == EEXIST && replaces_) {
        (void)m.set_read_only(final_path_, false);
        e = m.delete_file(final_path_);
        if (e == 0) e = m.rename_file(write_path_, final_path_);
    } else if (e == EEXIST) {
        why = named_ + " was made by someone else meanwhile; give -f to overwrite it";
        return false;
    }
    if (e != 0) {
        why = "cannot write " + named_ + ": " + std::strerror(e);
        return false;
    }
    finished_ = true;
    return true;
}

std::string Output::written_name() const {
    if (kind_ != Kind::file) return named_;
    platform::FileIdentity there;
    if (platform::file_identity(platform::machine(), final_path_, there) != 0) return named_;
    const std::filesystem::path given(named_);
    // Keeps the directory as the user gave it and takes the last part from the host:
    // out/readme.txt is reported as out/README.TXT if the file is spelled so.
    return (given.parent_path() / host_base_name(there.host_path)).string();
}

}  // namespace zrk::media
