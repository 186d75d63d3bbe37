// Names beyond ASCII and names no path can hold. Joliet names of real files
// with accents, other scripts and spaces come out as the files were named
// (UTF-8), in the C locale the tests run in, from genisoimage and xorriso
// alike, and the thread's locale is left as it was. An entry whose name no
// path can reach (a control character patched into it) is not dropped unsaid:
// check_image refuses the image naming it.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>

#include "image/walk.hpp"
#include "image_fixture.hpp"

namespace zrk::test {
namespace {

// The seed sets a file's length as well as its text: 1000 + seed * 111 bytes, so 1111 for seed 1
// and 1555 for seed 5. Keep seeds distinct, or two files with swapped contents would still pass.
struct NamedFile {
    const char* path;  // below cd/, UTF-8, '/' between names
    unsigned seed;
};

const NamedFile named_files[] = {
    {"café.txt", 1},
    {"naïve résumé.doc", 2},
    {"Ünïcode/日本語.txt", 3},
    {"Ünïcode/Ελληνικά και кириллица.dat", 4},
    {"plain.txt", 5},
};

struct ToolCase {
    const char* name;
    const char* command;  // makes cd.iso from the tree cd/
};

// Each tool has to be told that the source names are UTF-8, since the tests run in the C locale.
// genisoimage takes an option for it; the LC_ALL assignment holds for the xorriso process alone
// and leaves the test's own locale untouched.
const ToolCase joliet_tools[] = {
    {"genisoimage_joliet", "genisoimage -quiet -input-charset utf-8 -J -V ZRKCD -o cd.iso cd"},
    {"genisoimage_joliet_rock_ridge",
     "genisoimage -quiet -input-charset utf-8 -J -R -V ZRKCD -o cd.iso cd"},
    {"xorriso_joliet", "LC_ALL=C.UTF-8 xorriso -outdev cd.iso -volid ZRKCD -joliet on -map cd /"},
};

void make_named_tree(const ScratchDirectory& dir) {
    for (const NamedFile& f : named_files) {
        const std::filesystem::path path = dir.path() / "cd" / f.path;
        // Makes cd/ itself for a plain name and cd/Ünïcode for a nested one; a directory that
        // already exists is no error.
        std::filesystem::create_directories(path.parent_path());
        write_text(path.string(), patterned_text(1000 + f.seed * 111, f.seed));
    }
}

// Works byte by byte, which UTF-8 allows: the byte of '/' never occurs inside a multibyte
// character.
std::string backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

class JolietNames : public ::testing::TestWithParam<ToolCase> {};

TEST_P(JolietNames, NamesBeyondAsciiComeOutAsTheFilesWereNamed) {
    // MB_CUR_MAX is 1 in the C locale and larger in a UTF-8 one. Under a UTF-8 locale, names
    // converted through the locale would come out right anyway and the test would prove little.
    ASSERT_EQ(MB_CUR_MAX, 1u) << "the test means to run in the C locale";
    ScratchDirectory dir;
    make_named_tree(dir);
    run_tool(dir.path(), GetParam().command);
    std::shared_ptr<image::Volume> volume;
    std::string why;
    ASSERT_EQ(open_bytes(read_bytes(dir / "cd.iso"), volume, why), 0) << why;
    EXPECT_EQ(MB_CUR_MAX, 1u) << "the thread's locale changed";
    EXPECT_EQ(volume->left_out(), "");

    std::vector<std::string> walked;
    std::string problem;
    ASSERT_EQ(image::walk_volume(
                  *volume,
                  [&](const std::string& path, const image::Entry& entry) {
                      // Directories are passed over because the table lists files only; Ünïcode
                      // would otherwise be one path too many.
                      if (!entry.directory()) walked.push_back(path);
                      return 0;
                  },
                  problem),
              0)
        << problem;
    std::vector<std::string> expected;
    for (const NamedFile& f : named_files) expected.push_back(backslashed(f.path));
    // The order of the walk is not under test, so both lists are sorted before they are compared.
    std::sort(walked.begin(), walked.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(image::check_image(*volume, problem), 0) << problem;

    for (const NamedFile& f : named_files) {
        std::string text;
        ASSERT_EQ(read_whole(*volume, backslashed(f.path), text), 0) << f.path << ": " << volume->fault();
        EXPECT_EQ(text, patterned_text(1000 + f.seed * 111, f.seed)) << f.path;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, JolietNames, ::testing::ValuesIn(joliet_tools),
                         [](const ::testing::TestParamInfo<ToolCase>& info) {
                             // googletest accepts only letters, digits and underscores here, which
                             // limits what a case may be called.
                             return std::string(info.param.name);
                         });

// Where `text` first stands in `bytes` (npos when it does not).
std::size_t find_in(const Bytes& bytes, const std::string& text) {
    const auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    return at == bytes.end() ? std::string::npos : static_cast<std::size_t>(at - bytes.begin());
}

TEST(UnusableNames, AJolietNameWithAControlCharacterIsNamedNotDropped) {
    ScratchDirectory dir;
    std::filesystem::create_directories(dir.path() / "cd");
    write_text(dir / "cd/keep.txt", "kept\n");
    write_text(dir / "cd/hostile.txt", "hostile\n");
    run_tool(dir.path(), "genisoimage -quiet -J -V ZRKCD -o cd.iso cd");
    Bytes iso = read_bytes(dir / "cd.iso");
    // Joliet stores two bytes a character, high byte first. The length 8 must be given, as the
    // literal starts with a NUL and would otherwise make an empty string. The primary record's
    // single-byte name cannot match this.
    const std::string ucs2_h = std::string("\0h\0o\0s\0t", 8);
    const std::size_t at = find_in(iso, ucs2_h);
    ASSERT_NE(at, std::string::npos);
    // Bytes 2 and 3 of the match are the 'o'; changing its low byte gives character 1 and keeps
    // the name's length, so the record's layout still holds.
    iso[at + 3] = 0x01;  // "h\001stile.txt"

    std::shared_ptr<image::Volume> volume;
    std::string why;
    ASSERT_EQ(open_bytes(iso, volume, why), 0) << why;
    // Opening succeeds and the listing merely lacks the entry; it is check_image below that has to
    // report it.
    EXPECT_EQ(names_in(*volume, ""), std::vector<std::string>{"keep.txt"});
    std::string problem;
    EXPECT_EQ(image::check_image(*volume, problem), EIO);
    EXPECT_NE(problem.find("h\\001stile.txt: a name with a control character in it"),
              std::string::npos)
        << problem;
}

TEST(UnusableNames, AFatNameWithAControlCharacterIsNamedNotDropped) {
    ScratchDirectory dir;
    std::filesystem::create_directories(dir.path() / "files");
    write_text(dir / "files/KEEP.TXT", "kept\n");
    write_text(dir / "files/ABC.TXT", "abc\n");
    run_tool(dir.path(),
             "mformat -C -i disk.img -f 1440 :: && mmd -i disk.img ::SUB && "
             "mcopy -i disk.img files/KEEP.TXT :: && mcopy -i disk.img files/ABC.TXT ::SUB");
    Bytes disk = read_bytes(dir / "disk.img");
    // A FAT entry holds the short name as 11 bytes without a dot, the base padded with blanks to
    // 8. The file's own text is lower case and cannot match.
    const std::size_t at = find_in(disk, "ABC     TXT");
    ASSERT_NE(at, std::string::npos);
    disk[at + 1] = 0x02;

    std::shared_ptr<image::Volume> volume;
    std::string why;
    ASSERT_EQ(open_bytes(disk, volume, why), 0) << why;
    // An empty list also shows that listing worked, since names_in returns "<list failed>" on an
    // error, and that "." and ".." are not listed.
    EXPECT_EQ(names_in(*volume, "SUB"), std::vector<std::string>{});
    std::string problem;
    EXPECT_EQ(image::check_image(*volume, problem), EIO);
    // The first two backslashes separate names; the third begins the octal escape of the patched
    // byte. The bad name lies in SUB, so the check must descend below the root to find it.
    EXPECT_NE(problem.find("\\SUB\\A\\002C.TXT: a name with a control character in it"),
              std::string::npos)
        << problem;
}

}  // namespace
}  // namespace zrk::test
