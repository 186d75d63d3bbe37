// The set check of verify (and of author, on the set it has just written):
// the same map scan and copy engine as the staging, expanding each entry
// into a scratch directory and comparing it with what the map records.
#include "author/set_check.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

#include "author/stored_names.hpp"
#include "media/map_line.hpp"
#include "media/media_names.hpp"
#include "media/product_size.hpp"
#include "copy/copy_file.hpp"
#include "copy/disk.hpp"
#include "disk_set.hpp"
#include "media_tool.hpp"
#include "system/fs.hpp"
#include "platform/platform.hpp"
#include "system/text.hpp"

namespace zrk::media::author {

namespace fs = std::filesystem;

namespace {

constexpr const char* label_file = ".windows-label";
constexpr std::size_t label_read_limit = 256;

// What an authored map line records about its file.
struct Recorded {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

bool all_digits(const std::string& w) {
    // The limit of 10 digits keeps std::stoull and std::stoul from throwing on words that pass. It
    // also leaves room for 4294967295, the largest 32-bit value, so callers that need 32 bits must
    // still check the range, as the piece count does.
    return !w.empty() && w.size() <= 10 && w.find_first_not_of("0123456789") == std::string::npos;
}

// The words an authored map line records after its marker, source and
// target: size, CRC-32, form ("plain" or "lzw") and pieces. A line without
// them (one written by hand) records nothing; a line whose form word is there
// but whose other words are not numbers of their kind has a damaged record,
// and `damage` says which word.
std::optional<Recorded> recorded_words(const std::string& line, std::string& damage) {
    // Nullopt has two meanings, so the caller must look at `damage` first: empty means that the
    // line records nothing, otherwise the record is there but unusable.
    damage.clear();
    std::vector<std::string> w;
    std::istringstream in(line);
    std::string word;
    while (in >> word) w.push_back(word);
    // The quoted marker may be the first word or the second. With it first, source and target are
    // words 1 and 2 and the size is word 3; otherwise everything sits one place further on and the
    // size is word 4.
    const std::size_t marker = !w.empty() && w[0].front() == '"' ? 0 : 1;
    const std::size_t first = marker + 3;  // after marker, source and target
    if (w.size() < first + 4) return std::nullopt;
    const std::string& size = w[first];
    const std::string& crc = w[first + 1];
    const std::string& form = w[first + 2];
    const std::string& pieces = w[first + 3];
    // The form word decides whether this is an authored record at all, so it is tested before the
    // numbers. A handwritten line with other words in these places is therefore not called
    // damaged.
    if (form != "plain" && form != "lzw") return std::nullopt;
    if (!all_digits(size)) {
        // CRC digits must be lower case and exactly eight, which is how authored_map_line prints
        // them. The piece count is checked for its range, so 4294967296 is refused despite its 10
        // digits, but it is not returned.
        damage = "size '" + size + "'";
    } else if (crc.size() != 8 || crc.find_first_not_of("0123456789abcdef") != std::string::npos) {
        damage = "CRC-32 '" + crc + "'";
    } else if (!all_digits(pieces) || std::stoull(pieces) > 0xFFFFFFFFull) {
        damage = "piece count '" + pieces + "'";
    }
    if (!damage.empty()) return std::nullopt;
    Recorded r;
    r.size = std::stoull(size);
    r.crc = static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16));
    return r;
}

// The label file of a disk directory, read with a bound; nullopt when missing.
std::optional<std::string> host_label(const std::string& disk, std::string& problem) {
    const fs::path path = fs::path(disk) / label_file;
    std::error_code ec;
    // symlink_status does not follow links, so a label that is a link is reported as not a plain
    // file. A missing label leaves `problem` empty, which is how check_labels tells the two cases
    // apart.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return std::nullopt;
    if (!fs::is_regular_file(status)) {
        problem = disk + ": its " + label_file + " is not a plain file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text(label_read_limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the bound is normal here: gcount gives the bytes that arrived. The label
    // is then cut at the first line end and loses its trailing spaces, so "ZRKINST 2  " with a
    // line end becomes "ZRKINST 2". An empty file gives an empty label, not nullopt.
    text.resize(static_cast<std::size_t>(in.gcount()));
    const std::size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.erase(end);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The size field of windows.prd on drive A, read as the staging reads it.
// not_found when there is no such file; an invalid field leaves
// `requirement` as it was.
Status read_product_size(std::uint32_t& requirement) {
    // Goes through the installed platform machine rather than the host's file system, so the set
    // must be open and the wanted disk inserted before this is called.
    const std::string path = make_path(disk_root, "", product_file_name, product_file_extension);
    std::unique_ptr<platform::File> file;
    if (platform::machine().open_file(path, platform::OpenMode::read, true, file) != 0)
        return Status::not_found;
    read_size_field(*file, requirement);
    (void)file->close();
    return Status::ok;
}

// The disk number of a set label "ZRKINST n"; 0 for any other label.
std::uint32_t label_number(const std::string& label) {
    const std::string prefix = std::string(label_text) + " ";
    // The length test guarantees at least one character after the prefix, which the later front()
    // relies on.
    if (label.size() <= prefix.size() || !same_text_nocase(label.substr(0, prefix.size()), prefix))
        return 0;
    const std::string digits = label.substr(prefix.size());
    // At most three digits and no leading zero: "ZRKINST 12" gives 12, while "ZRKINST 012" and
    // "ZRKINST 1000" give 0. Refusing a leading zero also rules out disk 0, which leaves 0 free to
    // mean no number.
    if (!all_digits(digits) || digits.size() > 3 || digits.front() == '0') return 0;
    return static_cast<std::uint32_t>(std::stoul(digits));
}

// The state of one check. `disks` and `scratch` are references, so the caller's objects must
// outlive it. check_set fills the fields by position, with `requirement` last although it is
// declared further down; a new or moved field needs the same change there.
struct Checker {
    const std::vector<std::string>& disks;
    const std::string& scratch;
    bool progress;
    SetReport report;
    DiskSet set;
    std::string labels_seen;  // for messages: "disk1 ZRKINST 1, disk2 ZRKINST 5"

    void problem(const std::string& what) { report.problems.push_back(what); }

    void check_labels() {
        // Maps a disk number to the first directory that carried it, so that a second holder can
        // be reported together with the first.
        std::map<std::uint32_t, std::string> holder;
        for (const std::string& d : disks) {
            std::string why;
            const std::optional<std::string> label = host_label(d, why);
            if (!why.empty()) problem(why);
            if (!label) {
                // A single directory may go without a label, since it can be a whole CD copy. The
                // test on `why` avoids a second problem for a label that host_label has already
                // reported.
                if (disks.size() > 1 && why.empty())
                    problem(d + ": no volume label (" + label_file + "); a set's disks are labelled '" +
                            set_label(1) + "', '" + set_label(2) + "', ..");
                continue;
            }
            // Recorded before the number is tested, so that missing_disk can also quote labels
            // that are not valid set labels.
            labels_seen += (labels_seen.empty() ? "" : ", ") + d + " '" + *label + "'";
            const std::uint32_t n = label_number(*label);
            if (n == 0) {
                problem(d + ": labelled '" + *label + "', not '" + std::string(label_text) +
                        " n'");
                continue;
            }
            if (!holder.emplace(n, d).second)
                problem(d + ": labelled '" + *label + "' like " + holder[n]);
        }
    }

    std::string missing_disk(std::uint32_t n) const {
        return "disk " + std::to_string(n) + " (labelled '" + set_label(n) +
               "'), which is not among the given disks" +
               (labels_seen.empty() ? "" : " (" + labels_seen + ")");
    }

    void check_product_file() {
        if (!set.insert(1)) return;  // the map's check names the missing disk 1
        // An invalid field leaves its argument alone, so two reads from different starting values
        // reveal it: they stay 0 and 1. A valid field of 5000 makes both 5000. One read could not
        // tell a recorded 0 from a field that was not understood.
        std::uint32_t first = 0, second = 1;
        const Status s = read_product_size(first);
        (void)read_product_size(second);
        if (s != Status::ok) {
            problem("disk 1: no windows.prd, the product file the staging reads first");
            return;
        }
        if (first != second) {
            problem("disk 1: windows.prd has no valid size field on its third line");
            return;
        }
        requirement = first;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        // Just the size is wanted here; the CRC is discarded. The product file counts towards the
        // staged bytes because it is staged too.
        if (host_file_crc(set.current_directory() + "/" + actual_name("windows.prd"), crc, size))
            report.staged_bytes += size;
    }

    // The spelling a name has in the disk now in drive A.
    std::string actual_name(const std::string& name) {
        // Host file systems may distinguish case where DOS does not, so the directory is searched
        // without regard to case. When nothing matches, or the directory cannot be read, the name
        // comes back unchanged and opening it is left to fail in the caller.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(set.current_directory(), ec)) {
            const std::string n = e.path().filename().string();
            if (same_text_nocase(n, name)) return n;
        }
        return name;
    }

    // Stays empty when windows.prd is missing or has no valid field, and run() then skips the
    // comparison of sizes.
    std::optional<std::uint32_t> requirement;

    // The copy engine's prompt: the wanted disk when a given one carries its
    // label, else a stop.
    static void insert_disk(void* context, std::string&, const char*, std::uint32_t disk,
                            const char*, std::uint16_t& stop, std::uint16_t) {
        DiskSet& s = *static_cast<DiskSet*>(context);
        // Zero lets the copy go on and 1 ends it. The number of the absent disk is kept in the set
        // because check_entry needs it for its message once the copy has returned.
        stop = s.insert(disk) ? 0 : 1;
        if (stop != 0) s.missing_disk = disk;
    }

    // The copy engine stops at a disk that holds neither the next numbered
    // piece nor the last one; request.source_path holds the last one's name.
    std::string missing_piece(const MapLine& line, const CopyRequest& request) {
        std::string why;
        const std::optional<std::string> label = host_label(set.current_directory(), why);
        const std::uint32_t disk = label ? label_number(*label) : 0;
        const std::string last = dos_file_name(stored_path(request.source_path, request.compressed));
        // The entry's own disk is still in the drive, or the disk has no usable label (0), so no
        // further piece can be worked out and just the last name is reported.
        if (disk <= line.disk) return "no " + last + " on disk " + std::to_string(line.disk);
        const std::string plain = dos_file_name(line.source_path);
        // Pieces lie on consecutive disks, so the distance from the entry's disk is the piece's
        // index. For an entry on disk 2 with disk 4 in the drive, k is 2, the third piece. Passing
        // k + 2 as the count keeps index k from being the last piece, which would give the last
        // piece's name instead of the numbered one.
        const std::size_t k = disk - line.disk;
        const std::string next = stored_file_name(plain, request.compressed != 0, k, k + 2);
        return "disk " + std::to_string(disk) + " holds neither " + next + " nor " + last;
    }

    void check_entry(const MapLine& line, const std::string& text) {
        const std::string who = line.target + " (" + line.source + ")";
        if (progress) std::printf("verify %s\n", printable(who).c_str());
        if (!set.insert(line.disk)) {
            problem(who + ": the map names " + missing_disk(line.disk));
            return;
        }
        // The map gives one name, but the file may lie under any of four. The one found decides
        // whether the copy expands it and whether later messages speak of pieces.
        Stored stored = Stored::none;
        std::string found;
        if (find_stored(line.source_path, stored, found) != Status::ok) {
            problem(who + ": cannot look for it on disk " + std::to_string(line.disk));
            return;
        }
        if (stored == Stored::none) {
            const auto names = stored_names(line.source_path);
            problem(who + ": the map names it on disk " + std::to_string(line.disk) +
                    ", which holds none of its names (" + dos_file_name(names[0].path) + ", " +
                    dos_file_name(names[1].path) + ", " + dos_file_name(names[2].path) + ", " +
                    dos_file_name(names[3].path) + ")");
            return;
        }

        const std::string target_path = make_path(output_root, "", "~VERIFY", "TMP");
        CopyRequest request;
        request.source_path = line.source_path;
        request.target_path = target_path;
        request.compressed = is_compressed(stored) ? 1 : 0;
        request.disk_number = line.disk;
        request.piece_count = 1;
        request.label_text = label_text;
        request.product_name = product_name;
        request.prompt = insert_disk;
        request.context = &set;
        // The set is shared by all entries, so a number left by an earlier one must not reach this
        // entry's message.
        set.missing_disk = 0;
        const Status status = copy_file(request);
        // The host's view of the file that target_path names on the output root. Both spellings
        // must change together.
        const std::string expanded = (fs::path(scratch) / "~VERIFY.TMP").string();
        // Removes the scratch file on every return below, failed copies included, so the next
        // entry, which uses the same name, starts without it.
        struct Remove {
            std::string path;
            ~Remove() {
                std::error_code ec;
                fs::remove(path, ec);
            }
        } remove{expanded};

        if (status != Status::ok) {
            // Taken from the request after the copy, because the engine changes source_path as it
            // moves through the pieces.
            const std::string opened = dos_file_name(stored_path(request.source_path, request.compressed));
            switch (status) {
            case Status::stopped:
                problem(who + ": its pieces go on to " + missing_disk(set.missing_disk));
                break;
            case Status::not_found:
                problem(who + (in_pieces(stored) ? ": a piece is missing: " + missing_piece(line, request)
                                                 : ": cannot open " + opened));
                break;
            case Status::cannot_read:
                problem(who + (request.compressed ? ": its compressed data are damaged (" + opened +
                                                        " does not expand)"
                                                  : ": cannot read " + opened));
                break;
            default:
                problem(who + ": cannot be read back (" + status_name(status) + ")");
                break;
            }
            return;
        }
        // Counts entries that were copied in full, even if the comparison below then finds a
        // difference.
        ++report.entries;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        if (!host_file_crc(expanded, crc, size)) {
            problem(who + ": cannot read back what it expanded to");
            return;
        }
        // Adds the size actually expanded, not the one the map claims, so the total also covers
        // handwritten lines that record none.
        report.staged_bytes += size;
        std::string damage;
        const std::optional<Recorded> recorded = recorded_words(text, damage);
        if (!damage.empty()) {
            problem(who + ": its map line's record is damaged (" + damage + ")");
            return;
        }
        if (!recorded) return;
        // Size goes before CRC because a cut file would fail both, and the size says more about
        // the cause. The else keeps it to one problem per entry.
        if (recorded->size != size) {
            problem(who + ": " + std::to_string(size) + " bytes when read back, the map says " +
                    std::to_string(recorded->size) +
                    (in_pieces(stored) ? " (a piece is missing or cut)" : ""));
        } else if (recorded->crc != crc) {
            problem(who + ": its bytes differ from what the map records (CRC-32)" +
                    std::string(request.compressed ? ": damaged compressed data" : ""));
        }
    }

    void run() {
        // Reads the host directories directly and needs no open set. Running it first fills
        // labels_seen, which later messages quote.
        check_labels();
        std::string error;
        if (!set.open(disks, scratch, error)) {
            problem(error);
            return;
        }
        check_product_file();
        std::vector<std::string> lines;
        if (!set.read_map(lines, error)) {
            problem(error);
            return;
        }
        if (set.labelled() && set.map_disk() != 1)
            problem("ZRKINST.MAP is not on disk 1, where the staging reads it");
        // check_product_file may have left another disk in the drive, and the map's size is looked
        // up in the current directory.
        set.insert_map_disk();
        std::uint64_t map_size = 0;
        std::uint32_t map_crc = 0;
        if (host_file_crc(set.current_directory() + "/" + actual_name("ZRKINST.MAP"), map_crc, map_size))
            report.staged_bytes += map_size;  // staged as it lies, as BOOT.MAP

        // One counter is handed to take_map_line for the whole map, so the lines must be taken in
        // map order.
        std::uint32_t disk = 1;
        bool installer = false;
        for (const std::string& text : lines) {
            const MapLine line = take_map_line(text, disk);
            if (line.kind == MapLine::Kind::refused) {
                problem(line.source + ": " + line.refusal);
            } else if (line.kind == MapLine::Kind::file) {
                // Set from the map line alone, before the entry is checked. A damaged installer
                // thus gives its own problem and not also the one about a missing line.
                if (same_text_nocase(line.target, "tavik.exe")) installer = true;
                check_entry(line, text);
            }
        }
        if (!installer) problem("the map stages no TAVIK.EXE, the installer the bootstrap starts");
        // Must follow the loop, when the total is complete. Asking for more than needed is
        // accepted: 1200000 against 1000000 staged bytes passes, the reverse does not. An entry
        // that failed to expand added nothing to the total.
        if (requirement && *requirement < report.staged_bytes)
            problem("windows.prd asks for " + std::to_string(*requirement) +
                    " bytes, but the staged files take " + std::to_string(report.staged_bytes));
    }
};

}  // namespace

SetReport check_set(const std::vector<std::string>& disks, const std::string& scratch,
                    bool progress) {
    Checker c{disks, scratch, progress, {}, {}, {}, std::nullopt};
    // Problems are returned in the report and not as a failure, so the caller must look at
    // `problems` to learn whether the set passed.
    c.run();
    return c.report;
}

std::string authored_map_line(const std::string& source, const std::string& target,
                              std::uint64_t size, std::uint32_t crc, bool compressed,
                              std::size_t pieces, std::uint32_t disk,
                              const std::string& stored_name) {
    // Eight digits and the closing zero. The padding matters because recorded_words accepts
    // exactly eight digits: 0x2a is written as 0000002a. It also splits the line at white space,
    // so no argument may contain any. DATA.BIN with target %, 5 bytes and that CRC, plain, in one
    // piece on disk 2, becomes "1" DATA.BIN % 5 0000002a plain 1 2 DATA.BIN.
    char crc_text[9];
    std::snprintf(crc_text, sizeof crc_text, "%08x", crc);
    return "\"1\" " + source + " " + target + " " + std::to_string(size) + " " + crc_text + " " +
           (compressed ? "lzw" : "plain") + " " + std::to_string(pieces) + " " +
           std::to_string(disk) + " " + stored_name + "\r\n";
}

// CRC-32 as zlib and PKZIP compute it (reflected, polynomial 0xEDB88320).
// Our own: the Windows build has no zlib to link.
std::uint32_t crc32_update(std::uint32_t crc, const unsigned char* data, std::size_t n) {
    // Built once, on the first call. Entry i is the effect of shifting byte i through the register
    // bit by bit, which lets the loop below take a whole byte per step.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Inverting on entry undoes the inversion on return, so a result can be passed back in to
    // continue. Start with 0; the digits 123456789 give 0xCBF43926 whether fed in one call or
    // several.
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool host_file_crc(const std::string& path, std::uint32_t& crc, std::uint64_t& size) {
    std::error_code ec;
    // A link is refused even when it points to a regular file. On any failure `crc` keeps its old
    // value, while `size` may already hold a partial count, so neither is to be used after false.
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::uint32_t value = 0;
    size = 0;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and puts the stream in a failed state, yet its
        // bytes still count, so gcount is used rather than the stream's state. A file of 150000
        // bytes arrives as 65536, 65536 and 18928. An empty file gives CRC 0, size 0 and true.
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        value = crc32_update(value, reinterpret_cast<const unsigned char*>(buffer.data()),
                             static_cast<std::size_t>(got));
        size += static_cast<std::uint64_t>(got);
    }
    if (in.bad()) return false;
    crc = value;
    return true;
}

}  // namespace zrk::media::author
