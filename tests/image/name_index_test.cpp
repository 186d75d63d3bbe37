// Names of an image's directory are indexed once: the exact spelling first,
// else (for paths) the first equal without regard to case in the image's
// order, and (for the DOS machine's match) the least in byte order. Shown
// on the index itself and on CD and floppy images made by genisoimage and
// mtools.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "image/names.hpp"
#include "image_fixture.hpp"

namespace zrk::test {
namespace {

TEST(NameIndex, ExactFirstThenFirstOrLeastWithoutCase) {
    image::NameIndex index;
    const char* names[] = {"readme.txt", "README.TXT", "ReadMe.txt", "other"};
    // Each name is added with its position as its number, so the numbers expected below are
    // indexes into the array.
    for (std::size_t i = 0; i < std::size(names); ++i) index.add(names[i], i);
    bool exact = false;
    EXPECT_EQ(index.exact("ReadMe.txt"), 2u);
    EXPECT_EQ(index.exact("README.txt"), std::nullopt);
    EXPECT_EQ(index.find("README.txt"), 0u);  // the first in the image's order
    // Capitals sort before small letters in bytes, so README.TXT (1) comes before ReadMe.txt (2)
    // and readme.txt (0), although readme.txt was added first.
    EXPECT_EQ(index.match("README.txt", exact), 1u);  // the least in byte order
    EXPECT_FALSE(exact);
    // README.TXT is still less in byte order, but the exact spelling wins over it.
    EXPECT_EQ(index.match("readme.txt", exact), 0u);
    EXPECT_TRUE(exact);
    EXPECT_EQ(index.match("OTHER", exact), 3u);
    EXPECT_EQ(index.match("missing", exact), std::nullopt);
}

// One question to match_name and its answer. With a nonzero error the last two fields are not
// compared, so those rows leave them empty and false.
struct MatchCase {
    const char* name;
    const char* directory;
    const char* asked;
    image::Errno error;
    const char* found;
    bool exact;
};

// The CD holds Readme.txt, README.TXT and Sub/Inner.Dat.
const MatchCase cd_cases[] = {
    {"exact_mixed", "", "Readme.txt", 0, "Readme.txt", true},
    {"exact_upper", "", "README.TXT", 0, "README.TXT", true},
    {"least_without_case", "", "readme.TXT", 0, "README.TXT", false},
    {"below", "SUB", "inner.dat", 0, "Inner.Dat", false},
    {"missing", "", "nothing.txt", ENOENT, "", false},
    {"directory_missing", "NONE", "inner.dat", ENOENT, "", false},
    {"directory_is_a_file", "Readme.txt", "x", ENOTDIR, "", false},
};

// The cases share one image, made once for the suite, because they read it and do not change it.
class CdNameMatch : public ::testing::TestWithParam<MatchCase> {
protected:
    static void SetUpTestSuite() {
        dir = new ScratchDirectory();
        std::filesystem::create_directories(dir->path() / "cd" / "Sub");
        // This file and the next differ in case alone, so the scratch directory has to be on a
        // file system that tells case apart.
        write_text(*dir / "cd/Readme.txt", "mixed");
        write_text(*dir / "cd/README.TXT", "upper");
        write_text(*dir / "cd/Sub/Inner.Dat", "inner");
        // -J adds the Joliet tree, which keeps mixed case. Without it Readme.txt and Inner.Dat
        // could not be found in these spellings.
        run_tool(dir->path().string(), "genisoimage -quiet -J -V ZRKCD -o cd.iso cd");
        std::string why;
        ASSERT_EQ(open_bytes(read_bytes(*dir / "cd.iso"), volume_, why), 0) << why;
    }
    // Both are static and outlive each single test, so they are let go here, the volume before the
    // directory.
    static void TearDownTestSuite() {
        volume_.reset();
        delete dir;
    }
    static ScratchDirectory* dir;
    static std::shared_ptr<image::Volume> volume_;
};
ScratchDirectory* CdNameMatch::dir = nullptr;
std::shared_ptr<image::Volume> CdNameMatch::volume_;

TEST_P(CdNameMatch, AsTheMachineMatches) {
    const MatchCase& c = GetParam();
    // A setup that stopped early leaves the pointer empty. This turns that into a failed test
    // instead of a null dereference below.
    ASSERT_TRUE(volume_);
    std::string found;
    bool exact = false;
    EXPECT_EQ(volume_->match_name(c.directory, c.asked, found, exact), c.error);
    if (c.error != 0) return;
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(exact, c.exact);
}

INSTANTIATE_TEST_SUITE_P(Joliet, CdNameMatch, ::testing::ValuesIn(cd_cases),
                         [](const ::testing::TestParamInfo<MatchCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(FatNameMatch, EightThreeNamesMatchWithoutCase) {
    ScratchDirectory dir;
    write_text(dir / "readme.txt", "read me");
    // The && chain stops at the first command that fails. The same source file is stored twice,
    // the second time as sub/inner.dat.
    run_tool(dir.path().string(),
             "mformat -C -f 1440 -i disk.img :: && mmd -i disk.img ::sub && "
             "mcopy -i disk.img readme.txt :: && mcopy -i disk.img readme.txt ::sub/inner.dat");
    std::shared_ptr<image::Volume> volume;
    std::string why;
    ASSERT_EQ(open_bytes(read_bytes(dir / "disk.img"), volume, why), 0) << why;
    std::string found;
    // Starts as true so that the EXPECT_FALSE below proves that the match cleared it.
    bool exact = true;
    ASSERT_EQ(volume->match_name("", "readme.txt", found, exact), 0);
    EXPECT_EQ(found, "README.TXT");
    EXPECT_FALSE(exact);
    ASSERT_EQ(volume->match_name("sub", "INNER.DAT", found, exact), 0);
    EXPECT_EQ(found, "INNER.DAT");
    EXPECT_TRUE(exact);
    EXPECT_EQ(volume->match_name("", "absent", found, exact), ENOENT);
    // A file used as the directory gives ENOTDIR, unlike an absent name, which gives ENOENT.
    EXPECT_EQ(volume->match_name("README.TXT", "x", found, exact), ENOTDIR);
}

}  // namespace
}  // namespace zrk::test
