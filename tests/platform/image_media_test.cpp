// Disk images as the media of the DOS machine: a FAT floppy image and an ISO
// 9660 CD image named by path = or media =, mixed with directories in a
// changer. They read as the directory media do (FAT names, text mode, times,
// attributes, labels in file-name form) and refuse every write as a
// write-protected disk does, which the file services above report as their
// write-protect and access statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "copy/disk.hpp"
#include "image/image_fixture.hpp"
#include "platform/dos/dos_machine.hpp"
#include "platform/platform.hpp"
#include "system/fs.hpp"

namespace zrk::platform {
namespace {

using test::quoted;
using test::run_tool;
using test::write_text;

// A floppy image, a CD image and a directory disk in one scratch directory.
struct ImageWorld {
    test::ScratchDirectory dir;
    std::unique_ptr<dos::DosMachine> machine;
    // A directory medium put in the current drive moves the working directory.
    const std::filesystem::path working_directory = std::filesystem::current_path();

    ~ImageWorld() { std::filesystem::current_path(working_directory); }

    ImageWorld() {
        std::filesystem::create_directories(dir.path() / "files/SUB");
        std::filesystem::create_directories(dir.path() / "plain");
        std::filesystem::create_directories(dir.path() / "c");
        write_text(dir / "files/readme.txt", "line one\r\nline two\r\n\x1A" "after the end");
        write_text(dir / "files/SUB/data.bin", test::patterned_text(70000, 4));
        write_text(dir / "files/plain.txt", "writable\n");
        write_text(dir / "plain/.windows-label", "ZRKINST 2\n");
        write_text(dir / "plain/PLAIN.TXT", "on the directory disk\n");
        run_tool(dir.path(),
                 "touch -d '2001-02-03 04:05:06' files/readme.txt && "
                 "mformat -C -i disk1.img -f 1440 -v 'ZRKINST 1' :: && "
                 "mcopy -m -s -i disk1.img files/readme.txt files/plain.txt files/SUB :: && "
                 "mattrib -i disk1.img +r ::readme.txt && "
                 "mformat -C -i disk3.img -f 720 -v 'ZRKINST 3' :: && "
                 "genisoimage -quiet -J -V 'ZRK CD' -o cd.iso files");
    }

    dos::DosMachine& build(const std::string& drives) {
        std::string error;
        machine = dos::machine_from_text(drives + "[drive C]\npath = c\n", dir.path().string(),
                                         "machine.ini", error);
        EXPECT_TRUE(machine) << error;
        return *machine;
    }
};

std::string read_all(Machine& m, const std::string& path, bool text, Errno& result) {
    std::unique_ptr<File> file;
    result = m.open_file(path, OpenMode::read, text, file);
    if (result != 0) return {};
    std::string out;
    char buffer[1000];
    for (;;) {
        std::size_t got = 0;
        result = file->read(buffer, sizeof buffer, got);
        out.append(buffer, got);
        if (result != 0 || got < sizeof buffer) return out;
    }
}

TEST(ImageMedia, FloppyImageReadsAsADiskOfItsLabel) {
    ImageWorld w;
    dos::DosMachine& m = w.build("[drive A]\ntype = removable\npath = disk1.img\n");
    std::string label;
    ASSERT_EQ(m.read_volume_label(0, label), 0);
    EXPECT_EQ(label, "ZRKINST.1");
    ASSERT_EQ(m.find_volume_label(0, label), 0);
    EXPECT_EQ(label, "ZRKINST 1");

    Errno e = 0;
    EXPECT_EQ(read_all(m, "A:\\README.TXT", false, e), "line one\r\nline two\r\n\x1A" "after the end");
    EXPECT_EQ(e, 0);
    EXPECT_EQ(read_all(m, "a:\\readme.txt", true, e), "line one\nline two\n");
    EXPECT_EQ(e, 0);
    EXPECT_EQ(read_all(m, "A:\\sub\\DATA.BIN", false, e), test::patterned_text(70000, 4));
    EXPECT_EQ(e, 0);
    std::unique_ptr<File> file;
    ASSERT_EQ(m.open_file("A:\\README.TXT", OpenMode::read, true, file), 0);
    char line[64];
    bool got = false;
    ASSERT_EQ(file->read_line(line, sizeof line, got), 0);
    EXPECT_TRUE(got);
    EXPECT_STREQ(line, "line one\n");
    // The copy and the readers bound their reads by what the open file says.
    OpenFileFacts facts;
    ASSERT_EQ(file->facts(facts), 0);
    EXPECT_TRUE(facts.regular);
    EXPECT_EQ(facts.size, std::string("line one\r\nline two\r\n\x1A" "after the end").size());

    FileAttributes attributes;
    ASSERT_EQ(m.get_attributes("A:\\README.TXT", attributes), 0);
    EXPECT_TRUE(attributes.read_only);
    EXPECT_FALSE(attributes.directory);
    ASSERT_EQ(m.get_attributes("A:\\SUB", attributes), 0);
    EXPECT_TRUE(attributes.directory);
    FileTimes times;
    ASSERT_EQ(m.get_file_times("A:\\README.TXT", times), 0);
    struct stat host {};
    ASSERT_EQ(::stat((w.dir / "files/readme.txt").c_str(), &host), 0);
    EXPECT_EQ(times.modify_seconds, host.st_mtime);
    EXPECT_EQ(m.get_attributes("A:\\NONE.TXT", attributes), ENOENT);

    // A directory of the image can be current, as on a floppy.
    ASSERT_EQ(m.change_directory("A:\\SUB"), 0);
    ASSERT_EQ(m.select_drive(0), 0);
    EXPECT_EQ(read_all(m, "DATA.BIN", false, e).size(), 70000u);
    std::string current;
    ASSERT_EQ(m.get_current_directory(0, current), 0);
    EXPECT_EQ(current, "A:\\SUB");

    // Free space is the FAT's, as mdir counts it.
    DiskGeometry g;
    ASSERT_EQ(m.disk_free(0, g), 0);
    EXPECT_EQ(g.bytes_per_sector * g.sectors_per_cluster, 512u);
    EXPECT_EQ(g.total_clusters, 2847u);
    EXPECT_EQ(g.available_clusters, 2847u - 1 - 1 - 137 - 1);  // two texts, data.bin, SUB
}

TEST(ImageMedia, WritesFailAsOnAWriteProtectedDisk) {
    ImageWorld w;
    dos::DosMachine& m = w.build("[drive A]\ntype = removable\npath = disk1.img\n");
    ScopedMachine use(m);
    std::unique_ptr<File> file;
    struct Case {
        const char* what;
        Errno result;
        Errno expected;
    };
    const Case cases[] = {
        {"write an existing file", m.open_file("A:\\PLAIN.TXT", OpenMode::write, false, file), EROFS},
        {"write a read-only file", m.open_file("A:\\README.TXT", OpenMode::write, false, file), EACCES},
        {"create a file", m.open_file("A:\\NEW.TXT", OpenMode::write, false, file), EROFS},
        {"append", m.open_file("A:\\PLAIN.TXT", OpenMode::append_update, false, file), EROFS},
        {"delete a file", m.delete_file("A:\\PLAIN.TXT"), EROFS},
        // A read-only file refuses first, as on any disk.
        {"delete a read-only file", m.delete_file("A:\\README.TXT"), EACCES},
        {"delete a missing file", m.delete_file("A:\\NONE.TXT"), ENOENT},
        {"rename", m.rename_file("A:\\README.TXT", "A:\\OTHER.TXT"), EROFS},
        {"make a directory", m.make_directory("A:\\NEWDIR"), EROFS},
        {"make an existing directory", m.make_directory("A:\\SUB"), EEXIST},
        {"remove a directory", m.remove_directory("A:\\SUB"), EROFS},
        {"clear read-only", m.set_read_only("A:\\README.TXT", false), EROFS},
        {"set times", m.set_file_times("A:\\README.TXT", FileTimes{}), EROFS},
        {"check for writing", m.check_access("A:\\PLAIN.TXT", true), EROFS},
        {"check for reading", m.check_access("A:\\README.TXT", false), 0},
        {"rename the label", m.rename_volume_label(0, "OTHER"), EROFS},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    ASSERT_EQ(m.select_drive(0), 0);
    EXPECT_EQ(m.create_volume_label("OTHER"), EROFS);

    // What the services above make of it: cannot write (21), and a label
    // that cannot be written (26).
    EXPECT_EQ(delete_file("A:\\PLAIN.TXT"), Status::cannot_write);
    EXPECT_EQ(ensure_directory("A:\\NEWDIR"), Status::cannot_write);
    EXPECT_EQ(set_volume_label(0, "ZRKINST 9"), Status::invalid_drive);
    bool exists = false;
    EXPECT_EQ(path_exists("A:\\README.TXT", exists), Status::ok);
    EXPECT_TRUE(exists);
    // Nothing changed on the host.
    EXPECT_EQ(test::read_bytes(w.dir / "disk1.img").size(), 1474560u);
}

TEST(ImageMedia, CdImageIsACdRomDriveWithJolietNames) {
    ImageWorld w;
    dos::DosMachine& m = w.build("[drive D]\npath = cd.iso\n[drive E]\ntype = removable\npath = cd.iso\n");
    EXPECT_EQ(m.drive_type(3), drive_cdrom);
    EXPECT_EQ(m.drive_type(4), drive_removable);  // the machine file says otherwise
    std::string label;
    ASSERT_EQ(m.read_volume_label(3, label), 0);
    EXPECT_EQ(label, "ZRK CD");
    Errno e = 0;
    EXPECT_EQ(read_all(m, "D:\\readme.txt", true, e), "line one\nline two\n");
    EXPECT_EQ(read_all(m, "D:\\SUB\\data.bin", false, e).size(), 70000u);
    // Files on a CD are read-only, as DOS reports them.
    EXPECT_EQ(m.delete_file("D:\\readme.txt"), EACCES);
}

TEST(ImageMedia, ChangerMixesDirectoriesAndImages) {
    ImageWorld w;
    dos::DosMachine& m = w.build("[drive A]\nmedia = disk1.img plain disk3.img\n");
    EXPECT_EQ(m.drive_type(0), drive_removable);
    std::vector<std::string> labels;
    for (int i = 0; i < 4; ++i) {
        std::string label;
        EXPECT_EQ(m.read_volume_label(0, label), 0);
        labels.push_back(label);
        m.insert_next_medium(0);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"ZRKINST.1", "ZRKINST.2", "ZRKINST.3", "ZRKINST.1"}));
    Errno e = 0;  // the directory disk is in again
    EXPECT_EQ(read_all(m, "A:\\PLAIN.TXT", false, e), "on the directory disk\n");
    m.insert_next_medium(0);
    EXPECT_EQ(read_all(m, "A:\\PLAIN.TXT", false, e), "");
    EXPECT_EQ(e, ENOENT);
}

// The label is read afresh: an image replaced while the drive holds it is
// the new disk, and a missing image is an empty drive.
TEST(ImageMedia, ReplacedImageIsSeenAtTheNextCheck) {
    ImageWorld w;
    dos::DosMachine& m = w.build("[drive A]\ntype = removable\npath = disk1.img\n");
    std::string label;
    ASSERT_EQ(m.read_volume_label(0, label), 0);
    EXPECT_EQ(label, "ZRKINST.1");
    std::filesystem::copy_file(w.dir / "disk3.img", w.dir / "disk1.img",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(m.read_volume_label(0, label), 0);
    EXPECT_EQ(label, "ZRKINST.3");
    std::filesystem::remove(w.dir / "disk1.img");
    EXPECT_EQ(m.read_volume_label(0, label), ENOENT);
}

// Disk 2 put in by replacing the image file with one of the same size and
// write time (a set unpacked from an archive made within a second): renamed
// over it, or copied into it keeping the time (`cp -p`).
struct Replacement {
    const char* name;
    const char* command;  // puts disk2.img in place of a.img
};

const Replacement replacements[] = {
    {"renamed_over", "mv disk2.img a.img"},
    {"copied_in_place_keeping_the_time", "cp -p disk2.img a.img"},
};

class ReplacedImage : public ::testing::TestWithParam<Replacement> {};

TEST_P(ReplacedImage, IsTheNewDiskAndNeverMixedWithTheOld) {
    ImageWorld w;
    const std::string old_data = test::patterned_text(70000, 4);
    const std::string new_data = test::patterned_text(70000, 9);
    std::filesystem::create_directories(w.dir.path() / "two/SUB");
    write_text(w.dir / "two/SUB/data.bin", new_data);
    // a.img first: the tools that make disk 2 take long enough for the
    // change time to move on before the replacement.
    run_tool(w.dir.path().string(),
             "touch -d '2024-01-01 12:00:00' disk1.img && cp -p disk1.img a.img && "
             "mformat -C -i disk2.img -f 1440 -v 'ZRKINST 2' :: && mcopy -s -i disk2.img two/SUB :: && "
             "touch -d '2024-01-01 12:00:00' disk2.img");
    dos::DosMachine& m = w.build("[drive A]\ntype = removable\npath = a.img\n");
    std::string label;
    ASSERT_EQ(m.read_volume_label(0, label), 0);
    EXPECT_EQ(label, "ZRKINST.1");
    std::unique_ptr<File> old_file;
    ASSERT_EQ(m.open_file("A:\\SUB\\DATA.BIN", OpenMode::read, false, old_file), 0);
    std::string old_read(1000, '\0');
    std::size_t got = 0;
    ASSERT_EQ(old_file->read(old_read.data(), old_read.size(), got), 0);
    ASSERT_EQ(old_read, old_data.substr(0, 1000));

    struct stat before {};
    ASSERT_EQ(::stat((w.dir / "a.img").c_str(), &before), 0);
    run_tool(w.dir.path().string(), GetParam().command);
    struct stat after {};
    ASSERT_EQ(::stat((w.dir / "a.img").c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtime, before.st_mtime);

    ASSERT_EQ(m.read_volume_label(0, label), 0);
    EXPECT_EQ(label, "ZRKINST.2");
    Errno e = 0;
    EXPECT_TRUE(read_all(m, "A:\\SUB\\DATA.BIN", false, e) == new_data) << "disk 2's file";
    EXPECT_EQ(e, 0);
    // The file opened on disk 1 goes on with disk 1's bytes or fails; it
    // never reads disk 2's bytes through disk 1's FAT.
    std::string rest(old_data.size(), '\0');
    const Errno result = old_file->read(rest.data(), rest.size(), got);
    rest.resize(got);
    if (result == 0) {
        EXPECT_TRUE(rest == old_data.substr(1000)) << "disk 1's file read on";
    } else {
        EXPECT_EQ(result, EIO);
        EXPECT_TRUE(rest == old_data.substr(1000, rest.size())) << "disk 1's file until it failed";
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ReplacedImage, ::testing::ValuesIn(replacements),
                         [](const ::testing::TestParamInfo<Replacement>& info) {
                             return std::string(info.param.name);
                         });

TEST(ImageMedia, MachineFileNamesWhatIsWrongWithAnImage) {
    ImageWorld w;
    write_text(w.dir / "notes.txt", "not a disk\n");
    const test::Bytes good = test::read_bytes(w.dir / "disk1.img");
    test::Bytes cut = good;
    cut.resize(4000);
    test::write_bytes(w.dir / "cut.img", cut);
    // Cut inside DATA.BIN's clusters: the FAT and directories are whole.
    cut = good;
    cut.resize(30000);
    test::write_bytes(w.dir / "short.img", cut);
    // README.TXT's entry claims more bytes than its one cluster holds.
    test::Bytes longer = good;
    const std::size_t root = 19 * 512;
    for (std::size_t at = root; at < root + 224 * 32; at += 32)
        if (std::memcmp(&longer[at], "README  TXT", 11) == 0) longer[at + 29] = 0x40;
    test::write_bytes(w.dir / "longer.img", longer);
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"[drive A]\npath = notes.txt\n", "not a FAT12/FAT16 or ISO 9660 image"},
        {"[drive A]\nmedia = disk1.img cut.img\n", "before the root directory does"},
        {"[drive A]\npath = missing.img\n", "no such disk image: missing.img"},
        {"[drive A]\npath = short.img\n",
         "a damaged disk image: short.img: \\SUB\\DATA.BIN: cluster 27 lies past the end of the image"},
        {"[drive A]\nmedia = plain longer.img\n",
         "a damaged disk image: longer.img: \\README.TXT: its cluster chain ends after 1 clusters"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto machine = dos::machine_from_text(c.text, w.dir.path().string(), "machine.ini", error);
        EXPECT_FALSE(machine) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(error.find("machine.ini:"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace zrk::platform
