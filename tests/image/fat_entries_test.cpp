// Directory entries of images written by mtools, as DOS sees them: 8.3 names
// (long names ignored, case matched as FAT does), subdirectories, attributes,
// times, and files whose clusters are scattered over the disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "image_fixture.hpp"

namespace zrk::test {
namespace {

// A function that returns a value cannot use the fatal ASSERT macros, so a failed open is recorded
// and the test goes on. Callers check the pointer before they use it.
std::shared_ptr<image::Volume> open_image_file(const std::string& path) {
    std::shared_ptr<image::Volume> volume;
    std::string why;
    EXPECT_EQ(open_bytes(read_bytes(path), volume, why), 0) << why;
    return volume;
}

TEST(FatNames, LongNamesAreIgnoredAndNamesMatchWithoutCase) {
    ScratchDirectory dir;
    write_text(dir / "Long File Name.txt", "long\n");
    write_text(dir / "readme.txt", "lower\n");
    write_text(dir / "MixedCase.Doc", "mixed\n");
    // The order of the files on this command line is the order of their entries, which the list of
    // names below expects.
    run_tool(dir.path(), "mformat -C -i disk.img -f 1440 :: && "
                         "mcopy -i disk.img 'Long File Name.txt' readme.txt MixedCase.Doc ::");
    auto volume = open_image_file(dir / "disk.img");
    ASSERT_TRUE(volume);
    // A stem of more than eight letters, such as the nine of MixedCase, is cut to six and given
    // ~1. README.TXT fits 8.3 and just turns to upper case.
    EXPECT_EQ(names_in(*volume, ""),
              (std::vector<std::string>{"LONGFI~1.TXT", "README.TXT", "MIXEDC~1.DOC"}));

    struct Lookup {
        const char* path;
        image::Errno result;
        const char* text;
    };
    // Covers both cases of letters, a leading slash, long names that must not be found, a path
    // that goes on below a file (ENOTDIR) and the empty path, which is the root and so no file
    // (EISDIR).
    const Lookup lookups[] = {
        {"LONGFI~1.TXT", 0, "long\n"},
        {"longfi~1.txt", 0, "long\n"},
        {"readme.txt", 0, "lower\n"},
        {"/README.TXT", 0, "lower\n"},
        {"Long File Name.txt", ENOENT, ""},
        {"MixedCase.Doc", ENOENT, ""},
        {"README.TXT\\X", ENOTDIR, ""},
        {"", EISDIR, ""},
    };
    for (const Lookup& l : lookups) {
        std::string text;
        EXPECT_EQ(read_whole(*volume, l.path, text), l.result) << l.path;
        // A failed read must also leave the text empty.
        EXPECT_EQ(text, l.result == 0 ? l.text : "") << l.path;
    }
}

TEST(FatDirectories, NestedDirectoriesListAndReadThroughAnySeparator) {
    ScratchDirectory dir;
    write_text(dir / "a.txt", "top\n");
    write_text(dir / "b.txt", "middle\n");
    write_text(dir / "c.txt", "bottom\n");
    run_tool(dir.path(),
             "mformat -C -i disk.img -f 720 :: && mmd -i disk.img ::ONE ::ONE/TWO ::ONE/TWO/THREE && "
             "mcopy -i disk.img a.txt :: && mcopy -i disk.img b.txt ::ONE/TWO && "
             "mcopy -i disk.img c.txt ::ONE/TWO/THREE");
    // Enough entries to take the directory past its first cluster.
    for (int i = 0; i < 40; ++i) write_text(dir / ("f" + std::to_string(i) + ".txt"), std::to_string(i));
    // A 720K disk has clusters of 1024 bytes, room for 32 entries. These 40 files with ., .. and
    // TWO need at least 43, so ONE's listing has to follow its chain.
    run_tool(dir.path(), "mcopy -i disk.img f*.txt ::ONE");
    auto volume = open_image_file(dir / "disk.img");
    ASSERT_TRUE(volume);

    const std::vector<std::string> one = names_in(*volume, "one");
    // The 40 files and TWO; the dot entries are left out.
    EXPECT_EQ(one.size(), 41u);
    EXPECT_EQ(one.front(), "TWO");
    // In the shell's order f39.txt comes after more than thirty others, so its entry lies beyond
    // the first cluster of ONE.
    EXPECT_NE(std::find(one.begin(), one.end(), "F39.TXT"), one.end());
    EXPECT_EQ(names_in(*volume, "ONE/TWO"), (std::vector<std::string>{"THREE", "B.TXT"}));
    std::string text;
    ASSERT_EQ(read_whole(*volume, "one\\two\\three\\c.txt", text), 0);
    EXPECT_EQ(text, "bottom\n");
    ASSERT_EQ(read_whole(*volume, "ONE\\F39.TXT", text), 0);
    EXPECT_EQ(text, "39");

    image::Entry entry;
    ASSERT_EQ(volume->stat("ONE\\TWO", entry), 0);
    EXPECT_TRUE(entry.directory());
    EXPECT_EQ(entry.name, "TWO");
    // The root has no entry of its own on the disk, yet stat must answer for it as a directory.
    ASSERT_EQ(volume->stat("\\", entry), 0);
    EXPECT_TRUE(entry.directory());
    // A missing directory in the middle of a path gives ENOENT, unlike a file in that place, which
    // gives ENOTDIR.
    EXPECT_EQ(volume->stat("ONE\\NONE\\C.TXT", entry), ENOENT);
    std::vector<image::Entry> entries;
    EXPECT_EQ(volume->list("A.TXT", entries), ENOTDIR);
}

TEST(FatEntries, AttributesAndTimesComeFromTheEntries) {
    ScratchDirectory dir;
    struct File {
        const char* name;
        const char* mattrib;
        std::uint8_t attributes;
        const char* touched;
    };
    // The bits are 0x01 read-only, 0x02 hidden, 0x04 system and 0x20 archive, so all four make
    // 0x27. Cases that expect no archive bit clear it with -a. The dates reach both ends of the
    // format, whose 7-bit year runs from 1980 to 2107.
    const File files[] = {
        {"plain.txt", "-a", 0x00, "1999-12-31 23:59:58"},
        {"ro.txt", "+r -a", 0x01, "2001-02-03 04:05:06"},
        {"hidden.txt", "+h -a", 0x02, "1980-01-01 00:00:00"},
        {"system.txt", "+s +a", 0x24, "2037-06-15 12:30:44"},
        {"all.txt", "+r +h +s +a", 0x27, "2107-12-31 23:59:58"},
    };
    run_tool(dir.path(), "mformat -C -i disk.img -f 1440 ::");
    for (const File& f : files) {
        write_text(dir / f.name, f.name);
        // The order matters: touch sets the host file's time before mcopy -m carries it over, and
        // mattrib needs the copy to exist.
        run_tool(dir.path(), std::string("touch -d '") + f.touched + "' " + f.name +
                                 " && mcopy -m -i disk.img " + f.name + " :: && mattrib -i disk.img " +
                                 f.mattrib + " ::" + f.name);
    }
    auto volume = open_image_file(dir / "disk.img");
    ASSERT_TRUE(volume);
    for (const File& f : files) {
        std::string upper = f.name;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        image::Entry entry;
        ASSERT_EQ(volume->stat(upper, entry), 0) << f.name;
        EXPECT_EQ(entry.attributes, f.attributes) << f.name;
        // Each file holds its own name as text, so the name's length is the size: 6 for ro.txt.
        EXPECT_EQ(entry.size, std::string(f.name).size()) << f.name;
        // The expected time is read back from the host file, so the test need not convert the
        // local time itself.
        struct stat host {};
        ASSERT_EQ(::stat((dir / f.name).c_str(), &host), 0);
        // DOS keeps local time in two-second steps.
        EXPECT_EQ(entry.modify_seconds, host.st_mtime - host.st_mtime % 2) << f.name;
    }
    image::Entry entry;
    ASSERT_EQ(volume->stat("RO.TXT", entry), 0);
    // The date packs years since 1980, month and day as 21 * 512 + 2 * 32 + 3 = 10819. The time's
    // last field counts two-second steps, so 6 seconds are stored as 3.
    EXPECT_EQ(entry.dos_date, ((2001 - 1980) << 9) | (2 << 5) | 3);
    EXPECT_EQ(entry.dos_time, (4 << 11) | (5 << 5) | 3);
}

// Files written into the holes that deletions leave have their clusters
// scattered; the reader follows the chain, not the order on disk.
TEST(FatChains, ScatteredFilesReadWhole) {
    ScratchDirectory dir;
    run_tool(dir.path(), "mformat -C -i disk.img -f 1440 ::");
    for (int i = 0; i < 6; ++i) {
        write_text(dir / ("p" + std::to_string(i)), patterned_text(1500, 10 + i));
        run_tool(dir.path(), "mcopy -i disk.img p" + std::to_string(i) + " ::");
    }
    // Each file of 1500 bytes takes 3 clusters, so this frees two separate holes of 3. The 9000
    // bytes written next need 18 clusters and fit in neither.
    run_tool(dir.path(), "mdel -i disk.img ::P1 ::P3");
    const std::string big = patterned_text(9000, 99);
    write_text(dir / "big", big);
    run_tool(dir.path(), "mcopy -i disk.img big ::");
    auto volume = open_image_file(dir / "disk.img");
    ASSERT_TRUE(volume);
    std::string text;
    ASSERT_EQ(read_whole(*volume, "BIG", text), 0);
    EXPECT_EQ(text, big);

    // Reads of every size line up with the chain.
    for (std::size_t step : {1u, 511u, 512u, 513u, 4096u}) {
        // A new reader for each step starts at the beginning of the file again.
        std::unique_ptr<image::ImageReader> reader;
        ASSERT_EQ(volume->open("BIG", reader), 0);
        std::string got;
        std::string buffer(step, '\0');
        std::size_t n = 0;
        // A read shorter than asked means the end. With steps of 4096 the reads give 4096, 4096
        // and 808 bytes; with steps of 1 the file ends on a full read, so one more must succeed
        // with 0 bytes.
        do {
            ASSERT_EQ(reader->read(buffer.data(), step, n), 0);
            // Takes just the n bytes read, since the rest of the buffer still holds the previous
            // round.
            got.append(buffer, 0, n);
        } while (n == step);
        EXPECT_EQ(got, big) << step;
    }
}

}  // namespace
}  // namespace zrk::test
