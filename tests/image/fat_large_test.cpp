// Directories of thousands of entries, made by mtools: each directory is read
// and parsed once per volume however often a walk, a check or a lookup needs
// it, and the check of a whole image walks its tree once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/walk.hpp"
#include "image_fixture.hpp"

namespace zrk::test {
namespace {

std::shared_ptr<image::FatVolume> open_fat(const std::string& path) {
    std::shared_ptr<image::FatVolume> volume;
    std::string why;
    EXPECT_EQ(image::FatVolume::open(std::make_shared<image::MemorySource>(read_bytes(path)),
                                     volume, why),
              0)
        << why;
    return volume;
}

// Empty files F1 .. Fn in `directory`.
std::string empty_files(const ScratchDirectory& dir, const std::string& directory, int n) {
    std::filesystem::create_directories(dir.path() / directory);
    for (int i = 1; i <= n; ++i) write_text(dir / (directory + "/F" + std::to_string(i)), "");
    return directory;
}

TEST(FatLargeDirectories, EveryDirectoryIsParsedOncePerVolume) {
    ScratchDirectory dir;
    std::string sources;
    for (int d = 0; d < 40; ++d) sources += " " + empty_files(dir, "tree/D" + std::to_string(d), 50);
    empty_files(dir, "tree/D0/INNER", 20);
    write_text(dir / "tree/D7/DATA.BIN", patterned_text(9000, 2));
    run_tool(dir.path(), "mformat -C -i disk.img -f 2880 -v LARGE :: && mcopy -s -i disk.img" +
                             sources + " ::");
    auto volume = open_fat(dir / "disk.img");
    ASSERT_TRUE(volume);
    const std::size_t directories = 1 + 40 + 1;  // the root, D0..D39, D0\INNER

    std::string problem;
    ASSERT_EQ(image::check_image(*volume, problem), 0) << problem;
    EXPECT_EQ(volume->directories_read(), directories);
    // Walking again, looking every entry up from the root and reading a file
    // parse nothing more.
    std::size_t files = 0;
    ASSERT_EQ(image::walk_volume(
                  *volume,
                  [&](const std::string& path, const image::Entry& entry) -> image::Errno {
                      image::Entry again;
                      EXPECT_EQ(volume->stat(path, again), 0) << path;
                      EXPECT_EQ(again.modify_seconds, entry.modify_seconds) << path;
                      if (!entry.directory()) ++files;
                      return 0;
                  },
                  problem),
              0)
        << problem;
    EXPECT_EQ(files, 40u * 50 + 20 + 1);
    std::string text;
    ASSERT_EQ(read_whole(*volume, "D7\\DATA.BIN", text), 0);
    EXPECT_EQ(text, patterned_text(9000, 2));
    ASSERT_EQ(image::check_image(*volume, problem), 0) << problem;
    EXPECT_EQ(volume->directories_read(), directories);
}

// A root directory of 8000 entries (mformat -r 500: 500 sectors of 16).
TEST(FatLargeDirectories, EightThousandRootEntriesAreOneDirectory) {
    ScratchDirectory dir;
    empty_files(dir, "root", 7990);
    write_text(dir / "root/LAST.TXT", "last\n");
    run_tool(dir.path(), "mformat -C -i disk.img -f 2880 -r 500 -v LARGE :: && "
                         "mcopy -i disk.img root/* ::");
    auto volume = open_fat(dir / "disk.img");
    ASSERT_TRUE(volume);
    std::string problem;
    ASSERT_EQ(image::check_image(*volume, problem), 0) << problem;
    EXPECT_EQ(names_in(*volume, "").size(), 7991u);
    std::string text;
    ASSERT_EQ(read_whole(*volume, "last.txt", text), 0);
    EXPECT_EQ(text, "last\n");
    EXPECT_EQ(volume->directories_read(), 1u);
}

// A sound disk whose directories go deeper than the walk does (mtools makes
// it): the check passes, the root's files read, and the walk stops at its
// bound instead of calling the disk damaged.
TEST(FatDeepDirectories, ASoundDiskNestedBeyondTheWalkIsNotDamaged) {
    ScratchDirectory dir;
    write_text(dir / "ROOT.TXT", "at the root\n");
    run_tool(dir.path(), "mformat -C -i disk.img -f 1440 -v DEEP :: && mcopy -i disk.img ROOT.TXT :: && "
                         "p=; for i in $(seq 70); do p=$p/D; mmd -i disk.img ::$p; done");
    auto volume = open_fat(dir / "disk.img");
    ASSERT_TRUE(volume);
    std::string problem;
    EXPECT_EQ(image::check_image(*volume, problem), 0) << problem;
    int deepest = 0;
    ASSERT_EQ(image::walk_volume(
                  *volume,
                  [&](const std::string& path, const image::Entry&) {
                      deepest = std::max(deepest, static_cast<int>(std::count(path.begin(), path.end(), '\\')) + 1);
                      return 0;
                  },
                  problem),
              0)
        << problem;
    EXPECT_EQ(deepest, image::max_walk_depth);
    std::vector<image::Entry> entries;
    ASSERT_EQ(volume->list("", entries), 0);
    EXPECT_EQ(entries.size(), 2u);  // ROOT.TXT and D
}

}  // namespace
}  // namespace zrk::test
