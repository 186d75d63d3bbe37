// Staging cleanup: deletes the listed files by their source names.
#include "bootstrap/cleanup.hpp"

#include <memory>
#include <string>

#include "bootstrap/contract.hpp"
#include "bootstrap/error_line.hpp"
#include "bootstrap/staged_files.hpp"
#include "media/map_entry.hpp"
#include "media/map_line.hpp"
#include "platform/platform.hpp"
#include "system/fs.hpp"
#include "system/input_file.hpp"
#include "system/text.hpp"

namespace zrk::boot {

namespace {

// A cleanup that stops leaves files behind: the line says where and why.
Status stopped_at(const std::string& path, const char* what, Status s) {
    write_error_line("the cleanup stopped at " + path + ": " + what + " (status " +
                     std::to_string(status_number(s)) + "); the files not yet deleted stay");
    return s;
}

// One line of the list: deletes the file it names, if it is there. The list
// names its files by their source names, with a target or without.
Status delete_listed(const char* line, const std::string& rooted, const std::string& relative) {
    const ClassifiedLine entry = classify_map_line(line);
    using Kind = ClassifiedLine::Kind;
    // The list itself goes last.
    if (entry.kind != Kind::file && entry.kind != Kind::no_target) return Status::ok;
    // The list is written by another program: a name that would reach
    // outside the staging directory is passed over.
    std::string path;
    if (!compose_inside(rooted, relative, entry.source, path)) return Status::ok;
    bool exists = false;
    if (Status s = path_exists(path, exists); s != Status::ok)
        return stopped_at(path, "cannot look for it", s);
    if (!exists) return Status::ok;
    if (Status s = delete_file(path); s != Status::ok) return stopped_at(path, "cannot delete it", s);
    return Status::ok;
}

}  // namespace

Status cleanup_staging(const std::string& staging_directory, bool pre_existing) {
    const std::string list_path =
        make_path(staging_directory, "", file_list_name, file_list_extension);
    std::unique_ptr<platform::File> list;
    // The installer leaves the list; without it nothing is known to be ours.
    if (open_input(list_path, true, list) != 0) {
        write_error_line("the installer left no file list " + list_path +
                         ": nothing was cleaned up, the staged files stay");
        return Status::not_found;
    }
    const PathPieces staging = split_path(list_path);

    char line[line_buffer_size];
    for (;;) {
        bool got = false;
        // A list that cannot be read to its end leaves everything in place.
        if (list->read_line(line, sizeof line, got) != 0)
            return stopped_at(list_path, "cannot read the list", Status::cannot_read);
        if (!got) break;
        if (Status s = delete_listed(line, staging.rooted, staging.relative); s != Status::ok) {
            return s;
        }
    }
    (void)list->close();
    list.reset();

    // What is left fails silently: a directory still holding files stays.
    (void)delete_file(list_path);
    (void)delete_file(make_path(staging.rooted, staging.relative, product_file_name,
                                product_file_extension));
    // The directory is done with: its lock goes before the directory can.
    staged_files().unlock();
    if (!pre_existing) {
        (void)remove_directory(make_path(staging.rooted, staging.relative, "", ""));
    }
    return Status::ok;
}

}  // namespace zrk::boot
