// Bad input at the edge of the real zarnok-boot: a machine file with faults
// (unknown keys and sections, missing paths, drive letters out of range) ends
// the run before it starts with one line on standard error and exit status 2,
// touching nothing; a damaged windows.stp, windows.prd or ZRKINST.MAP still
// gives a run that ends with status 0, tells what went wrong and leaves the
// media and drive C as a run leaves them.
#include "e2e/e2e_harness.hpp"

namespace zrk::e2e {
namespace {

// Bytes with no line feed and NULs among them.
std::string garbage(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
        if (c == '\n') c = '\0';
    }
    return s;
}

// Every file below a host directory, with its bytes.
std::map<std::string, Bytes> files_below(const fs::path& dir) {
    std::map<std::string, Bytes> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = demo::read_host_file(e.path());
    return out;
}

// ----- the machine file -----

struct MachineCase {
    const char* name;
    std::string text;
    std::string error;  // the one line after "zarnok-boot: <file>"
};

class BadMachine : public ::testing::TestWithParam<MachineCase> {};

TEST_P(BadMachine, StopsWithOneLineAndStatus2) {
    const MachineCase& c = GetParam();
    World w;
    write_full_product(w);
    const fs::path file = w.root() / "bad.ini";
    demo::write_host_file(file, c.text);
    const auto media_before = files_below(w.media().root());

    RunOptions o;
    o.program = boot_program();
    o.directory = w.root();
    o.environment = w.environment_for_run(false);
    o.environment["ZRK_MACHINE"] = file.string();
    const RunResult r = run(o);
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 2) << describe(r);
    EXPECT_EQ(r.err, "zarnok-boot: " + file.string() + c.error + "\n") << describe(r);
    EXPECT_EQ(r.out, "") << describe(r);
    // Nothing was made or changed: no drive C of the built-in machine, no
    // staging, no socket, the media as they were.
    EXPECT_TRUE(names_in(w.root() / "data").empty());
    EXPECT_TRUE(names_in(w.drive_c() / "TEMP").empty());
    EXPECT_FALSE(fs::exists(w.drive_c() / "T_E_M_P"));
    EXPECT_TRUE(names_in(w.root() / "run").empty());
    EXPECT_EQ(files_below(w.media().root()), media_before);
}

const std::string good_c = "[drive C]\npath = c\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, BadMachine,
    ::testing::Values(
        MachineCase{"unknown_key", "[drive A]\npath = media/disk1\ncolour = blue\n",
                    ":3: unknown key in a drive section: colour (type, path, media, free, cluster)"},
        MachineCase{"unknown_windows_key", good_c + "[windows]\ndirectory = C:\\WINDOWS\nini = C:\\X.INI\n",
                    ":5: unknown key in [windows]: ini (directory, system, profile, runner)"},
        MachineCase{"unknown_section", good_c + "[drives]\n", ":3: unknown section [drives]"},
        MachineCase{"missing_path", "[drive A]\npath = media/nowhere\n", ":2: no such directory: media/nowhere"},
        // A file may be a disk image: the machine says why this one is none.
        MachineCase{"path_is_a_file", "[drive A]\npath = bad.ini\n",
                    ":2: not a directory: bad.ini, nor a disk image (not a FAT12/FAT16 or ISO 9660 "
                    "image: the image is shorter than a boot sector (25 bytes))"},
        MachineCase{"no_path_at_all", "[drive A]\ntype = removable\n" + good_c,
                    ":1: drive A has neither path = nor media ="},
        MachineCase{"missing_medium", "[drive A]\nmedia = media/disk1 media/disk9\n",
                    ":2: no such directory: media/disk9"},
        MachineCase{"letter_is_a_digit", "[drive 1]\npath = c\n",
                    ":1: drive letter out of range (A to Z): [drive 1]"},
        MachineCase{"two_letters", "[drive AA]\npath = c\n",
                    ":1: drive letter out of range (A to Z): [drive AA]"},
        MachineCase{"no_letter", "[drive]\npath = c\n", ":1: drive letter out of range (A to Z): [drive]"},
        MachineCase{"letter_past_z", "[drive [ ]\npath = c\n",
                    ":1: drive letter out of range (A to Z): [drive []"},
        MachineCase{"program_on_a_missing_drive", good_c + "[program]\npath = Q:\\BOOT.EXE\n",
                    ":4: 'Q:\\BOOT.EXE' is on drive Q, which the machine does not have"},
        MachineCase{"key_outside_a_section", "path = c\n" + good_c, ":1: key outside a section: path"},
        MachineCase{"drive_twice", good_c + good_c, ":3: section [drive C] given twice"},
        MachineCase{"no_drive", "; nothing\n[environment]\nTMP = C:\\TEMP\n",
                    ": the machine names no drive (add a [drive X] section)"},
        MachineCase{"binary", "[drive C]\npath = c\n\x01\x02\xff\xfe\n",
                    // The file's control characters reach no terminal.
                    ":3: bad line (neither [section] nor key = value): \\001\\002\xff\xfe"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BadMachine, AMachineFileThatIsMissingOrADirectoryIsOneLineToo) {
    World w;
    for (const fs::path& file : {w.root() / "missing.ini", w.root() / "run"}) {
        RunOptions o;
        o.program = boot_program();
        o.directory = w.root();
        o.environment = w.environment_for_run(false);
        o.environment["ZRK_MACHINE"] = file.string();
        const RunResult r = run(o);
        ASSERT_FALSE(r.timed_out) << describe(r);
        EXPECT_EQ(r.exit_code, 2) << describe(r);
        EXPECT_EQ(r.err_lines().size(), 1u) << describe(r);
        EXPECT_TRUE(contains(r.err, "zarnok-boot: " + file.string() + ": cannot read the machine file")) << describe(r);
        EXPECT_TRUE(names_in(w.root() / "data").empty());
    }
}

// ----- damaged media files -----

// The run stages, runs the installer and leaves an empty staging directory.
void expect_clean_staged_run(const World& w, const RunResult& r) {
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, "Staging Directory: C:\\TEMP")) << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: done\n")) << describe(r);
    EXPECT_TRUE(names_in(w.drive_c() / "TEMP").empty()) << describe(r);
    EXPECT_TRUE(names_in(w.root() / "run").empty());
}

TEST(DamagedMedia, SetupFileOfGarbageStagesTheInstaller) {
    World w;
    write_full_product(w, garbage(5000, 7));
    const auto media_before = files_below(w.media().root());
    const RunResult r = w.run_boot();
    expect_clean_staged_run(w, r);
    EXPECT_EQ(files_below(w.media().root()), media_before);
}

TEST(DamagedMedia, SetupFileWithALongLineBeforeTheKeyStagesTheInstaller) {
    // The over-long line ends the search: not FALSE; so staged.
    World w;
    write_full_product(w, std::string(3000, 'x') + " = 1\r\nbootstrap = FALSE;\r\n");
    expect_clean_staged_run(w, w.run_boot());
}

TEST(DamagedMedia, SetupFileWithoutALineEndStillAsksForTheDirectLaunch) {
    World w;
    write_full_product(w, "bootstrap = FALSE;");
    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_FALSE(contains(r.out, "Staging Directory")) << describe(r);
    EXPECT_TRUE(names_in(w.drive_c() / "TEMP").empty());
}

TEST(DamagedMedia, ProductFileOfGarbageNeedsNoSpace) {
    // No size field: the requirement is 0, so even a full drive C is chosen.
    // The staging keeps its reserve of free space all the same: on a full
    // drive its first copy stops (21), nothing starts and nothing stays.
    World w;
    write_full_product(w);
    w.media().put(1, "windows.prd", garbage(4000, 8));
    w.drive_c_extra = "free = 0\n";
    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, "Staging Directory: C:\\TEMP")) << describe(r);
    EXPECT_FALSE(contains(r.out, "TAVIK:")) << describe(r);
    EXPECT_TRUE(names_in(w.drive_c() / "TEMP").empty()) << describe(r);

    // With room beside the reserve the same product file stages as usual.
    World roomy;
    write_full_product(roomy);
    roomy.media().put(1, "windows.prd", garbage(4000, 8));
    roomy.drive_c_extra = "free = 64M\n";
    expect_clean_staged_run(roomy, roomy.run_boot());
}

TEST(DamagedMedia, MapOfGarbageStagesNoInstallerAndSaysSo) {
    World w;
    write_full_product(w);
    w.media().put(1, "ZRKINST.MAP", garbage(30000, 9));
    const auto media_before = files_below(w.media().root());
    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.err, "Zarnok Installer: Installer executable file path is incorrect.\n"))
        << describe(r);
    // Without the installer's list the cleanup has nothing to go by: the two
    // files staged first stay, and nothing else is there.
    EXPECT_EQ(names_in(w.drive_c() / "TEMP"), (std::vector<std::string>{"BOOT.MAP", "WINDOWS.PRD"}));
    EXPECT_EQ(files_below(w.media().root()), media_before);
}

}  // namespace
}  // namespace zrk::e2e
