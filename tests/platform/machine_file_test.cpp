// The machine file: what it describes, every fault as one line naming the file
// and line, and how the machine is found (ZRK_MACHINE, the XDG config file,
// the built-in default).
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dos/dos_machine.hpp"
#include "platform/platform.hpp"
#include "support/drive_tree.hpp"
#include "support/scoped_env.hpp"

namespace zrk::platform {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

// Feeds machine file text or files to the loader, then either questions the machine that comes
// back or checks the error text that takes its place. A null machine is the sign of failure, and
// `error` then holds the message. Tests of the grammar go through `parse`, with the scratch tree
// as base directory; tests of relative paths write real files, and tests of the lookup set
// environment variables before they call `load_machine`. The directories have to exist before a
// text is parsed, because a drive's path is checked during parsing.
class MachineFile : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tree.root() + "/a");
        fs::create_directories(tree.root() + "/d1");
        fs::create_directories(tree.root() + "/d2");
        // A plain file, so that a path which exists but cannot serve as a drive gets its own
        // message, "not a directory".
        tree.write_file(tree.root() + "/file", "x");
    }
    std::unique_ptr<dos::DosMachine> parse(const std::string& text, std::string& error) {
        // Relative paths count from the tree's root, so `path = a` means root/a. No file is read
        // under the name "m.ini" here; it only begins the error messages.
        return dos::machine_from_text(text, tree.root(), "m.ini", error);
    }
    test::DriveTree tree;
};

TEST_F(MachineFile, DescribesDrivesAndTheProgramsWorld) {
    std::string error;
    // One text mixes the accepted spellings: section names and values in either case, a comment
    // after a value, a quoted medium, and CRLF line ends beside plain LF.
    auto m = parse(
        "; a comment\n"
        "[Drive a]\n"
        "type = Removable   ; the media\n"
        "media = d1 \"d2\"\n"
        "free = 1457664\n"
        "cluster = 512\n"
        "[drive C]\r\n"
        "path = a\r\n"
        "[environment]\n"
        "TMP = C:\\TEMP\n"
        "[windows]\n"
        "directory = C:\\WINDOWS\n"
        "runner = wine\n"
        "[program]\n"
        "path = A:\\SETUP\\BOOT.EXE\n"
        "grace = 45\n"
        "[memory]\n"
        "free = 99999999999\n",
        error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->drive_type(0), drive_removable);
    EXPECT_EQ(m->drive_type(2), drive_fixed);  // the default type
    EXPECT_EQ(m->end_grace_seconds(), 45u);
    // Drives are numbered from 0 for A. B is not described in the text, so it reports no root
    // instead of failing.
    EXPECT_EQ(m->drive_type(1), drive_no_root);
    EXPECT_EQ(m->medium_count(0), 2u);
    // A drive given by `path` alone counts no media; only a `media` list makes a changer.
    EXPECT_EQ(m->medium_count(2), 0u);
    std::string host;
    // Without a `path` the changer starts with its first medium, so A:\X maps into d1. The name is
    // mapped although no X exists there.
    ASSERT_EQ(m->host_path("A:\\X", host), 0);
    EXPECT_EQ(fs::path(host), fs::path(tree.root()) / "d1" / "X");
    ASSERT_EQ(m->host_path("C:\\", host), 0);
    EXPECT_EQ(fs::path(host), fs::path(tree.root()) / "a");
    EXPECT_EQ(m->environment("TMP"), "C:\\TEMP");
    // Names match without regard to case, but a different name such as TEMP gets no value from
    // TMP.
    EXPECT_EQ(m->environment("tmp"), "C:\\TEMP");
    EXPECT_EQ(m->environment("TEMP"), std::nullopt);
    std::string dir;
    ASSERT_TRUE(m->windows_directory(dir));
    EXPECT_EQ(dir, "C:\\WINDOWS");
    // The file gives only the Windows directory; the system directory is derived from it by adding
    // SYSTEM.
    ASSERT_TRUE(m->system_directory(dir));
    EXPECT_EQ(dir, "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(m->windows_runner(), "wine");
    EXPECT_EQ(m->module_file_name(), "A:\\SETUP\\BOOT.EXE");
    // 99999999999 does not fit in 32 bits. Free memory is held at the largest 32-bit value,
    // whereas a cluster size that large is a parse error.
    EXPECT_EQ(m->free_memory(), 0xFFFFFFFFu);
    DiskGeometry g;
    ASSERT_EQ(m->disk_free(0, g), 0);
    // 1457664 / 512 is exactly 2847 clusters, so nothing is lost to rounding. The first factor is
    // widened to 64 bits to keep the product from wrapping.
    EXPECT_EQ(std::uint64_t{g.available_clusters} * g.sectors_per_cluster * g.bytes_per_sector, 1457664u);
}

TEST_F(MachineFile, WithoutWindowsSectionThereIsNoWindowsDirectory) {
    std::string error;
    auto m = parse("[drive C]\npath = a\n", error);
    ASSERT_TRUE(m) << error;
    std::string dir = "unchanged";
    EXPECT_FALSE(m->windows_directory(dir));
    EXPECT_FALSE(m->system_directory(dir));
    // The default program path is on drive A even though this machine has only C. The check that a
    // path's drive exists applies to a path written in the file.
    EXPECT_EQ(m->module_file_name(), "A:\\BOOT.EXE");
    EXPECT_EQ(m->windows_runner(), "");
    EXPECT_EQ(m->end_grace_seconds(), 30u);
    EXPECT_EQ(m->environment("TMP"), std::nullopt);  // the host's TMP never leaks in
    EXPECT_EQ(m->profile_string("Zarnok", "ZRK_CONFIG", "dflt", 100), "dflt");
}

// Sizes are written as in the product file: bytes, or K and M of them.
TEST_F(MachineFile, SizesTakeKAndMAsTheProductFileDoes) {
    // K is 1024 and M is 1024 * 1024, in either case: 1440K is 1440 * 1024 = 1474560 bytes.
    const struct {
        const char* free;
        const char* cluster;
        std::uint64_t free_bytes;
        std::uint32_t cluster_bytes;
    } cases[] = {
        {"1457664", "512", 1457664, 512},
        {"1440K", "1k", 1474560, 1024},
        {"1423k", "512", 1457152, 512},
        {"2M", "4K", 2097152, 4096},
        {"3m", "32K", 3145728, 32768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("free = ") + c.free + ", cluster = " + c.cluster);
        std::string error;
        // The same size text goes to the drive and to [memory], so each row checks the suffixes in
        // both sections.
        auto m = parse(std::string("[drive A]\npath = d1\nfree = ") + c.free + "\ncluster = " + c.cluster +
                           "\n[memory]\nfree = " + c.free + "\n",
                       error);
        ASSERT_TRUE(m) << error;
        DiskGeometry g;
        ASSERT_EQ(m->disk_free(0, g), 0);
        // Only the product is checked; how a cluster divides into sectors is left open. Free space
        // is reported in whole clusters, hence the rounding down in the next check. 3M with 32K
        // clusters gives 3145728 / 32768 = 96.
        EXPECT_EQ(std::uint64_t{g.sectors_per_cluster} * g.bytes_per_sector, c.cluster_bytes);
        EXPECT_EQ(std::uint64_t{g.available_clusters} * g.sectors_per_cluster * g.bytes_per_sector,
                  c.free_bytes / c.cluster_bytes * c.cluster_bytes);
        EXPECT_EQ(m->free_memory(), c.free_bytes);
    }
}

TEST_F(MachineFile, EveryFaultIsOneLineWithFileAndLine) {
    // A fault belongs to the line that shows it. A drive with neither path nor media is reported
    // at its section header, and a machine without drives has no line to name, so its message
    // starts with "m.ini:" and a space. The limits apply after the suffix: 4194304K is 4294967296,
    // one more than a cluster size may be, and 99999999999999M exceeds 64 bits.
    struct Case {
        const char* text;
        const char* start;  // the error starts with this
    } cases[] = {
        {"[drive C]\npath = a\n[colours]\n", "m.ini:3: unknown section"},
        {"[drive C]\npath = a\njust words\n", "m.ini:3: bad line"},
        {"[drive 1]\npath = a\n", "m.ini:1: drive letter out of range"},
        {"[drive AB]\npath = a\n", "m.ini:1: drive letter out of range"},
        {"[drive]\npath = a\n", "m.ini:1: drive letter out of range"},
        {"[drive C]\npath = nowhere\n", "m.ini:2: no such directory: nowhere"},
        {"[drive C]\npath = file\n", "m.ini:2: not a directory"},
        {"[drive C]\nmedia = d1 nowhere\n", "m.ini:2: no such directory: nowhere"},
        {"[drive C]\npath = a\nfree = 1.44M\n", "m.ini:3: bad number for free: '1.44M' (a whole number"},
        {"[drive C]\npath = a\nfree = 12KB\n", "m.ini:3: bad number"},
        {"[drive C]\npath = a\nfree = K\n", "m.ini:3: bad number"},
        {"[drive C]\npath = a\nfree = 99999999999999M\n", "m.ini:3: bad number"},
        {"[drive C]\npath = a\ncluster = 4194304K\n", "m.ini:3: bad number for cluster: '4194304K' (1 to 4294967295, a whole"},
        {"[drive C]\npath = a\nfree = -1\n", "m.ini:3: bad number"},
        {"[drive C]\npath = a\nfree = 99999999999999999999999\n", "m.ini:3: bad number"},
        {"[drive C]\npath = a\ncluster = 0\n", "m.ini:3: bad number"},
        {"[drive C]\npath = a\n[memory]\nfree = lots\n", "m.ini:4: bad number"},
        {"[drive C]\npath = a\n[program]\ngrace = soon\n", "m.ini:4: bad number for grace"},
        {"[drive C]\npath = a\n[program]\ngrace = 4294968\n", "m.ini:4: bad number for grace"},
        {"[drive C]\npath = a\n[program]\ngrace = -1\n", "m.ini:4: bad number for grace"},
        {"[drive C]\npath = a\ntype = floppy\n", "m.ini:3: unknown drive type"},
        {"[drive C]\npath = a\ntpye = fixed\n", "m.ini:3: unknown key"},
        {"[drive C]\npath = a\n[windows]\nfolder = C:\\W\n", "m.ini:4: unknown key"},
        {"[drive C]\n\ntype = fixed\n", "m.ini:1: drive C has neither"},
        {"path = a\n", "m.ini:1: key outside a section"},
        {"[drive C\npath = a\n", "m.ini:1: bad section header"},
        {"[drive C]\npath = a\n[drive c]\npath = a\n", "m.ini:3: section [drive C] given twice"},
        {"[drive C]\npath = a\npath = a\n", "m.ini:3: key given twice"},
        {"[drive C]\npath = \"a\n", "m.ini:2: unterminated quote"},
        {"[drive C]\npath = a\n[program]\npath = BOOT.EXE\n", "m.ini:4: path must be a DOS path"},
        {"[drive C]\npath = a\n[program]\npath = A:\\BOOT.EXE\n", "m.ini:4: 'A:\\BOOT.EXE' is on drive A"},
        {"[drive C]\npath = a\n[windows]\ndirectory = D:\\WIN\n", "m.ini:4: 'D:\\WIN' is on drive D"},
        {"[drive A]\nmedia = d1 d2\npath = a\n", "m.ini:3: path of drive A is not one of its media"},
        {"[environment]\nTMP = C:\\TEMP\n", "m.ini: the machine names no drive"},
        {"", "m.ini: the machine names no drive"},
    };
    for (const auto& k : cases) {
        std::string error;
        auto m = parse(k.text, error);
        EXPECT_FALSE(m) << k.text;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test; the rest of the message may change freely.
        EXPECT_EQ(error.rfind(k.start, 0), 0u) << "got: " << error << "\nfor:\n" << k.text;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST_F(MachineFile, ChangerStartsWithTheMediumPathNames) {
    std::string error;
    auto m = parse("[drive A]\nmedia = d1 d2\npath = d2\n", error);
    ASSERT_TRUE(m) << error;
    // Media are counted from 0, so d2, the second in the list, is medium 1.
    EXPECT_EQ(m->current_medium(0), 1u);
    EXPECT_EQ(m->drive_type(0), drive_removable);  // a changer defaults to removable
}

TEST_F(MachineFile, FileRelativePathsCountFromTheFilesDirectory) {
    tree.write_file(tree.root() + "/d1/m.ini", "[drive C]\npath = ../a\n");
    std::string error;
    auto m = dos::machine_from_file(tree.root() + "/d1/m.ini", error);
    ASSERT_TRUE(m) << error;
    std::string host;
    ASSERT_EQ(m->host_path("C:\\", host), 0);
    // Path comparison is lexical, so the loader must have resolved `d1/../a` to `a` for this to
    // hold.
    EXPECT_EQ(fs::path(host), fs::path(tree.root()) / "a");

    m = dos::machine_from_file(tree.root() + "/missing.ini", error);
    EXPECT_FALSE(m);
    // A file that cannot be read has no line to blame; the message carries the system's reason
    // instead.
    EXPECT_EQ(error, tree.root() + "/missing.ini: cannot read the machine file: No such file or directory");
    tree.write_file(tree.root() + "/bad.ini", "[drive C]\npath = a\n\n[nope]\n");
    m = dos::machine_from_file(tree.root() + "/bad.ini", error);
    EXPECT_FALSE(m);
    EXPECT_EQ(error, tree.root() + "/bad.ini:4: unknown section [nope]");
}

TEST_F(MachineFile, LookupOrderIsVariableThenConfigThenDefault) {
    const std::string config = tree.root() + "/config";
    const std::string data = tree.root() + "/data";
    // Both directories are redirected into the scratch tree, so the user's own configuration
    // cannot decide the result and drive C is not made in the real data directory.
    ScopedEnv c("XDG_CONFIG_HOME", config.c_str());
    ScopedEnv d("XDG_DATA_HOME", data.c_str());
    std::string error;
    {
        ScopedEnv z("ZRK_MACHINE", nullptr);
        // Nothing configured: the built-in default, drive C created on first use.
        auto m = dos::load_machine(error);
        ASSERT_TRUE(m) << error;
        // Drive C is made only when a run is about to write.
        EXPECT_FALSE(fs::exists(data + "/zarnok"));
        ASSERT_EQ(m->prepare_for_writing(), 0);
        EXPECT_TRUE(fs::is_directory(data + "/zarnok/drive_c/TEMP"));
        EXPECT_TRUE(fs::is_directory(data + "/zarnok/drive_c/WINDOWS/SYSTEM"));
        EXPECT_EQ(m->drive_type(0), drive_cdrom);
        EXPECT_EQ(m->drive_type(2), drive_fixed);
        EXPECT_EQ(m->drive_type(3), drive_no_root);
        EXPECT_EQ(m->environment("TMP"), "C:\\TEMP");
        EXPECT_EQ(m->module_file_name(), "A:\\BOOT.EXE");
        std::string s, host;
        ASSERT_TRUE(m->windows_directory(s));
        EXPECT_EQ(s, "C:\\WINDOWS");
        ASSERT_TRUE(m->system_directory(s));
        EXPECT_EQ(s, "C:\\WINDOWS\\SYSTEM");
        ASSERT_EQ(m->host_path("A:\\", host), 0);
        // The working directory is compared in canonical form because the drive's root is reported
        // with symbolic links resolved.
        EXPECT_EQ(host, fs::canonical(fs::current_path()).string());
        ASSERT_EQ(m->host_path("C:\\TEMP", host), 0);
        EXPECT_EQ(host, data + "/zarnok/drive_c/TEMP");
        EXPECT_EQ(m->current_drive(), 0);  // the working directory is drive A

        // The config file, once there, wins over the default.
        tree.write_file(config + "/zarnok/machine.ini", "[drive D]\npath = ../../a\n");
        m = dos::load_machine(error);
        ASSERT_TRUE(m) << error;
        EXPECT_EQ(m->drive_type(3), drive_fixed);
        // The config file replaces the default machine as a whole. Its single drive D is all there
        // is, and the default's drive A is gone.
        EXPECT_EQ(m->drive_type(0), drive_no_root);
    }
    {
        // ZRK_MACHINE wins over both; a broken one is an error, not a fallback.
        tree.write_file(tree.root() + "/z.ini", "[drive Q]\npath = a\n");
        // The config file from the block above is still in place, so finding drive Q (number 16)
        // shows that the variable comes first.
        ScopedEnv z("ZRK_MACHINE", (tree.root() + "/z.ini").c_str());
        auto m = dos::load_machine(error);
        ASSERT_TRUE(m) << error;
        EXPECT_EQ(m->drive_type(16), drive_fixed);
        tree.write_file(tree.root() + "/z.ini", "[drive Q]\npath = a\ntype = tape\n");
        m = dos::load_machine(error);
        // A usable config file exists at this point, yet loading fails.
        EXPECT_FALSE(m);
        EXPECT_EQ(error.rfind(tree.root() + "/z.ini:3: unknown drive type", 0), 0u) << error;
    }
}

TEST_F(MachineFile, DefaultDataHomeIsUnderHome) {
    ScopedEnv home("HOME", tree.root().c_str());
    ScopedEnv d("XDG_DATA_HOME", nullptr);
    // The XDG rules require absolute paths, so this value is skipped and not resolved against the
    // working directory.
    ScopedEnv c("XDG_CONFIG_HOME", "relative/is/ignored");
    ScopedEnv z("ZRK_MACHINE", "");
    std::string error;
    auto m = dos::load_machine(error);
    ASSERT_TRUE(m) << error;
    // Loading alone creates nothing; this call makes drive C, including the parents .local and
    // share that the fresh HOME lacks.
    ASSERT_EQ(m->prepare_for_writing(), 0);
    EXPECT_TRUE(fs::is_directory(tree.root() + "/.local/share/zarnok/drive_c/TEMP"));
}

}  // namespace
}  // namespace zrk::platform
