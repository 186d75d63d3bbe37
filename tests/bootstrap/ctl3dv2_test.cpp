// The CTL3DV2 update on a real Windows directory tree, the search for a
// system file, FileVersion reading, and the comparison of version texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "bootstrap/ctl3dv2.hpp"
#include "support/faulty_machine.hpp"
#include "platform/platform.hpp"
#include "platform/version_fixture.hpp"
#include "support/drive_tree.hpp"
#include "support/intercepting_machine.hpp"
#include "system/fs.hpp"
#include "system/text.hpp"

namespace zrk::boot {
namespace {

using platform::Machine;

TEST(CompareVersions, Cases) {
    struct Case {
        const char* a;
        const char* b;
        // Expected result: 1 when a is older than b, 0 when it is equal or newer. Since 0 covers
        // both, many pairs are listed in both orders; 0 both ways means equal, as for 10 and 1.
        int older;
    };
    // Components are compared from the left as digits after a decimal point, and the first
    // difference decides. For 2.04 and 2.05 the 2s are equal and 0.04 is less than 0.05, so the
    // result is 1. A further component counts as more even when it is worth nothing: 2.05 is older
    // than 2.05.000. The twenty-digit runs differ in their last digit alone, which is more than a
    // double can hold, so a comparison through floating point would call them equal.
    const Case cases[] = {
        {"3.1", "3.1.2", 1},  // b has more
        {"3.1.2", "3.1", 0},
        {"3.1a", "3.1b", 1},  // letters once the digits are equal
        {"3.1b", "3.1a", 0},
        {"3.1A", "3.1b", 1},  // folded to lower case
        {"", "1", 1},
        {"1", "", 0},
        {"", "", 0},
        {"2.10", "2.9", 1},   // 0.10 is older than 0.9
        {"2.9", "2.10", 0},
        {"05", "5", 1},       // 0.05 against 0.5
        {"5", "05", 0},
        {"10", "1", 0},       // equal: 0.1 and 0.1
        {"1", "10", 0},
        {"2.04", "2.05", 1},
        {"2.05", "2.05", 0},
        {"2.05.000", "2.05", 0},
        {"2.05", "2.05.000", 1},
        {" 2. 5", "2.6", 1},  // spaces before a component are skipped
        {"2,5", "2.6", 1},    // a comma separates too
        {"x", "1", 1},
        {"1", "x", 0},
        {"3.1.4.1.4", "3.1.4.1.5", 1},
        // Long runs compare exactly.
        {"1.12345678901234567890", "1.12345678901234567891", 1},
        {"1.12345678901234567891", "1.12345678901234567890", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_versions(c.a, c.b, no_limit), c.older) << c.a << " vs " << c.b;
    }
    // A null text on either side gives 0, the same answer as "not older", whereas an empty text is
    // a real operand that is older than 1.
    EXPECT_EQ(compare_versions(nullptr, "1", no_limit), 0);
    EXPECT_EQ(compare_versions("1", nullptr, no_limit), 0);
}

TEST(CompareVersions, LimitBoundsTheComponents) {
    // The limit counts components from the left. With 2, the pairs 1 and 1, 2 and 2 are equal and
    // the result is 0; with 3, 0.3 against 0.4 is reached and gives 1.
    EXPECT_EQ(compare_versions("1.2.3", "1.2.4", 2), 0);  // the third is not looked at
    EXPECT_EQ(compare_versions("1.2.3", "1.2.4", 3), 1);
    EXPECT_EQ(compare_versions("1.1", "1.2", 1), 0);
    // A limit of 0 compares nothing, so even 1 and 2 come out as not older.
    EXPECT_EQ(compare_versions("1", "2", 0), 0);
    EXPECT_EQ(compare_versions("1", "2", 1), 1);
}

TEST(VersionFraction, Cases) {
    struct Case {
        const char* text;
        // 1 when the text is a valid component, 0 when it is refused. Blanks around the digits are
        // accepted and so is an empty text, worth 0.0; a blank between digits, a letter, a sign or
        // a point is refused.
        int result;
        double value;
    };
    // The digits are taken as decimals, so leading zeros matter and trailing ones do not: 05 is
    // 0.05, while 10 is 0.1.
    const Case cases[] = {
        {"5", 1, 0.5},     {"05", 1, 0.05}, {"10", 1, 0.1}, {"123", 1, 0.123},
        {"  7 ", 1, 0.7},  {"", 1, 0.0},    {"1a", 0, 0},   {"1 2", 0, 0},
        {"-1", 0, 0},      {"1.5", 0, 0},
    };
    for (const Case& c : cases) {
        // A fraction made of decimals lies from 0 up to but not including 1, so -1.0 can never be
        // a result and shows whether the output was written.
        double value = -1.0;
        EXPECT_EQ(version_fraction(c.text, value), c.result) << c.text;
        if (c.result == 1) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(value, -1.0) << "value written for " << c.text;
        }
    }
}

// A Windows machine: C:\WINDOWS with SYSTEM, the program staged in C:\T_E_M_P.
struct Ctl3d : ::testing::Test {
    test::DriveTree tree;
    // Its directory is where CTL3DV2.NEW is looked for. The program file itself is not created by
    // these tests; the path is enough.
    const std::string program = "C:\\T_E_M_P\\tavik.exe";

    void SetUp() override {
        // A: is there for the test that starts the program straight from the medium. No SYSTEM32
        // is made here; the test that needs one writes a file into it.
        tree.drive('A', "cdrom").drive('C').windows("C:\\WINDOWS");
        tree.mkdir("C:\\T_E_M_P");
        tree.build();
    }
    // Makes the bytes of a library that carries the given FileVersion. The one flag chooses both
    // the form of the version block and the container, PE for wide and NE otherwise, so the two
    // always match.
    static std::string library(const std::string& version, bool wide = false) {
        test::Bytes block = test::file_version_block(wide, version);
        return test::as_text(wide ? test::pe_file(block) : test::ne_file(block));
    }
    std::string version_of(const std::string& path) {
        std::string v;
        if (file_version(path, v) != Status::ok) return "<none>";
        return v;
    }
};

TEST_F(Ctl3d, DirectoriesOfTheMachine) {
    std::string dir;
    ASSERT_EQ(windows_directory(dir), Status::ok);
    EXPECT_EQ(dir, "C:\\WINDOWS");
    ASSERT_EQ(system_directory(dir), Status::ok);
    EXPECT_EQ(dir, "C:\\WINDOWS\\SYSTEM");

    // Replaces just the two directory queries; the rest is inherited from the intercepting
    // machine, which is given the tree's machine.
    struct NoWindows : test::InterceptingMachine {
        using InterceptingMachine::InterceptingMachine;
        bool windows_directory(std::string&) override { return false; }
        bool system_directory(std::string& o) override {
            // 600 characters do not fit path_buffer_size, which is 532 with the NUL. An overlong
            // directory must be reported as a failure and not cut short, since a cut path would
            // name some other place.
            o = std::string(600, 'X');  // does not fit 532 bytes
            return true;
        }
    } none(tree.machine());
    platform::ScopedMachine use(none);
    // A known text, so that the last check can show that neither failing call touches its output.
    dir = "kept";
    EXPECT_EQ(windows_directory(dir), Status::failed);
    EXPECT_EQ(system_directory(dir), Status::failed);
    EXPECT_EQ(dir, "kept");
}

TEST_F(Ctl3d, FileVersionOfLibraries) {
    tree.write_file("C:\\NE.DLL", library("2.04"));
    tree.write_file("C:\\PE.DLL", library("2.05.000", true));
    // Begins with the MZ signature but has no further headers, so the reader has to cope with a
    // file that ends right after looking like a program.
    tree.write_file("C:\\TEXT.DLL", "MZ but nothing else");
    std::string v = "unchanged";
    ASSERT_EQ(file_version("C:\\NE.DLL", v), Status::ok);
    EXPECT_EQ(v, "2.04");
    ASSERT_EQ(file_version("C:\\PE.DLL", v), Status::ok);
    EXPECT_EQ(v, "2.05.000");
    // The successful reads above have overwritten v, so it is set again before the failing calls.
    v = "unchanged";
    EXPECT_EQ(file_version("C:\\TEXT.DLL", v), Status::failed);
    EXPECT_EQ(file_version("C:\\MISSING.DLL", v), Status::failed);
    EXPECT_EQ(v, "unchanged");

    bool older = false;
    ASSERT_EQ(version_is_older("C:\\NE.DLL", "2.05", older), Status::ok);
    EXPECT_TRUE(older);
    // 2.05.000 has one component more than 2.05 and therefore counts as newer, not older.
    ASSERT_EQ(version_is_older("C:\\PE.DLL", "2.05", older), Status::ok);
    EXPECT_FALSE(older);
    // Set to the opposite of the last result, so that a failing call that stored false would be
    // noticed.
    older = true;
    EXPECT_EQ(version_is_older("C:\\TEXT.DLL", "2.05", older), Status::failed);
    EXPECT_TRUE(older);  // not written
}

TEST_F(Ctl3d, BrokenLibraryGives29) {
    std::string good = library("2.04", true);
    // Cut inside the version block, and the block's length pointing past the file.
    tree.write_file("C:\\CUT.DLL", good.substr(0, good.size() - 40));
    std::string longer = good;
    // Both bytes become 0xFF, so the 16-bit value at offset 0x258 reads 65535, far more than the
    // file holds. The offsets fit the layout that test::pe_file produces for this block and have
    // to follow if that fixture changes.
    longer[0x200 + 0x58] = '\xFF';
    longer[0x200 + 0x59] = '\xFF';
    tree.write_file("C:\\LONG.DLL", longer);
    std::string v;
    EXPECT_EQ(file_version("C:\\CUT.DLL", v), Status::failed);
    EXPECT_EQ(file_version("C:\\LONG.DLL", v), Status::failed);
}

TEST_F(Ctl3d, FileVersionReadErrorGives29) {
    tree.write_file("C:\\NE.DLL", library("2.04"));
    test::FaultyMachine faulty(tree.machine());
    platform::ScopedMachine use(faulty);
    // The library is sound and was written beforehand, so the failure can come only from the
    // reads. file_version reports it as failed, the same status as for a file without a version,
    // and not as cannot_read.
    faulty.fail_from(test::FaultOp::read, EIO);
    std::string v;
    EXPECT_EQ(file_version("C:\\NE.DLL", v), Status::failed);
}

TEST_F(Ctl3d, LocateSystemFileLooksInFourPlaces) {
    struct Case {
        // A file is created in one place at a time, so a hit can come from that place alone.
        const char* where;  // file to create, or null
        // The path expected afterwards. It is checked in the last case too: when nothing is found,
        // the path still changes and names the file in the Windows directory.
        const char* found_at;
        bool found;
    };
    const Case cases[] = {
        {"C:\\WINDOWS\\SYSTEM\\X.DLL", "C:\\WINDOWS\\SYSTEM\\X.DLL", true},  // as given
        {"C:\\WINDOWS\\X.DLL", "C:\\WINDOWS\\X.DLL", true},
        {"C:\\T_E_M_P\\X.DLL", "C:\\T_E_M_P\\X.DLL", true},  // the current directory
        {nullptr, "C:\\WINDOWS\\X.DLL", false},
    };
    // The current directory is one of the places searched, so it has to be set to a known one for
    // the third case.
    ASSERT_EQ(change_directory("C:\\T_E_M_P"), Status::ok);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found_at);
        // Leftovers of the previous case would be found in place of the file this case creates.
        tree.remove("C:\\WINDOWS\\SYSTEM\\X.DLL");
        tree.remove("C:\\WINDOWS\\X.DLL");
        tree.remove("C:\\T_E_M_P\\X.DLL");
        if (c.where != nullptr) tree.write_file(c.where, "x");
        // A directory that does not exist, so the path as given cannot match and the search has to
        // use its last part, X.DLL, in the other places. The first case puts the real path here
        // instead.
        std::string path = "C:\\ELSEWHERE\\X.DLL";
        if (c.where != nullptr && std::string(c.where) == "C:\\WINDOWS\\SYSTEM\\X.DLL") {
            path = c.where;
        }
        // Starts as the opposite of what is expected, so the check fails if the function never
        // writes it.
        bool found = !c.found;
        ASSERT_EQ(locate_system_file(path, found), Status::ok);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(path, c.found_at);
    }
    // Found in the system directory, given elsewhere.
    tree.write_file("C:\\WINDOWS\\SYSTEM\\Y.DLL", "y");
    // This tree has no drive D, and that is no error: the file name is still looked up in the
    // system directory.
    std::string path = "D:\\Y.DLL";
    bool found = false;
    ASSERT_EQ(locate_system_file(path, found), Status::ok);
    EXPECT_TRUE(found);
    EXPECT_EQ(path, "C:\\WINDOWS\\SYSTEM\\Y.DLL");
}

TEST_F(Ctl3d, LocateSystemFileFailures) {
    test::FaultyMachine faulty(tree.machine());
    platform::ScopedMachine use(faulty);
    // An attribute query that fails with EIO is not the same as an absent file. The search has to
    // report failed instead of moving on to the next place, and it leaves the caller's path as it
    // was.
    faulty.fail_from(test::FaultOp::attributes, EIO);
    std::string path = "C:\\WINDOWS\\SYSTEM\\X.DLL";
    bool found = true;
    EXPECT_EQ(locate_system_file(path, found), Status::failed);
    EXPECT_EQ(path, "C:\\WINDOWS\\SYSTEM\\X.DLL");
}

TEST_F(Ctl3d, OlderInstalledCopyIsReplacedAndKept) {
    const std::string old_library = library("2.04");
    const std::string new_library = library("2.05");
    tree.write_file("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL", old_library);
    tree.write_file("C:\\T_E_M_P\\CTL3DV2.NEW", new_library);
    // The update returns nothing, so these tests judge it by the files it leaves behind. The old
    // library is kept in the Windows directory, not beside the new one, and CTL3DV2.NEW is copied
    // rather than moved.
    update_ctl3dv2(program);
    EXPECT_EQ(tree.read_file("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL"), new_library);
    EXPECT_EQ(tree.read_file("C:\\WINDOWS\\CTL3DV2.OLD"), old_library);
    EXPECT_TRUE(tree.exists("C:\\T_E_M_P\\CTL3DV2.NEW"));
    // No system32: the second pass finds nothing to replace and puts nothing there.
    EXPECT_FALSE(tree.exists("C:\\WINDOWS\\system32"));
}

TEST_F(Ctl3d, DecisionTable) {
    struct Case {
        const char* what;
        const char* installed;  // version, "" for a library without a version, null: none
        const char* offered;    // version of CTL3DV2.NEW, null: none
        // The new copy goes in when it has a version and the installed one is older, has no
        // version or is absent. In the row with 2.10 and 2.9 the second components are 0.10 and
        // 0.9, so the installed one counts as older.
        bool replaced;
    };
    const Case cases[] = {
        {"same version", "2.05", "2.05", false},
        {"newer installed", "2.06", "2.05", false},
        {"2.10 counts as older than 2.9", "2.10", "2.9", true},
        {"no new copy", "2.04", nullptr, false},
        {"installed without version", "", "2.05", true},
        {"new copy without version", "2.04", "", false},
        {"nothing installed", nullptr, "2.05", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All three files are cleared, the backup included, because its presence is part of what a
        // row checks.
        tree.remove("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL");
        tree.remove("C:\\WINDOWS\\CTL3DV2.OLD");
        tree.remove("C:\\T_E_M_P\\CTL3DV2.NEW");
        std::string installed;
        if (c.installed != nullptr) {
            // The installed library is an NE file and the offered one a PE file, so the versions
            // are compared across the two formats. An empty version stands for bytes without a
            // version resource.
            installed = *c.installed ? library(c.installed) : std::string("MZ no resources");
            tree.write_file("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL", installed);
        }
        std::string offered;
        if (c.offered != nullptr) {
            offered = *c.offered ? library(c.offered, true) : std::string("plain bytes");
            tree.write_file("C:\\T_E_M_P\\CTL3DV2.NEW", offered);
        }
        update_ctl3dv2(program);
        if (c.replaced) {
            EXPECT_EQ(tree.read_file("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL"), offered);
            // A backup can exist only where there was something to replace; the row with nothing
            // installed must not leave one.
            EXPECT_EQ(tree.exists("C:\\WINDOWS\\CTL3DV2.OLD"), c.installed != nullptr);
        } else if (c.installed != nullptr) {
            EXPECT_EQ(tree.read_file("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL"), installed);
            EXPECT_FALSE(tree.exists("C:\\WINDOWS\\CTL3DV2.OLD"));
        }
    }
}

TEST_F(Ctl3d, UnreadableInstalledCopyStaysWithoutANewOne) {
    // Replacing it would take the library away with nothing to put back.
    tree.write_file("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL", "MZ no resources");
    // The setup gives no CTL3DV2.NEW, which is the difference from the row "installed without
    // version" in DecisionTable, where the library is replaced.
    update_ctl3dv2(program);
    EXPECT_EQ(tree.read_file("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL"), "MZ no resources");
    EXPECT_FALSE(tree.exists("C:\\WINDOWS\\CTL3DV2.OLD"));
}

TEST_F(Ctl3d, FailedCopyPutsTheOldLibraryBack) {
    const std::string old_library = library("2.04");
    // The disk is full, whether the bytes go by the kernel transfer or, on a
    // host without one, by writes.
    for (const test::FaultOp op : {test::FaultOp::transfer, test::FaultOp::write}) {
        SCOPED_TRACE(test::fault_op_name(op));
        // Both files are written again in each round and before the faults are set, so the rounds
        // do not depend on each other and the setup itself cannot fail.
        tree.write_file("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL", old_library);
        tree.write_file("C:\\T_E_M_P\\CTL3DV2.NEW", library("2.05"));
        test::FaultyMachine faulty(tree.machine());
        platform::ScopedMachine use(faulty);
        // ENOSYS tells the copy that there is no kernel transfer, which sends it on to plain
        // writes; the write fault set next would otherwise never be met.
        if (op == test::FaultOp::write) faulty.fail_from(test::FaultOp::transfer, ENOSYS);
        faulty.fail_from(op, ENOSPC);
        // The faults still hold while the old library is put back. In the write round neither
        // transfers nor writes work, so that step cannot rely on copying bytes.
        update_ctl3dv2(program);
        // Proves that the copy was tried and hit the fault. Without it the test would also pass if
        // the update had left the library alone from the start.
        EXPECT_GT(faulty.failures(op), 0u);
        faulty.clear_all();
        EXPECT_EQ(tree.read_file("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL"), old_library);
    }
}

TEST_F(Ctl3d, NoLibraryAnywhereGetsTheNewCopy) {
    const std::string new_library = library("2.05");
    tree.write_file("C:\\T_E_M_P\\CTL3DV2.NEW", new_library);
    update_ctl3dv2(program);
    EXPECT_EQ(tree.read_file("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL"), new_library);
    // There was no old library, so no backup may appear.
    EXPECT_FALSE(tree.exists("C:\\WINDOWS\\CTL3DV2.OLD"));
}

TEST_F(Ctl3d, FoundInTheWindowsDirectoryStillReplacesTheSystemCopy) {
    const std::string old_library = library("2.04");
    const std::string new_library = library("2.05");
    tree.write_file("C:\\WINDOWS\\CTL3DV2.DLL", old_library);
    tree.write_file("C:\\T_E_M_P\\CTL3DV2.NEW", new_library);
    update_ctl3dv2(program);
    EXPECT_EQ(tree.read_file("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL"), new_library);
    // The copy in the Windows directory keeps its place and its contents; the new one is added in
    // SYSTEM, where there was none.
    EXPECT_EQ(tree.read_file("C:\\WINDOWS\\CTL3DV2.DLL"), old_library);
}

TEST_F(Ctl3d, BothSystemDirectoriesAreBroughtUpToDate) {
    // Three different versions, so that the contents of the backup tell which directory they came
    // from.
    const std::string system_library = library("2.03");
    const std::string system32_library = library("2.04", true);
    const std::string new_library = library("2.05");
    tree.write_file("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL", system_library);
    tree.write_file("C:\\WINDOWS\\SYSTEM32\\CTL3DV2.DLL", system32_library);
    tree.write_file("C:\\T_E_M_P\\CTL3DV2.NEW", new_library);
    update_ctl3dv2(program);
    EXPECT_EQ(tree.read_file("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL"), new_library);
    EXPECT_EQ(tree.read_file("C:\\WINDOWS\\SYSTEM32\\CTL3DV2.DLL"), new_library);
    // The second backup takes the place of the first.
    EXPECT_EQ(tree.read_file("C:\\WINDOWS\\CTL3DV2.OLD"), system32_library);
}

TEST_F(Ctl3d, NewCopyBesideADirectlyStartedProgram) {
    const std::string new_library = library("2.05");
    tree.write_file("A:\\CTL3DV2.NEW", new_library);
    tree.write_file("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL", library("2.04"));
    // The program's path has the root of A: as its directory, and the new copy is taken from
    // there. The staging directory holds none in this test, so a fixed place would not do.
    update_ctl3dv2("A:\\TAVIK.EXE");
    EXPECT_EQ(tree.read_file("C:\\WINDOWS\\SYSTEM\\CTL3DV2.DLL"), new_library);
}

}  // namespace
}  // namespace zrk::boot
