// Authoring a set: read the source, compress what pays, lay the files out,
// write the disks through the copy engine's split_copy (the same piece names
// and labels the staging reads), write disk 1's setup file, product file and
// map, read the whole set back as the staging would, and make images.
#include "author/author_set.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "author/images.hpp"
#include "author/plan.hpp"
#include "author/set_check.hpp"
#include "author/source_tree.hpp"
#include "author/stored_names.hpp"
#include "media/map_line.hpp"
#include "media/media_names.hpp"
#include "copy/copy_file.hpp"
#include "copy/disk.hpp"
#include "disk_set.hpp"
#include "lzw/lzw_encoder.hpp"
#include "media_tool.hpp"
#include "platform/dos/dos_machine.hpp"
#include "platform/platform.hpp"

namespace zrk::media::author {

namespace fs = std::filesystem;

namespace {

constexpr const char* verb = "author";
// Directory inside the output root for what must not stay: the compressed forms, the disk
// directories when images are wanted, and the scratch space of the check. Output's destructor
// removes it on success and on failure alike.
constexpr const char* work_name = ".zarnok-author";
// Each disk directory carries its label in this file. It is not one of the set's files, so report
// leaves it out of the names it lists.
constexpr const char* label_file = ".windows-label";
constexpr std::uint8_t selector = 13;
constexpr std::uint32_t most_disks = 999;  // "ZRKINST 999" fills the 11 characters of a label
// Opens map_text in write_disk1. lay_out measures this same constant for the map's bound, so a
// changed header is counted there by itself.
constexpr const char* map_header =
    "; ZRKINST.MAP by zarnok-media author: marker source target size crc32 form pieces disk "
    "stored-name\r\n";

std::string crlf(const std::string& line) { return line + "\r\n"; }

// Binary mode keeps the "\r\n" of the texts as they are on every host. The stream is tested after
// close, so a write that fails only when the buffer is flushed still counts as a failure.
bool write_host_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return static_cast<bool>(out);
}

// What author made, removed again unless the work is done.
struct Output {
    fs::path root;
    bool made_root = false;
    bool done = false;
    // Disk directories or images, entered before they are complete, so that the destructor also
    // removes a half-written one.
    std::vector<fs::path> made;

    // Runs when author_set's Author goes out of scope, whichever way run returned. The work
    // directory goes first in both cases. On failure the entries of `made` follow and the root
    // comes last, because fs::remove takes only an empty directory; a root that was there before
    // the run is left standing.
    ~Output() {
        std::error_code ec;
        fs::remove_all(root / work_name, ec);
        if (done) return;
        for (const fs::path& p : made) fs::remove_all(p, ec);
        if (made_root) fs::remove(root, ec);
    }
};

bool prepare_output(Output& out, std::string& error) {
    std::error_code ec;
    // The link itself is looked at, not its target: an output that is a symbolic link is refused
    // as "not a directory" even when it points to one.
    const fs::file_status status = fs::symlink_status(out.root, ec);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) {
            error = "the output " + out.root.string() + " exists and is not a directory";
            return false;
        }
        // Starting empty is what keeps a failed run's cleanup away from files that author did not
        // write.
        if (!fs::is_empty(out.root, ec)) {
            error = "the output " + out.root.string() +
                    " is not empty; author writes a new set into an empty or new directory";
            return false;
        }
    } else {
        if (!fs::create_directories(out.root, ec)) {
            error = "cannot make the output " + out.root.string() + ": " + ec.message();
            return false;
        }
        // Set only once the directory has really been made. If the next step fails, the destructor
        // removes the new root again.
        out.made_root = true;
    }
    // One call makes both the work directory and "packed", where compress_files puts its results.
    // The root is empty here, so a false result means a failure and not a directory that was
    // already there.
    if (!fs::create_directories(out.root / work_name / "packed", ec)) {
        error = "cannot make a work directory in " + out.root.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// Compresses a file into `packed`; its size, or 0 when it does not pay.
bool compress_host_file(const std::string& from, const std::string& to, std::uint64_t size,
                        std::uint64_t& packed, std::string& error) {
    // Zero tells the caller to store the file in its plain form. It changes only at the very end,
    // after the result has been closed and measured.
    packed = 0;
    std::string dos_from, dos_to;
    if (!dos_path(from, dos_from) || !dos_path(to, dos_to)) {
        error = "cannot handle the name " + from;
        return false;
    }
    std::unique_ptr<platform::File> source, target;
    if (platform::Errno e = platform::machine().open_file(dos_from, platform::OpenMode::read, false, source)) {
        error = "cannot open " + from + ": " + errno_text(e);
        return false;
    }
    if (platform::Errno e = platform::machine().open_file(dos_to, platform::OpenMode::write, false, target)) {
        error = "cannot create " + to + ": " + errno_text(e);
        return false;
    }
    Progress progress("compressing " + base_name(from), size);
    // The lambda captures nothing, so the Progress object travels through the context pointer that
    // is passed beside it.
    const LzwProgress on_progress = [](void* c, std::uint64_t done) {
        static_cast<Progress*>(c)->update(done);
    };
    platform::Errno why = 0;
    const Status s = lzw_compress_file(*source, *target, selector, on_progress, &progress, &why);
    progress.finish();
    // Closed here and not left to the destructor: an error that shows only at close must fail the
    // file, and the size read below has to be that of the finished file.
    const platform::Errno closed = target->close();
    if (s != Status::ok || closed != 0) {
        // Any status but cannot_read is reported as a write failure. When the encoder gave no
        // error number, the one from close is shown.
        error = (s == Status::cannot_read ? "cannot read " + from : "cannot write " + to) + ": " +
                errno_text(why != 0 ? why : closed);
        return false;
    }
    std::uint64_t written = 0;
    int e = 0;
    if (!host_file_size(to, written, e)) {
        error = "cannot read back " + to;
        return false;
    }
    // The comparison is in bytes and strict: a file of 1000 bytes that packs to 1000 or more
    // leaves `packed` at 0. The useless packed file stays in the work directory and is removed
    // with it.
    if (written < size) packed = written;
    return true;
}

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// Drive A a changer over the disk directories, drive Z the host's root.
std::string writer_machine_text(const std::vector<fs::path>& disks) {
    // The directories are listed in disk order, and insert_disk depends on that: medium 0 of drive
    // A has to be disk 1, medium 1 disk 2 and so on. A single disk is given as a plain path
    // instead of a list of media.
    std::string text = "[drive A]\ntype = removable\n";
    if (disks.size() == 1) {
        text += "path = " + quoted(disks[0]) + "\n";
    } else {
        text += "media =";
        for (const fs::path& d : disks) text += " " + quoted(d);
        text += "\n";
    }
    return text + "\n[drive Z]\ntype = fixed\npath = /\n";
}

// The prompt of the writing side: the wanted disk from the changer.
void insert_disk(void* context, std::string&, const char*, std::uint32_t disk, const char*,
                 std::uint16_t& stop, std::uint16_t) {
    // The context is the machine that write_entries built; it is passed both in the direct call
    // there and as the context of the copy request.
    platform::dos::DosMachine& m = *static_cast<platform::dos::DosMachine*>(context);
    const std::size_t count = std::max<std::size_t>(1, m.medium_count(0));
    // Media count from 0 and disks from 1. Wanting disk 3 with medium 0 in the drive takes two
    // steps, since 2 + 1 is 3. The bound of `count` steps ends the search for a disk number that
    // no medium has.
    for (std::size_t i = 0; i < count && m.current_medium(0) + 1 != disk; ++i)
        (void)m.insert_next_medium(0);
    // Nonzero when the wanted disk is still not in the drive after the search.
    stop = m.current_medium(0) + 1 == disk ? 0 : 1;
}

// One run's state, handed from step to step: compress_files fills `planned` and `packed_at`,
// lay_out turns them into `plan`, make_disks fills `disk_dirs`, and write_disk1 the texts and the
// byte count. The steps work only in the order run calls them. The options are held by reference
// and must outlive the object.
struct Author {
    const AuthorOptions& options;
    Output output;
    SourceTree tree;
    std::vector<SourceFile> planned;     // parallel to tree.files
    // Has an entry for each file of tree.files, also for those that were not compressed, so that
    // Placement::file indexes both lists.
    std::vector<std::string> packed_at;  // host paths of the compressed forms
    Plan plan;
    // Disk n is at index n - 1. The paths are canonical, ready for the machine's drive
    // description.
    std::vector<fs::path> disk_dirs;
    std::string map_text;
    std::string product_text;
    // Sum of the files' unpacked sizes, the map and the product file. Loose files and the setup
    // file are not part of it.
    std::uint64_t staged_bytes = 0;

    int refuse(const std::string& what) { return fail(verb, what); }
    fs::path work() const { return output.root / work_name; }

    // Adds exactly one element to both lists for each file, whether or not it was compressed;
    // skipping one would shift every later index. Empty files are not tried, as nothing can be
    // smaller than 0 bytes.
    bool compress_files(std::string& error) {
        for (std::size_t i = 0; i < tree.files.size(); ++i) {
            const ProductFile& f = tree.files[i];
            SourceFile s;
            s.name = f.name;
            s.size = f.size;
            s.may_split = f.may_split;
            s.start_disk = f.start_disk;
            const std::string packed = (work() / "packed" / f.name).string();
            if (f.may_compress && f.size > 0 &&
                !compress_host_file(f.host_path, packed, f.size, s.packed, error))
                return false;
            planned.push_back(s);
            packed_at.push_back(packed);
        }
        return true;
    }

    // Length of a map line before the CRC, the piece count, the disk and the stored name are
    // known. Wide values stand in for them: a CRC with all bits set, a two-digit piece count, disk
    // 999 and a full 8.3 name.
    std::string map_line_bound(const ProductFile& f) const {
        return authored_map_line(f.name, f.target, f.size, 0xFFFFFFFFu, false, 10, most_disks,
                                 "XXXXXXXX.XXX");
    }

    bool lay_out(std::string& error) {
        std::vector<FixedFile> disk1;
        disk1.push_back({"WINDOWS.STP", setup_file_text().size()});
        // Ten digits, the largest 32-bit number, stand in for the size field. A computed field
        // such as "1500K" is shorter.
        disk1.push_back({"WINDOWS.PRD", product_file_text(tree.manifest.product, "4294967295").size()});
        std::uint64_t map_bound = std::string(map_header).size();
        for (const ProductFile& f : tree.files) map_bound += map_line_bound(f).size();
        disk1.push_back({"ZRKINST.MAP", map_bound});
        // Loose files go onto disk 1 as they are, with no compression and no line in the map.
        for (const ProductFile& f : tree.loose) disk1.push_back({f.name, f.size});
        if (!plan_set(options.format, planned, disk1, plan, error)) return false;
        if (plan.disks.size() > most_disks) {
            error = "the set would need " + std::to_string(plan.disks.size()) + " disks, more than " +
                    std::to_string(most_disks) + " labels can number";
            return false;
        }
        // The plan is made for a CD as for any other format, and only its result shows whether one
        // disc was enough.
        if (options.format.cd && plan.disks.size() > 1) {
            error = "the files do not fit on one CD";
            return false;
        }
        return true;
    }

    // For images the disk directories are only an intermediate form and live in the work
    // directory. Otherwise they are the result itself, and `made` has to know them.
    bool make_disks(std::string& error) {
        const fs::path base = options.images ? work() / "disks" : output.root;
        for (std::size_t n = 1; n <= plan.disks.size(); ++n) {
            const fs::path d = base / ("disk" + std::to_string(n));
            std::error_code ec;
            fs::create_directories(d, ec);
            // Recorded before `ec` is looked at, so that a directory whose label cannot be written
            // is removed too.
            if (!options.images) output.made.push_back(d);
            if (ec || !write_host_text(d / label_file, set_label(static_cast<std::uint32_t>(n)) + "\n")) {
                error = "cannot make the disk directory " + d.string();
                return false;
            }
            // Only now, as canonical needs a path that exists.
            disk_dirs.push_back(fs::canonical(d, ec));
        }
        return true;
    }

    bool write_entries(std::string& error) {
        // The files are written through a DOS machine of their own, with the disk directories as
        // the media of drive A. `installed` is declared after the machine and so is destroyed
        // first, which ends the installation while the machine still exists.
        std::unique_ptr<platform::dos::DosMachine> machine = platform::dos::machine_from_text(
            writer_machine_text(disk_dirs), "/", "zarnok-media author disks", error);
        if (machine == nullptr) return false;
        platform::ScopedMachine installed(*machine);
        for (const Placement& p : plan.entries) {
            const ProductFile& f = tree.files[p.file];
            std::string source;
            if (!dos_path(p.compressed ? packed_at[p.file] : f.host_path, source)) {
                error = "cannot handle the name " + f.host_path;
                return false;
            }
            std::uint16_t stop = 0;
            std::string root;
            // Puts the entry's first disk into the drive before the copy starts, because the
            // previous entry may have ended on another one. The same function goes into the
            // request as its prompt.
            insert_disk(machine.get(), root, "", p.first_disk, "", stop, 0);
            media_root() = disk_root;

            // The request keeps a bare pointer to these sizes, so the vector has to live until
            // copy_file returns.
            std::vector<std::uint32_t> sizes(p.piece_sizes.begin(), p.piece_sizes.end());
            CopyRequest r;
            r.source_path = source;
            r.target_path = std::string(disk_root) + stored_file_name(f.name, p.compressed, 0, 1);
            // Set for every entry, including those that have a single piece.
            r.split = 1;
            r.disk_number = p.first_disk;
            r.piece_count = static_cast<std::uint32_t>(sizes.size());
            r.label_text = label_text;
            r.product_name = product_name;
            r.prompt = insert_disk;
            r.context = machine.get();
            r.piece_sizes = sizes.data();
            r.piece_sizes_count = sizes.size();
            if (Status s = copy_file(r); s != Status::ok) {
                error = "cannot write " + f.name + " onto disk " + std::to_string(p.first_disk) +
                        " (" + status_name(s) + ")";
                return false;
            }
        }
        return true;
    }

    bool write_disk1(std::string& error) {
        map_text = map_header;
        std::uint64_t entries_bytes = 0;
        for (const Placement& p : plan.entries) {
            const ProductFile& f = tree.files[p.file];
            std::uint32_t crc = 0;
            std::uint64_t size = 0;
            // The CRC is taken from the original file, never from its packed form. A size that
            // differs from the one first read means that the plan no longer fits the file, so the
            // run ends.
            if (!host_file_crc(f.host_path, crc, size) || size != f.size) {
                error = "cannot read " + f.host_path + " (or it changed while author ran)";
                return false;
            }
            entries_bytes += size;
            // The map names only the first stored piece, next to the number of pieces and the disk
            // the first one is on.
            map_text += authored_map_line(f.name, f.target, f.size, crc, p.compressed,
                                          p.piece_sizes.size(), p.first_disk, p.stored_names[0]);
        }

        // The requirement counts the staged product file, whose size field
        // is part of it: two rounds settle it.
        std::string field = tree.manifest.size_field.value_or("0K");
        // For example, "0K" gives 1535998 bytes and so "1500K". That field is three characters
        // longer, which makes 1536001 bytes and "1501K". The third round has a text of the same
        // length and changes nothing. A size from the manifest is never replaced; the rounds then
        // only measure.
        for (int round = 0; round < 3; ++round) {
            product_text = product_file_text(tree.manifest.product, field);
            staged_bytes = entries_bytes + map_text.size() + product_text.size();
            if (!tree.manifest.size_field) field = size_field_for(staged_bytes);
        }
        // The last round may have set a new field after its text was built, so the text is made
        // once more.
        product_text = product_file_text(tree.manifest.product, field);
        std::uint32_t asked = 0;
        // Checks the field with parse_size, which fails when the size cannot be expressed.
        if (!parse_size(field.c_str(), asked)) {
            error = "the staged files take " + std::to_string(staged_bytes) +
                    " bytes, more than the product file's size field can ask for";
            return false;
        }
        // Matters for a size given in the manifest, since a computed one is rounded up: "1500K"
        // asks for 1536000 bytes and is refused when the files take 1536001.
        if (asked < staged_bytes) {
            error = "the manifest's size " + field + " (" + std::to_string(asked) +
                    " bytes) is less than the " + std::to_string(staged_bytes) +
                    " bytes the staged files take";
            return false;
        }

        const fs::path first = disk_dirs[0];
        if (!write_host_text(first / "WINDOWS.STP", setup_file_text()) ||
            !write_host_text(first / "WINDOWS.PRD", product_text) ||
            !write_host_text(first / "ZRKINST.MAP", map_text)) {
            error = "cannot write the files of disk 1 into " + first.string();
            return false;
        }
        for (const ProductFile& f : tree.loose) {
            std::error_code ec;
            fs::copy_file(f.host_path, first / f.name, fs::copy_options::overwrite_existing, ec);
            if (ec) {
                error = "cannot copy " + f.host_path + " onto disk 1: " + ec.message();
                return false;
            }
        }
        return true;
    }

    // Runs before any image is made, so images come only from directories that passed check_set.
    // Just the first problem found is reported.
    bool read_back(std::string& error) {
        const fs::path scratch = work() / "check";
        std::error_code ec;
        fs::create_directories(scratch, ec);
        std::vector<std::string> disks;
        for (const fs::path& d : disk_dirs) disks.push_back(d.string());
        const SetReport report = check_set(disks, fs::canonical(scratch, ec).string(), false);
        if (report.problems.empty()) return true;
        error = "the written set does not read back: " + report.problems.front();
        return false;
    }

    bool make_images(std::string& error) {
        for (std::size_t n = 1; n <= disk_dirs.size(); ++n) {
            const fs::path image = output.root / image_name(options.format, static_cast<unsigned>(n));
            // Entered before make_image runs, so that an image left half written by a failure is
            // removed.
            output.made.push_back(image);
            if (!make_image(options.format, disk_dirs[n - 1].string(),
                            set_label(static_cast<std::uint32_t>(n)), image.string(), error))
                return false;
        }
        return true;
    }

    void report() const {
        for (std::size_t n = 1; n <= disk_dirs.size(); ++n) {
            std::vector<std::string> names;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(disk_dirs[n - 1], ec)) {
                const std::string name = e.path().filename().string();
                if (name != label_file) names.push_back(name);
            }
            // A directory iterator gives the names in no set order; sorting keeps the report the
            // same from run to run.
            std::sort(names.begin(), names.end());
            const DiskUse& use = plan.disks[n - 1];
            // Taken from the plan's cluster count, not measured on the directory. A 1.44M disk
            // with 2800 of its 2847 clusters used shows 47 * 512 = 24064 bytes.
            const std::uint64_t free_bytes =
                (options.format.clusters - use.used_clusters) * options.format.cluster_bytes;
            std::printf("disk %zu (%s): %zu files, %llu bytes free:", n,
                        set_label(static_cast<std::uint32_t>(n)).c_str(), names.size(),
                        static_cast<unsigned long long>(free_bytes));
            for (const std::string& name : names) std::printf(" %s", printable(name).c_str());
            std::printf("\n");
        }
        std::printf("%zu files on %zu disk%s of %s in %s; the staged files take %llu bytes\n",
                    tree.files.size(), disk_dirs.size(), disk_dirs.size() == 1 ? "" : "s",
                    options.format.name.c_str(), printable(output.root.string()).c_str(),
                    static_cast<unsigned long long>(staged_bytes));
    }

    // The source, the manifest and the image tools are checked before prepare_output, so these
    // refusals come before anything is created. From there on, any return that does not reach
    // `done` makes Output's destructor undo the work.
    int run() {
        // Absolute paths: the DOS machine moves the working directory.
        std::string error;
        std::error_code ec;
        const std::string source = fs::absolute(options.source, ec).lexically_normal().string();
        const std::string manifest =
            options.manifest.empty() ? "" : fs::absolute(options.manifest, ec).string();
        if (!read_source_tree(source, manifest, tree, error)) return refuse(error);
        if (options.images && !image_tools_present(options.format, error)) return refuse(error);
        output.root = fs::absolute(options.output, ec).lexically_normal();
        if (!prepare_output(output, error)) return refuse(error);
        // The || chain stops at the first step that fails, and `error` then holds that step's
        // message.
        if (!compress_files(error) || !lay_out(error) || !make_disks(error) ||
            !write_entries(error) || !write_disk1(error) || !read_back(error))
            return refuse(error);
        if (options.images && !make_images(error)) return refuse(error);
        if (!options.quiet) report();
        output.done = true;
        return exit_ok;
    }
};

}  // namespace

// lay_out measures this text and write_disk1 writes it, so the planned size is the real one.
std::string setup_file_text() {
    return crlf("; the bootstrap stages the installer into a local directory and starts it there") +
           crlf("bootstrap = TRUE;");
}

std::string product_file_text(const std::string& product, const std::string& size_field) {
    // The third line: three words, four quoted texts, then the size field
    // followed by a space.
    return crlf("[Zarnok Installer product file]") + crlf(product) +
           crlf("ZARNOK PRODUCT 1 \"" + std::string(product_name) + "\" \"" + version_text +
                "\" \"" + product + "\" \"C:\\ZARNOK\" " + size_field + " ;");
}

// Rounds up, so the field never asks for less than `bytes`: 1536000 gives "1500K", 1536001 gives
// "1501K" and 0 gives "0K".
std::string size_field_for(std::uint64_t bytes) {
    return std::to_string((bytes + 1023) / 1024) + "K";
}

int author_set(const AuthorOptions& options) {
    // The initializers follow the order of Author's members, so a new member needs its place here
    // too. The destructor of `a` does the cleanup after run has given its exit code.
    Author a{options, {}, {}, {}, {}, {}, {}, {}, {}, 0};
    return a.run();
}

}  // namespace zrk::media::author
