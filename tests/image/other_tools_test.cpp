// Media made by independent tools, read back and judged by the tools
// themselves. FAT images from mkfs.fat (FAT12 and FAT16, floppy geometries,
// cluster sizes) and from mtools (long names, deleted entries, files written
// into the gaps others left, labels changed): every entry mdir lists and no
// other, every byte as mcopy extracts it, the label as mlabel reports it. CD
// images from genisoimage (plain, Joliet, Rock Ridge, ISO levels 1 to 4, long
// Joliet names, deep trees) and xorriso: every entry isoinfo lists (in the
// Joliet tree when there is one), every byte as isoinfo extracts it, the
// label as isoinfo reports it. Hostile copies of CD images end in a clear
// EIO, never a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <sstream>

#include "image/iso_descriptor.hpp"
#include "image/walk.hpp"
#include "image_fixture.hpp"

namespace zrk::test {
namespace {

// What the tools' trees hold: names DOS can take, long names, an empty file,
// a file of several clusters, a nested directory.
void make_source_tree(const ScratchDirectory& dir) {
    std::filesystem::create_directories(dir.path() / "files/SUB/DEEP");
    std::filesystem::create_directories(dir.path() / "files-frag");
    write_text(dir / "files/SMALL.TXT", "small\r\n");
    // With 512-byte clusters these 40000 bytes take 79 clusters, with 2048-byte ones 20, so
    // reading the file back follows a chain.
    write_text(dir / "files/LARGE.BIN", patterned_text(40000, 1));
    write_text(dir / "files/EMPTY.TXT", "");
    write_text(dir / "files/Long File Name.text", patterned_text(3000, 2));
    write_text(dir / "files/SUB/DEEP/INNER.DAT", patterned_text(9000, 3));
    write_text(dir / "files/SUB/README", "no extension\n");
    // Pieces for the gaps: written, partly deleted, written again.
    for (int i = 1; i <= 4; ++i)
        write_text(dir / ("files-frag/PART" + std::to_string(i) + ".BIN"),
                   patterned_text(2500 * i, 10 + i));
}

// The output of a tool run in `directory` (it must succeed).
std::string tool_output(const std::string& directory, const std::string& command) {
    // run_tool leaves what the tool printed in tool.log in that directory. It is read into a
    // string here, before another tool is run.
    run_tool(directory, command);
    std::ifstream log(directory + "/tool.log");
    return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
}

std::string upper(std::string text) {
    // std::toupper is defined for unsigned char values and EOF, so a negative char has to be
    // converted first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Every entry of the volume by path (backslashes), with its size (-1 for a
// directory).
std::map<std::string, std::int64_t> our_entries(image::Volume& volume) {
    std::map<std::string, std::int64_t> entries;
    std::string problem;
    // EXPECT and not ASSERT, since a function that returns a value cannot use ASSERT. After a
    // failed walk the entries met so far are still returned, with the failure recorded.
    EXPECT_EQ(image::walk_volume(
                  volume,
                  [&](const std::string& path, const image::Entry& entry) {
                      // -1 keeps a directory apart from an empty file, whose size is 0.
                      entries[path] = entry.directory() ? -1 : static_cast<std::int64_t>(entry.size);
                      return 0;
                  },
                  problem),
              0)
        << problem;
    return entries;
}

// ---- FAT ----

struct FatCase {
    const char* name;
    // The mkfs.fat rows make an empty image, and the test appends copy_tree to them. The mtools
    // rows copy the files themselves, because their order of copies and deletions is the point.
    const char* commands;  // make disk.img from files/ and files-frag/
    bool mkfs_fat;         // needs dosfstools
};

const char* const copy_tree = " && mcopy -s -i disk.img files/* ::";

// In the row with refilled gaps, deleting PART2 frees room for 5000 bytes, and PART4 with its
// 10000 cannot fit there whole. The tree is then copied after PART1 is gone as well.
const FatCase fat_cases[] = {
    {"mkfs_fat12_360K_2_sectors", "mkfs.fat -C -F 12 -s 2 -n ZRK360 disk.img 360", true},
    {"mkfs_fat12_720K_2_sectors", "mkfs.fat -C -F 12 -s 2 -n ZRK720 disk.img 720", true},
    {"mkfs_fat12_1200K_1_sector", "mkfs.fat -C -F 12 -s 1 -n ZRK1200 disk.img 1200", true},
    {"mkfs_fat12_1440K_1_sector", "mkfs.fat -C -F 12 -s 1 -n 'ZRKINST 1' disk.img 1440", true},
    {"mkfs_fat12_1440K_4_sectors", "mkfs.fat -C -F 12 -s 4 -n ZRK1440 disk.img 1440", true},
    {"mkfs_fat12_2880K_2_sectors", "mkfs.fat -C -F 12 -s 2 -n ZRK2880 disk.img 2880", true},
    {"mkfs_fat12_1440K_no_label", "mkfs.fat -C -F 12 disk.img 1440", true},
    {"mkfs_fat16_16M_4_sectors", "mkfs.fat -C -F 16 -s 4 -n ZRKFAT16 disk.img 16384", true},
    {"mkfs_fat16_32M_8_sectors", "mkfs.fat -C -F 16 -s 8 -n ZRKFAT16 disk.img 32768", true},
    {"mtools_1440K_gaps_refilled",
     "mformat -C -i disk.img -f 1440 -v GAPS :: && "
     "mcopy -i disk.img files-frag/PART1.BIN files-frag/PART2.BIN files-frag/PART3.BIN :: && "
     "mdel -i disk.img ::PART2.BIN && mcopy -i disk.img files-frag/PART4.BIN :: && "
     "mdel -i disk.img ::PART1.BIN && mcopy -s -i disk.img files/* ::",
     false},
    {"mtools_720K_deleted_and_relabelled",
     "mformat -C -i disk.img -f 720 -v OLD :: && mcopy -s -i disk.img files/* :: && "
     "mdel -i disk.img ::SMALL.TXT && mdeltree -i disk.img ::SUB/DEEP && "
     "mlabel -i disk.img ::NEWLABEL",
     false},
    {"mtools_2880K_label_cleared",
     "mformat -C -i disk.img -f 2880 -c 2 -v GONE :: && mlabel -c -i disk.img :: && "
     "mcopy -s -i disk.img files/* ::",
     false},
};

// The entries mdir lists (8.3 names, upper case; -1 for a directory).
std::map<std::string, std::int64_t> mdir_entries(const std::string& directory) {
    // -/ goes down into subdirectories and -a shows hidden entries too, so nothing in the image
    // escapes the comparison.
    const std::string text = tool_output(directory, "mdir -/ -a -i disk.img ::");
    const std::regex heading("^Directory for ::/(.*)$");
    // Eight columns of name, a blank, three of extension, then the size or <DIR>, then the date,
    // which begins with a digit. "LARGE    BIN" followed by 40000 gives LARGE.BIN with size 40000.
    // The long name at the end of a row is swallowed by the last .* and not used.
    const std::regex entry("^(.{8}) (.{3}) +(<DIR>|[0-9]+) +[0-9].*$");
    std::map<std::string, std::int64_t> entries;
    std::string where;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, heading)) {
            where = m[1].str();
            // A heading holds for the rows after it until the next one: "::/SUB/DEEP" becomes
            // SUB\DEEP, and the root becomes the empty string.
            std::replace(where.begin(), where.end(), '/', '\\');
            if (!where.empty() && where.back() == '\\') where.pop_back();
            continue;
        }
        if (!std::regex_match(line, m, entry)) continue;
        std::string name = m[1].str(), extension = m[2].str();
        // When the field is all blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so
        // the whole field is erased.
        name.erase(name.find_last_not_of(' ') + 1);
        extension.erase(extension.find_last_not_of(' ') + 1);
        if (name.empty() || name == "." || name == "..") continue;  // totals, free space
        if (!extension.empty()) name += "." + extension;
        // A name that mdir prints in small letters is folded too, so that the keys compare with
        // the volume's own.
        const std::string path = upper(where.empty() ? name : where + "\\" + name);
        entries[path] = m[3].str() == "<DIR>" ? -1 : std::stoll(m[3].str());
    }
    return entries;
}

// The label as mlabel reports it ("" for none).
std::string mlabel_label(const std::string& directory) {
    const std::string text = tool_output(directory, "mlabel -s -i disk.img ::");
    const std::string marker = "Volume label is ";
    const std::size_t at = text.find(marker);
    // Without the marker mlabel has found no label, and the empty string is what the volume is
    // expected to report as well.
    if (at == std::string::npos) return "";
    std::string label = text.substr(at + marker.size());
    // Trailing blanks and the line end go, while a blank inside stays, as in "ZRKINST 1".
    label.erase(label.find_last_not_of(" \n") + 1);
    return label;
}

class FatFromOtherTools : public ::testing::TestWithParam<FatCase> {};

TEST_P(FatFromOtherTools, ReadAsTheToolsReadIt) {
    const FatCase& c = GetParam();
    // Rows made with mtools alone still run on a machine without dosfstools.
    if (c.mkfs_fat && std::system("command -v mkfs.fat >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.fat (dosfstools) is not installed";
    ScratchDirectory dir;
    make_source_tree(dir);
    // The export reaches every command of the chain, since they run in one shell, and has mtools
    // pass over its checks of the image's geometry.
    const std::string commands =
        std::string("export MTOOLS_SKIP_CHECK=1 && ") + c.commands + (c.mkfs_fat ? copy_tree : "");
    run_tool(dir.path(), commands);
    std::shared_ptr<image::Volume> volume;
    std::string why;
    ASSERT_EQ(open_bytes(read_bytes(dir / "disk.img"), volume, why), 0) << why;
    EXPECT_EQ(volume->label(), mlabel_label(dir.path()));

    const std::map<std::string, std::int64_t> ours = our_entries(*volume);
    // The listing from mdir is folded to upper case, so a small letter here would fail the next
    // comparison too. This check names the path at fault.
    for (const auto& [path, size] : ours) EXPECT_EQ(path, upper(path)) << "DOS names are upper case";
    // Comparing whole maps catches a missing entry, an extra one, a wrong size, and a file taken
    // for a directory.
    EXPECT_EQ(ours, mdir_entries(dir.path()));
    std::string problem;
    EXPECT_EQ(image::check_image(*volume, problem), 0) << problem;

    for (const auto& [path, size] : ours) {
        if (size < 0) continue;
        std::string mtools_path = path;
        std::replace(mtools_path.begin(), mtools_path.end(), '\\', '/');
        // mcopy wants slashes and the :: prefix for the image's root. -n keeps it from asking
        // before it overwrites a file.
        run_tool(dir.path(), "mcopy -n -i disk.img " + zrk::test::quoted("::/" + mtools_path) + " extracted");
        const Bytes theirs = read_bytes(dir / "extracted");
        // Removed after each round, so bytes of one file can never be taken for those of the next.
        std::filesystem::remove(dir / "extracted");
        std::string text;
        ASSERT_EQ(read_whole(*volume, path, text), 0) << path << ": " << volume->fault();
        EXPECT_EQ(text, std::string(theirs.begin(), theirs.end())) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, FatFromOtherTools, ::testing::ValuesIn(fat_cases),
                         [](const ::testing::TestParamInfo<FatCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- ISO 9660 ----

struct IsoCase {
    const char* name;
    const char* command;  // makes cd.iso from files/
};

// The rows store the same tree under different limits, so names may be cut or changed. The test
// therefore expects what isoinfo lists and not the names in files/.
const IsoCase iso_cases[] = {
    {"genisoimage_plain", "genisoimage -quiet -V PLAIN -o cd.iso files"},
    {"genisoimage_level_1", "genisoimage -quiet -iso-level 1 -V LEVEL1 -o cd.iso files"},
    {"genisoimage_level_2", "genisoimage -quiet -iso-level 2 -V LEVEL2 -o cd.iso files"},
    {"genisoimage_level_3", "genisoimage -quiet -iso-level 3 -V LEVEL3 -o cd.iso files"},
    {"genisoimage_level_4", "genisoimage -quiet -iso-level 4 -V LEVEL4 -o cd.iso files"},
    {"genisoimage_rock_ridge", "genisoimage -quiet -r -V ROCK -o cd.iso files"},
    {"genisoimage_joliet", "genisoimage -quiet -J -V JOLIET -o cd.iso files"},
    {"genisoimage_joliet_rock_ridge", "genisoimage -quiet -J -r -V 'JOLIET RR' -o cd.iso files"},
    {"genisoimage_joliet_long", "genisoimage -quiet -J -joliet-long -V LONG -o cd.iso files"},
    {"genisoimage_deep_rock_ridge", "genisoimage -quiet -J -r -V DEEP -o cd.iso files"},
    {"genisoimage_deep_unrelocated", "genisoimage -quiet -D -iso-level 4 -V DEEP -o cd.iso files"},
    {"xorriso_rock_ridge", "xorriso -outdev cd.iso -volid XORRISO -map files /"},
    {"xorriso_joliet", "xorriso -outdev cd.iso -volid XORRISO -joliet on -map files /"},
};

// A path as isoinfo lists it, without a version (";1") or a trailing dot.
std::string without_version(std::string path) {
    // The version goes before the dot: "README.;1" becomes "README." and then "README". A
    // semicolon with a slash after it belongs to a directory's name and stays.
    const std::size_t semicolon = path.rfind(';');
    if (semicolon != std::string::npos && path.find('/', semicolon) == std::string::npos)
        path.erase(semicolon);
    if (!path.empty() && path.back() == '.') path.pop_back();
    return path;
}

class IsoFromOtherTools : public ::testing::TestWithParam<IsoCase> {};

TEST_P(IsoFromOtherTools, ReadAsTheToolsReadIt) {
    ScratchDirectory dir;
    make_source_tree(dir);
    // Long names and a tree nine levels deep, more than ISO 9660 allows.
    std::string deep = "files/A Rather Long Directory Name For Joliet";
    // With the long-named directory on top this makes ten nested directories, where ISO 9660
    // allows eight levels. Each tool deals with the excess in its own way.
    for (int i = 1; i <= 9; ++i) deep += "/level" + std::to_string(i);
    std::filesystem::create_directories(dir.path() / deep);
    write_text(dir / (deep + "/bottom.txt"), "at the bottom\n");
    run_tool(dir.path(), GetParam().command);
    std::shared_ptr<image::Volume> volume;
    std::string why;
    ASSERT_EQ(open_bytes(read_bytes(dir / "cd.iso"), volume, why), 0) << why;

    const std::string description = tool_output(dir.path(), "isoinfo -d -i cd.iso");
    const std::size_t id = description.find("Volume id: ");
    ASSERT_NE(id, std::string::npos) << description;
    // 11 is the length of "Volume id: ". With the marker at 100 and the line end at 116 the label
    // starts at 111 and has 116 - 100 - 11 = 5 characters, as for PLAIN.
    std::string label = description.substr(id + 11, description.find('\n', id) - id - 11);
    label.erase(label.find_last_not_of(' ') + 1);
    EXPECT_EQ(volume->label(), label);

    // isoinfo lists the Joliet tree when asked, the primary one otherwise:
    // ours is the Joliet one when the image has one.
    const bool joliet = description.find("Joliet with UCS level") != std::string::npos;
    const std::string tree = joliet ? " -J" : "";
    std::map<std::string, std::string> isoinfo_paths;  // ours -> as isoinfo spells it
    std::istringstream lines(tool_output(dir.path(), "isoinfo -f" + tree + " -i cd.iso"));
    for (std::string line; std::getline(lines, line);) {
        // Lines that do not begin with a slash are not paths. The slash itself is dropped below,
        // since our paths have no leading separator.
        if (line.empty() || line[0] != '/') continue;
        std::string ours = without_version(line.substr(1));
        std::replace(ours.begin(), ours.end(), '/', '\\');
        // The line is kept as printed because isoinfo -x looks a file up by that spelling, version
        // included.
        isoinfo_paths[ours] = line;
    }
    const std::map<std::string, std::int64_t> ours = our_entries(*volume);
    std::vector<std::string> our_paths, their_paths;
    // Both maps are sorted by the same kind of key, so the two lists can be compared element by
    // element. The sizes are left out, as isoinfo -f prints none.
    for (const auto& [path, size] : ours) our_paths.push_back(path);
    for (const auto& [path, spelt] : isoinfo_paths) their_paths.push_back(path);
    EXPECT_EQ(our_paths, their_paths);
    std::string problem;
    EXPECT_EQ(image::check_image(*volume, problem), 0) << problem;

    for (const auto& [path, size] : ours) {
        // A path unknown to isoinfo has already failed the comparison above. Skipping it keeps
        // operator[] below from adding an empty spelling and running isoinfo on it.
        if (size < 0 || isoinfo_paths.count(path) == 0) continue;
        // isoinfo writes the file's bytes to standard output, and the redirection inside the
        // braces catches them. It also cuts the file of the round before, so nothing needs
        // removing.
        run_tool(dir.path(), "{ isoinfo" + tree + " -i cd.iso -x " + zrk::test::quoted(isoinfo_paths[path]) +
                                 " >extracted; }");
        const Bytes theirs = read_bytes(dir / "extracted");
        std::string text;
        ASSERT_EQ(read_whole(*volume, path, text), 0) << path << ": " << volume->fault();
        // Checks the size in the directory entry against the number of bytes read, which the
        // comparison with isoinfo's bytes does not do.
        EXPECT_EQ(text.size(), static_cast<std::size_t>(size)) << path;
        EXPECT_EQ(text, std::string(theirs.begin(), theirs.end())) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, IsoFromOtherTools, ::testing::ValuesIn(iso_cases),
                         [](const ::testing::TestParamInfo<IsoCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Hostile CD images ----

// The directory records (primary and Joliet) named `id` (as stored in the
// primary tree: "HOSTDIR", "HOSTFILE.BIN;1") by their offset in the image.
std::vector<std::size_t> records_of(const Bytes& image, const std::string& id) {
    std::string ucs2;
    // Joliet stores each character as two bytes, high byte first, so plain letters get a zero in
    // front. HOSTDIR becomes 14 bytes.
    for (char c : id.substr(0, id.find(';'))) ucs2 += std::string(1, '\0') + c;
    std::vector<std::size_t> found;
    // A Joliet name may stand with or without ";1". The length 4 is given because the literal
    // holds zero bytes, and it is split so that the digit does not join the escape before it.
    for (const std::string& name : {id, ucs2, ucs2 + std::string("\0;\0" "1", 4)}) {
        for (auto at = image.begin();
             (at = std::search(at, image.end(), name.begin(), name.end())) != image.end(); ++at) {
            const auto offset = static_cast<std::size_t>(at - image.begin());
            // The length byte weeds out chance matches and prefixes. HOSTFILE.BIN is 24 bytes in
            // Joliet and 28 with ";1", so the short form found inside the long one is refused and
            // the record is not listed twice. The test for 33 keeps the subtraction from wrapping.
            if (offset >= 33 && image[offset - 1] == name.size()) found.push_back(offset - 33);
        }
    }
    return found;
}

// Writes the eight-byte form of ISO 9660 numbers, low byte first and then high byte first:
// 0x00FFFFFF becomes FF FF FF 00 00 FF FF FF. Both halves agree, so a reader of either sees the
// same damage.
void set_both_endian(Bytes& image, std::size_t field, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        image[field + i] = static_cast<std::uint8_t>(value >> (8 * i));
        image[field + 7 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t root_block(const Bytes& image) {
    // The root's directory record lies at byte 156 of the primary descriptor, and its block number
    // at byte 2 of the record. The low-byte-first half is read.
    const std::size_t at = image::iso_first_descriptor + 156 + 2;
    // The top byte is widened to 32 unsigned bits first, as a value of 0x80 or more shifted by 24
    // would not fit an int.
    return image[at] | (image[at + 1] << 8) | (image[at + 2] << 16) | (std::uint32_t{image[at + 3]} << 24);
}

struct HostileCase {
    const char* name;
    void (*edit)(Bytes&);
    // An empty text is found in any message, so rows that leave it empty ask for EIO and some
    // message, not for a certain one.
    const char* said;  // in the message of the open or of check_image
};

const HostileCase hostile_cases[] = {
    {"directory_is_the_root",
     [](Bytes& b) {
         // Byte 2 of a record is the block where its data starts. Pointing HOSTDIR at the root
         // makes the tree contain itself, and a walk without a check would not end.
         for (std::size_t r : records_of(b, "HOSTDIR")) set_both_endian(b, r + 2, root_block(b));
     },
     "reached twice"},
    {"directory_past_the_end",
     [](Bytes& b) {
         // In 2048-byte blocks this lies about 34 GB into the image, far past its end.
         for (std::size_t r : records_of(b, "HOSTDIR")) set_both_endian(b, r + 2, 0x00FFFFFF);
     },
     "past the image's end"},
    {"directory_of_four_gigabytes",
     [](Bytes& b) {
         // Byte 10 of a record is the length of its data. This one is a whole number of 2048-byte
         // sectors, 2097151 of them, so it is not refused for an odd length.
         for (std::size_t r : records_of(b, "HOSTDIR")) set_both_endian(b, r + 10, 0xFFFFF800);
     },
     "past the image's end"},
    {"file_past_the_end",
     [](Bytes& b) {
         for (std::size_t r : records_of(b, "HOSTFILE.BIN;1")) set_both_endian(b, r + 2, 0x00FFFFFF);
     },
     ""},
    {"file_longer_than_the_image",
     [](Bytes& b) {
         // The start of the file stays right and its length becomes 2147483647 bytes, so the
         // damage shows at the end of the data and not at its beginning.
         for (std::size_t r : records_of(b, "HOSTFILE.BIN;1")) set_both_endian(b, r + 10, 0x7FFFFFFF);
     },
     ""},
    {"cut_in_half", [](Bytes& b) { b.resize(b.size() / 2); }, ""},
    {"cut_inside_the_directories",
     [](Bytes& b) { b.resize(std::size_t{root_block(b)} * image::iso_sector_size + 100); }, ""},
};

class HostileCdImages : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileCdImages, AreRefusedClearly) {
    const HostileCase& c = GetParam();
    ScratchDirectory dir;
    std::filesystem::create_directories(dir.path() / "cd/HOSTDIR");
    write_text(dir / "cd/HOSTDIR/INSIDE.TXT", "inside\n");
    write_text(dir / "cd/HOSTFILE.BIN", patterned_text(300000, 4));
    write_text(dir / "cd/AFTER.TXT", patterned_text(200000, 5));
    run_tool(dir.path(), "genisoimage -quiet -J -V HOSTILE -o cd.iso cd");
    Bytes iso = read_bytes(dir / "cd.iso");
    // If no record were found, the edits would loop over nothing and leave the image whole. These
    // two checks stop the test before that.
    ASSERT_FALSE(records_of(iso, "HOSTDIR").empty());
    ASSERT_FALSE(records_of(iso, "HOSTFILE.BIN;1").empty());
    c.edit(iso);

    std::shared_ptr<image::Volume> volume;
    std::string why;
    const image::Errno opened = open_bytes(iso, volume, why);
    // Damage may show as early as the open or as late as the check of the whole image. Either will
    // do, provided the error is EIO and a message comes with it.
    if (opened != 0) {
        EXPECT_EQ(opened, EIO);
        EXPECT_NE(why.find(c.said), std::string::npos) << why;
        EXPECT_FALSE(why.empty());
        return;
    }
    std::string problem;
    EXPECT_EQ(image::check_image(*volume, problem), EIO) << "an image damaged so passes the check";
    EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
    EXPECT_FALSE(problem.empty());
}

INSTANTIATE_TEST_SUITE_P(Damage, HostileCdImages, ::testing::ValuesIn(hostile_cases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zrk::test
