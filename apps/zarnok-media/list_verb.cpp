// zarnok-media list: the map of a disk set, entry by entry, with how and
// where each file lies on the disks, found as the staging finds it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "command_line.hpp"
#include "copy/disk.hpp"
#include "disk_operands.hpp"
#include "media/media_names.hpp"
#include "disk_set.hpp"
#include "media_tool.hpp"
#include "system/fs.hpp"

namespace zrk::media {

namespace {

// Checks each map entry of a disk set against the disks and prints the result as an aligned table,
// without expanding or writing a file. run_list opens the DiskSet, reads the map lines and turns
// each entry into a Row; inspect fills in the rows the staging would copy, and print_rows prints
// them once all are known. The DiskSet is shared state: its insert decides which disk the path
// lookups see, so a lookup or size must be taken while the right disk is in. Failure lines go out
// during the walk, before the table, and a missing or refused entry makes the exit status a
// failure without stopping the rest.
constexpr const char* verb = "list";
// A file in more pieces than this is taken as a broken chain of names.
constexpr std::uint32_t most_pieces = 255;

// The text is a printf format, so a literal percent sign in it is doubled and program_name fills
// the single %s.
void print_help() {
    std::printf(
        "Usage: %s list DISK...\n"
        "Lists the map (ZRKINST.MAP) of a set of distribution disks: every file the\n"
        "installer's staging copies, with the disk it starts on and how it is\n"
        "stored. Each DISK is a directory holding one disk, labelled 'ZRKINST n' in\n"
        "its .windows-label file, a disk image (a FAT floppy image labelled so, or\n"
        "an ISO 9660 CD image), or a directory whose labelled subdirectories and\n"
        "disk images are the disks; give them in any order. The map is read from\n"
        "disk 1, or else from the first disk that has it. A single DISK without a\n"
        "label (a directory without labelled subdirectories, or a FAT image), or a\n"
        "CD image, is taken as a copy that holds every disk's files. Several disks must each carry a label\n"
        "of the set, and no directory or label may come twice.\n"
        "\n"
        "  -h, --help   show this help and exit\n"
        "  --version    show the version and exit\n"
        "\n"
        "Output: a header line, then one line per map entry in map order, in\n"
        "columns separated by blanks (no field holds a blank; '-' is an empty one):\n"
        "  SOURCE  the name in the map, as written\n"
        "  TARGET  the name the file is extracted or staged under ('-': none)\n"
        "  DISK    the disk number that applies to the entry (an entry without a\n"
        "          readable disk field takes the one of the entry before)\n"
        "  STORED  plain, compressed, pieces (split over consecutive disks),\n"
        "          compressed+pieces; or\n"
        "          skipped  the staging leaves it out: a source beginning with %%,\n"
        "                   the map ZRKINST.MAP itself, or an entry without target;\n"
        "          missing  on none of its four names (plain, first piece,\n"
        "                   compressed, compressed first piece), on a disk that is\n"
        "                   not given, or with a piece missing;\n"
        "          refused  a name that would reach outside the disk or the output\n"
        "                   directory (a drive, a root, '..'), with control\n"
        "                   characters, an empty name, a colon or a forward slash,\n"
        "                   or longer than the host allows (255 bytes)\n"
        "  DISKS   the disks it lies on: 2, or 2-4 for pieces\n"
        "  SIZES   the stored size of each piece in bytes, separated by commas\n"
        "  SIZE    the size of the file in bytes when it is stored plain ('-' for a\n"
        "          compressed file: only expanding it tells)\n"
        "  FILES   the names it lies under on the disks, separated by commas\n"
        "Lines that are no map entry (comments, lines without a quoted marker) are\n"
        "not listed. Each missing or refused entry also gets a line on standard\n"
        "error saying why. Control characters in names are shown as \\ and three\n"
        "octal digits (ESC as \\033).\n"
        "\n"
        "Exit status: 0 when every entry the staging copies is there, 1 when one is\n"
        "missing or refused or the map cannot be read, 2 for a wrong command line.\n",
        program_name);
}

// One line of the table, all as text so that '-' or '?' can stand in for a number. The order of
// the fields matters: run_list fills them by position, and fields() in print_rows lists them in
// the same order as the header.
struct Row {
    std::string source, target, disk, stored, disks, sizes, size, files;
};

// The size of a file on the disk in the drive: the host's for a directory,
// counted by reading it for a disk image (which has no host file for it).
std::string host_size(const std::string& dos, std::uint64_t& total) {
    std::string host;
    std::uintmax_t size = 0;
    if (platform::machine().host_path(dos, host) == 0) {
        std::error_code ec;
        size = std::filesystem::file_size(host, ec);
        // On an error file_size returns the largest uintmax_t value, so this must return before
        // that reaches total.
        if (ec) return "?";
    } else {
        std::unique_ptr<platform::File> file;
        if (platform::machine().open_file(dos, platform::OpenMode::read, false, file) != 0) return "?";
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            std::size_t got = 0;
            if (file->read(buffer.data(), buffer.size(), got) != 0) return "?";
            size += got;
            // A read that does not fill the buffer marks the end. A file of exactly 64 KiB
            // therefore takes a second read, which gets 0 bytes.
            if (got < buffer.size()) break;
        }
    }
    total += size;
    return std::to_string(size);
}

// An empty list becomes "-", since a blank field would shift the columns for a reader that splits
// on blanks.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return out.empty() ? "-" : out;
}

// One entry the staging would copy: where it lies. False with a line on
// standard error when it is not all there.
bool inspect(DiskSet& set, const MapLine& line, Row& row) {
    const std::string& name = line.source;
    row.stored = "missing";
    // The disk has to be in before find_stored, which looks on the disk in the drive.
    if (!set.insert(line.disk)) {
        fail(verb, name + ": " + set.missing_disk_text(line.disk));
        return false;
    }
    Stored stored = Stored::none;
    std::string found;
    if (Status s = find_stored(line.source_path, stored, found); s != Status::ok) {
        fail(verb, name + ": cannot look for it in " + set.current_directory() + " (" +
                       status_name(s) + ")");
        return false;
    }
    if (stored == Stored::none) {
        std::vector<std::string> names;
        for (const StoredName& c : stored_names(line.source_path)) names.push_back(dos_file_name(c.path));
        fail(verb, name + ": not on disk " + std::to_string(line.disk) + " under any of its names (" +
                       names[0] + ", " + names[1] + ", " + names[2] + ", " + names[3] + ")");
        return false;
    }

    const bool compressed = is_compressed(stored);
    std::vector<std::string> files{dos_file_name(found)};
    std::uint64_t total = 0;
    std::vector<std::string> sizes{host_size(found, total)};
    // Ends up as the disk of the last piece; it stays at line.disk for a file that is not in
    // pieces.
    std::uint32_t disk = line.disk;
    bool complete = true;
    if (in_pieces(stored)) {
        // The copy engine's walk: the next piece on the next disk, else the
        // last piece (digit 0) on that disk, which ends the file.
        std::string plain = line.source_path;
        // plain holds the uncompressed name of the current piece and is stepped in place;
        // stored_path derives the name on the disk from it each time. It starts at the first
        // piece, the one found above, so that the first step to the next piece gives the second.
        piece_name(plain, PieceMode::first);
        for (std::uint32_t count = 1;; ++count) {
            ++disk;
            // count is the number of pieces found so far, so the walk gives up once 255 are found
            // and none was the last. disk is unsigned and wraps to 0 after its largest value,
            // which also ends the walk.
            if (count >= most_pieces || disk == 0) {
                fail(verb, name + ": no last piece after " + std::to_string(count) + " pieces");
                complete = false;
                break;
            }
            piece_name(plain, PieceMode::next);
            if (!set.insert(disk)) {
                fail(verb, name + ": its piece after " + files.back() + " lies on " +
                               set.missing_disk_text(disk));
                complete = false;
                break;
            }
            std::string piece = stored_path(plain, compressed);
            bool exists = false;
            // A failed lookup counts as "not there", so the walk goes on to try the last piece's
            // name.
            if (path_exists(piece, exists) != Status::ok) exists = false;
            if (!exists) {
                // Tried only when no further piece is on this disk. It changes plain, so the
                // message below names the last piece that was looked for.
                piece_name(plain, PieceMode::last);
                piece = stored_path(plain, compressed);
                if (path_exists(piece, exists) != Status::ok) exists = false;
                if (!exists) {
                    fail(verb, name + ": neither " + dos_file_name(stored_path(plain, compressed)) +
                                   " nor a further piece on disk " + std::to_string(disk));
                    complete = false;
                    break;
                }
                files.push_back(dos_file_name(piece));
                sizes.push_back(host_size(piece, total));
                break;
            }
            files.push_back(dos_file_name(piece));
            // Measured now, while this piece's disk is still in; the next round inserts another
            // one.
            sizes.push_back(host_size(piece, total));
        }
    }
    // Set before the completeness check, so a row with a piece missing still shows the files that
    // were found, while its DISKS and SIZES stay "-".
    row.files = joined(files);
    if (!complete) return false;

    // Indexed by the value of Stored, so the order must follow that enum; the first entry stands
    // for Stored::none, which has already returned above.
    static const char* const kinds[] = {"missing", "plain", "pieces", "compressed",
                                        "compressed+pieces"};
    row.stored = kinds[static_cast<int>(stored)];
    // A file starting on disk 2 whose last piece is on disk 4 gives "2-4"; one that lies only on
    // disk 2 gives "2".
    row.disks = std::to_string(line.disk) + (disk == line.disk ? "" : "-" + std::to_string(disk));
    row.sizes = joined(sizes);
    bool known = true;
    for (const std::string& s : sizes) known = known && s != "?";
    // Plain pieces of 1000 and 400 bytes give 1400. For a compressed file total is only the sum of
    // the stored bytes, and with a "?" among the sizes it is incomplete, so both show "-".
    row.size = !compressed && known ? std::to_string(total) : "-";
    return true;
}

// The names in the rows come from the map and the disks: their control
// characters are escaped before the columns are measured.
void print_rows(std::vector<Row> rows) {
    constexpr std::size_t columns = 8;
    for (Row& r : rows) {
        for (std::string* field : {&r.source, &r.target, &r.files}) *field = printable(*field);
    }
    auto fields = [](const Row& r) {
        return std::vector<const std::string*>{&r.source, &r.target, &r.disk,  &r.stored,
                                               &r.disks,  &r.sizes,  &r.size,  &r.files};
    };
    // The header is an ordinary row here, so a column is at least as wide as its title.
    std::size_t width[columns] = {};
    for (const Row& r : rows) {
        const auto f = fields(r);
        for (std::size_t i = 0; i < columns; ++i) width[i] = std::max(width[i], f[i]->size());
    }
    for (const Row& r : rows) {
        const auto f = fields(r);
        std::string out;
        for (std::size_t i = 0; i < columns; ++i) {
            out += *f[i];
            // Pads to the widest field plus two blanks: in a column of width 6, a field of 4
            // characters gets 4 blanks. The last column is not padded, so no line ends in blanks.
            if (i + 1 < columns) out += std::string(width[i] - f[i]->size() + 2, ' ');
        }
        std::printf("%s\n", out.c_str());
    }
}

}  // namespace

int run_list(const std::vector<std::string>& args) {
    std::vector<std::string> operands;
    VerbLine command(verb, print_help);
    command.operands(operands);
    if (const auto done = command.parse(args)) return *done;
    if (operands.empty()) return usage_error(verb, "no disk directory given");

    std::vector<std::string> disks;
    std::string error;
    if (!disks_of_operands(operands, disks, error)) return fail(verb, error);
    DiskSet set;
    // The second argument is where extract passes its output directory; list writes no files and
    // has none.
    if (!set.open(disks, "", error)) return fail(verb, error);
    std::vector<std::string> lines;
    if (!set.read_map(lines, error)) return fail(verb, error);

    std::vector<Row> rows;
    rows.push_back({"SOURCE", "TARGET", "DISK", "STORED", "DISKS", "SIZES", "SIZE", "FILES"});
    bool all_there = true;
    // Carried from line to line by take_map_line, because an entry without a readable disk number
    // takes the previous one's. Each line must go through it in map order, including those that
    // are not listed.
    std::uint32_t disk = 1;
    for (const std::string& text : lines) {
        const MapLine line = take_map_line(text, disk);
        if (line.kind == MapLine::Kind::not_entry) continue;
        // Starts out as a skipped entry, which needs no disk access and does not affect the exit
        // status; the branches below overwrite it for the other kinds.
        Row row{line.source, line.target.empty() ? "-" : line.target, std::to_string(line.disk),
                "skipped", "-", "-", "-", "-"};
        if (line.kind == MapLine::Kind::refused) {
            row.stored = "refused";
            fail(verb, line.source + ": refused: " + line.refusal);
            all_there = false;
        } else if (line.kind == MapLine::Kind::file) {
            // The row is listed whether or not this succeeds, so the table also shows the missing
            // entries.
            if (!inspect(set, line, row)) all_there = false;
        }
        rows.push_back(std::move(row));
    }
    print_rows(rows);
    return all_there ? exit_ok : exit_failed;
}

}  // namespace zrk::media
