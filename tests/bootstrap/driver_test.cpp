// The bootstrap driver over recording doubles: the decision between direct
// and staged launch from real windows.stp files, the order of the staged run,
// the media drive, and the chain file boot.zrk with real files.
#include "bootstrap/driver.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "bootstrap/shell.hpp"
#include "bootstrap/staging.hpp"
#include "platform/platform.hpp"
#include "system/fs.hpp"
#include "system/setup_file.hpp"
#include "system/text.hpp"
#include "support/drive_tree.hpp"

namespace zrk::boot {
namespace {

// Drives A (the media), C and D, all fixed.
class Drives {
public:
    Drives() {
        tree_.drive('A').drive('C').drive('D');
        tree_.build();
    }
    // Files go in after the tree is built. Missing directories on the way are made too, which is
    // how C:\TEMP comes into being when a test writes C:\TEMP\BOOT.ZRK.
    void write(const std::string& dos, const std::string& content) {
        tree_.write_file(dos, content);
    }
    bool exists(const std::string& dos) { return tree_.exists(dos); }

private:
    test::DriveTree tree_;
};

// Records every operation the driver asks for, as one line each. The setup
// reader, the product file, existence tests and deletions are the real ones.
struct Recorder {
    // In the order the driver made the calls. A call is noted before its operation acts, so a
    // failing step still appears, as the last line of a run that stops there.
    std::vector<std::string> calls;
    // The driver takes the place of windows.stp and windows.prd and the letter of the media drive
    // from this path.
    std::string module = "A:\\BOOT.EXE";
    Status select_status = Status::ok;
    std::string staging_directory = "C:\\TEMP";
    std::string volume_root = "C:\\";
    bool pre_existing = true;
    Status stage_status = Status::ok;
    Status cleanup_status = Status::ok;
    std::optional<Status> delete_status;  // set: deletions fail with it
    // No product file here asks for this amount, so a requirement of 0 can be told from a
    // selection that was never called.
    std::uint32_t requirement_seen = 0xDEADBEEF;
    // Copied at the moment of drawing, because the staging text lives in the process values, which
    // outlast a single run.
    std::string staging_text_seen;
    // Overwritten by a later launch, so after a run with a follow-up program it holds the
    // follow-up's vector and no longer the installer's.
    std::vector<std::string> arguments_seen;

    // The operations capture this recorder by pointer and read its settings when they are called,
    // so the recorder must outlive them and the settings must be in place before the run.
    BootstrapOperations operations() {
        BootstrapOperations o;
        o.module_file_name = [this] { return module; };
        o.read_setup_value = [this](const char* key, const char* file, const char* separator,
                                    char* buffer, std::uint16_t size) {
            // The quotes make the blanks of the separator visible: windows.stp is read with ' = ',
            // the chain file with '='.
            calls.push_back(std::string("read_setup_value ") + key + " " + file + " '" +
                            separator + "' " + std::to_string(size));
            return read_setup_value(key, file, separator, buffer, size);
        };
        o.set_media_drive = [this](char letter) {
            calls.push_back(std::string("set_media_drive ") + letter);
        };
        o.read_product_size = [this](const std::string& rooted, const std::string& relative,
                                     std::uint32_t& requirement) {
            // The bar parts the two path pieces, so an empty relative piece still shows, as in
            // A:\| for a program in the root.
            calls.push_back("read_product_size " + rooted + "|" + relative);
            return boot::read_product_size(rooted, relative, requirement);
        };
        o.select_staging_directory = [this](std::uint32_t requirement, std::string& directory,
                                            std::string& root, bool& pre) {
            calls.push_back("select_staging_directory " + std::to_string(requirement));
            requirement_seen = requirement;
            // On failure the outputs stay untouched; the driver has to go by the status alone.
            if (select_status != Status::ok) return select_status;
            directory = staging_directory;
            root = volume_root;
            pre = pre_existing;
            return Status::ok;
        };
        o.draw_staging_line = [this](unsigned flags, platform::Colour) {
            calls.push_back("draw_staging_line " + std::to_string(flags));
            staging_text_seen = process_values().staging_text;
        };
        o.stage_installer = [this](std::string& path, const std::string& rooted,
                                   const std::string& relative) {
            // Noted while path still names the staging directory; the lines below turn it into the
            // path of the program to start.
            calls.push_back("stage_installer " + path + " " + rooted + "|" + relative);
            if (stage_status != Status::ok) return stage_status;
            // C:\TEMP becomes C:\TEMP\tavik.exe, the path the driver must then hand to the launch.
            // No file is copied, so none of these tests depends on an installer being there.
            path = make_path(path, "", "tavik", "exe");
            return Status::ok;
        };
        o.change_directory = [this](const std::string& directory) {
            calls.push_back("change_directory " + directory);
            return Status::ok;
        };
        o.launch_program = [this](const std::string& path, int count,
                                  const std::vector<std::string>& vector, LaunchMode mode) {
            calls.push_back("launch_program " + path + " " + std::to_string(count) + " " +
                            (mode == LaunchMode::staged ? "staged" : "direct"));
            arguments_seen = vector;
            return Status::ok;
        };
        o.cleanup_staging = [this](const std::string& directory, bool pre) {
            // The word at the end shows the flag that came from the selection: kept for a
            // directory that was there before, made for one created for this run.
            calls.push_back("cleanup_staging " + directory + (pre ? " kept" : " made"));
            return cleanup_status;
        };
        o.path_exists = [this](const std::string& path, bool& exists) {
            calls.push_back("path_exists " + path);
            return zrk::path_exists(path, exists);
        };
        o.delete_file = [this](const std::string& path) {
            calls.push_back("delete_file " + path);
            // The real deletion is skipped here, so the file stays on the drive as it would after
            // a refused deletion.
            if (delete_status) return *delete_status;
            return zrk::delete_file(path);
        };
        return o;
    }

    // Compares the start of the line alone, so a test can name an operation and leave out its
    // parameters.
    bool called(const std::string& prefix) const {
        for (const auto& c : calls) {
            if (c.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
    // One string for the launches in their order, each closed by a semicolon; comparing it checks
    // program, argument count, mode and number of starts at once. It is empty when nothing was
    // started.
    std::string launches() const {
        std::string all;
        for (const auto& c : calls) {
            if (c.rfind("launch_program", 0) == 0) all += c + ";";
        }
        return all;
    }
};

// Element 0 is the program itself, as in argv, and it is counted: three elements, count 3.
const std::vector<std::string> arguments = {"A:\\BOOT.EXE", "/Q", "X"};
// The size is the eighth field of the third line. "B C" is one quoted field with a blank inside,
// so splitting at blanks alone would miss it. 1500K gives 1500 * 1024 = 1536000 bytes.
const std::string product = "one\ntwo\nw1 w2 w3 \"A\" \"B C\" \"D\" \"E\" 1500K x\n";

// A setup file and the launch it must lead to; direct starts the installer from the media,
// otherwise it is staged first.
struct DecisionCase {
    const char* name;
    std::optional<std::string> setup_file;  // nullopt: no windows.stp
    bool direct;
};

class Decision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(Decision, FollowsWindowsStp) {
    const DecisionCase& c = GetParam();
    Drives drives;
    drives.write("A:\\WINDOWS.PRD", product);
    // A missing file and an empty one are different cases: the first leads to a direct launch, the
    // second to a staged one.
    if (c.setup_file) drives.write("A:\\WINDOWS.STP", *c.setup_file);
    Recorder recorder;
    EXPECT_EQ(run_bootstrap(3, arguments, recorder.operations()), Status::ok);

    // The setup file is read before anything else happens, since its value decides which of the
    // two roads is taken.
    EXPECT_EQ(recorder.calls.front(), "read_setup_value bootstrap A:\\windows.stp ' = ' 2048");
    if (c.direct) {
        // The program comes straight from the media, so no volume is chosen and the current
        // directory stays as it was.
        EXPECT_EQ(recorder.launches(), "launch_program A:\\TAVIK.EXE 3 direct;");
        EXPECT_FALSE(recorder.called("set_media_drive"));
        EXPECT_FALSE(recorder.called("read_product_size"));
        EXPECT_FALSE(recorder.called("change_directory"));
    } else {
        EXPECT_EQ(recorder.launches(), "launch_program C:\\TEMP\\tavik.exe 3 staged;");
        EXPECT_TRUE(recorder.called("cleanup_staging"));
    }
    // The vector reaches the installer whole, element 0 included, on both roads. No chain file
    // exists here, so the last launch is the installer's.
    EXPECT_EQ(recorder.arguments_seen, arguments);
}

// A direct launch needs FALSE with its semicolon, in upper, lower or mixed case; FALSE without it
// stages. A final line FALSE; that lacks its line feed also means direct, although it names no
// key, while the same line with a line feed does not. Of two bootstrap lines the first decides.
INSTANTIATE_TEST_SUITE_P(
    SetupFiles, Decision,
    ::testing::Values(
        DecisionCase{"missing", std::nullopt, true},
        DecisionCase{"false_lower", "bootstrap = false;\r\n", true},
        DecisionCase{"false_upper_tight", "BOOTSTRAP=FALSE;\n", true},
        DecisionCase{"false_mixed_blanks", "other = 1\n  BootStrap   =   FaLsE ;\n", true},
        DecisionCase{"false_no_line_feed", "bootstrap = FALSE;", true},
        DecisionCase{"false_without_semicolon", "bootstrap = FALSE\n", false},
        DecisionCase{"true", "bootstrap = TRUE;\n", false},
        DecisionCase{"no_bootstrap_line", "product = zarnok\n", false},
        DecisionCase{"empty_file", "", false},
        DecisionCase{"last_line_false_without_line_feed", "product = zarnok\nFALSE;", true},
        DecisionCase{"last_line_false_with_line_feed", "product = zarnok\nFALSE;\n", false},
        DecisionCase{"first_of_two_wins", "bootstrap = TRUE;\nbootstrap = FALSE;\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a windows.stp that is not there means a direct launch: one that is
// there and cannot be read (a directory of that name, refused access) stops
// the run before anything is started.
TEST(SetupFile, UnreadableWindowsStpStartsNothing) {
    Drives drives;
    drives.write("A:\\WINDOWS.PRD", product);
    // Writing a file below this name makes WINDOWS.STP a directory, so the name exists but cannot
    // be read as a file.
    drives.write("A:\\WINDOWS.STP\\INSIDE", "a directory, not a setup file");
    Recorder recorder;
    // The status is passed on as it is. Taking it for a missing file would start the installer
    // directly, against a setting nobody could read.
    EXPECT_EQ(run_bootstrap(3, arguments, recorder.operations()), Status::cannot_read);
    EXPECT_EQ(recorder.launches(), "");
    EXPECT_FALSE(recorder.called("select_staging_directory"));
}

TEST(StagedRun, RunsItsStepsInOrder) {
    Drives drives;
    drives.write("A:\\WINDOWS.STP", "bootstrap = TRUE;\n");
    drives.write("A:\\WINDOWS.PRD", product);
    Recorder recorder;
    EXPECT_EQ(run_bootstrap(3, arguments, recorder.operations()), Status::ok);
    // The run moves into the staging directory before the launch and back to the volume root after
    // it, because DOS does not remove a directory that is current. The chain file is looked for
    // before the cleanup, which empties the place it lies in.
    const std::vector<std::string> expected = {
        "read_setup_value bootstrap A:\\windows.stp ' = ' 2048",
        "set_media_drive A",
        "read_product_size A:\\|",
        "select_staging_directory 1536000",
        "draw_staging_line 37",
        "stage_installer C:\\TEMP A:\\|",
        "change_directory C:\\TEMP",
        "launch_program C:\\TEMP\\tavik.exe 3 staged",
        "change_directory C:\\",
        "path_exists C:\\TEMP\\boot.zrk",
        "cleanup_staging C:\\TEMP kept",
    };
    // The whole list is compared, so an extra call fails the test just as a missing or misplaced
    // one does.
    EXPECT_EQ(recorder.calls, expected);
    EXPECT_EQ(recorder.staging_text_seen, "Staging Directory: C:\\TEMP");
}

TEST(StagedRun, CreatedDirectoryIsHandedToTheCleanupAsMade) {
    Drives drives;
    drives.write("A:\\WINDOWS.STP", "bootstrap = TRUE;\n");
    drives.write("A:\\WINDOWS.PRD", product);
    Recorder recorder;
    // Another drive than the recorder's default shows that the directory and the root come from
    // the selection and are not fixed to C.
    recorder.staging_directory = "D:\\T_E_M_P";
    recorder.volume_root = "D:\\";
    recorder.pre_existing = false;
    EXPECT_EQ(run_bootstrap(1, {"A:\\BOOT.EXE"}, recorder.operations()), Status::ok);
    EXPECT_TRUE(recorder.called("change_directory D:\\T_E_M_P"));
    EXPECT_TRUE(recorder.called("change_directory D:\\"));
    // Handing over the wrong flag would either leave a made directory behind or remove one that
    // belongs to the user.
    EXPECT_TRUE(recorder.called("cleanup_staging D:\\T_E_M_P made"));
    EXPECT_EQ(recorder.staging_text_seen, "Staging Directory: D:\\T_E_M_P");
}

struct MediaCase {
    // The path the program was started from; the second and third cases give it in lower case.
    const char* module;
    const char* setup_dir;  // where windows.stp and windows.prd lie
    // Start of the expected line, with the drive letter in upper case whatever the module path
    // used.
    const char* media_call;
    const char* product_call;
};

class MediaDrive : public ::testing::TestWithParam<MediaCase> {};

TEST_P(MediaDrive, ComesFromTheProgramsDirectory) {
    const MediaCase& c = GetParam();
    Drives drives;
    // The backslash is added here, which is why the root case gives its directory as C: and not as
    // C:\.
    drives.write(std::string(c.setup_dir) + "\\WINDOWS.STP", "bootstrap = TRUE;\n");
    drives.write(std::string(c.setup_dir) + "\\WINDOWS.PRD", product);
    Recorder recorder;
    recorder.module = c.module;
    EXPECT_EQ(run_bootstrap(1, {c.module}, recorder.operations()), Status::ok);
    EXPECT_TRUE(recorder.called(c.media_call)) << ::testing::PrintToString(recorder.calls);
    EXPECT_TRUE(recorder.called(c.product_call)) << ::testing::PrintToString(recorder.calls);
    // This amount can come only from the product file written above, so the file was found and
    // read in the program's own directory.
    EXPECT_TRUE(recorder.called("select_staging_directory 1536000"));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, MediaDrive,
    ::testing::Values(MediaCase{"A:\\SETUP\\BOOT.EXE", "A:\\SETUP", "set_media_drive A",
                                "read_product_size A:\\SETUP|"},
                      MediaCase{"d:\\inst\\boot.exe", "D:\\INST", "set_media_drive D",
                                "read_product_size D:\\INST|"},
                      MediaCase{"c:\\boot.exe", "C:", "set_media_drive C",
                                "read_product_size C:\\|"}),
    // Named after the program's path: A:\SETUP\BOOT.EXE gives A_SETUP_BOOT_EXE.
    [](const auto& info) {
        std::string name;
        for (const char c : std::string(info.param.module)) {
            // Test names may hold letters, digits and underscores. The cast keeps isalnum defined
            // for characters with a negative value.
            if (std::isalnum(static_cast<unsigned char>(c))) {
                name += c;
            } else if (!name.empty() && name.back() != '_') {
                // A run of other characters gives one underscore and a leading run gives none:
                // c:\boot.exe becomes c_boot_exe, with the colon and backslash merged.
                name += '_';
            }
        }
        return name;
    });

// Without the product file the space needed is unknown, so the run ends with not_found before a
// volume is chosen or the screen touched.
TEST(StagedRun, MissingProductFileEndsBeforeAnythingIsChosen) {
    Drives drives;
    drives.write("A:\\WINDOWS.STP", "bootstrap = TRUE;\n");
    Recorder recorder;
    EXPECT_EQ(run_bootstrap(1, {"A:\\BOOT.EXE"}, recorder.operations()), Status::not_found);
    EXPECT_FALSE(recorder.called("select_staging_directory"));
    EXPECT_FALSE(recorder.called("draw_staging_line"));
    EXPECT_FALSE(recorder.called("launch_program"));
}

// The third line stops after five fields. That is no error: the requirement becomes 0 and the run
// goes on to its end.
TEST(StagedRun, ProductFileWithoutSizeFieldAsksForNoSpace) {
    Drives drives;
    drives.write("A:\\WINDOWS.STP", "bootstrap = TRUE;\n");
    drives.write("A:\\WINDOWS.PRD", "one\ntwo\nw1 w2 w3 \"A\" \"B\"\n");
    Recorder recorder;
    EXPECT_EQ(run_bootstrap(1, {"A:\\BOOT.EXE"}, recorder.operations()), Status::ok);
    EXPECT_EQ(recorder.requirement_seen, 0u);
}

// One step fails with the status given here while the other is ok; last_call names the operation
// the run must stop at.
struct FailureCase {
    const char* name;
    Status select;
    Status stage;
    const char* last_call;
};

class EarlyEnd : public ::testing::TestWithParam<FailureCase> {};

TEST_P(EarlyEnd, StopsAtTheFailingStepWithItsStatus) {
    const FailureCase& c = GetParam();
    Drives drives;
    drives.write("A:\\WINDOWS.STP", "bootstrap = TRUE;\n");
    drives.write("A:\\WINDOWS.PRD", product);
    Recorder recorder;
    recorder.select_status = c.select;
    recorder.stage_status = c.stage;
    // The selection runs first, so its failure hides whatever the staging would answer. With
    // select ok and stage not_found the run must return not_found.
    const Status expected = c.select != Status::ok ? c.select : c.stage;
    EXPECT_EQ(run_bootstrap(1, {"A:\\BOOT.EXE"}, recorder.operations()), expected);
    // Compared as a prefix, since the recorded line goes on with the parameters of the call.
    EXPECT_EQ(recorder.calls.back().rfind(c.last_call, 0), 0u) << recorder.calls.back();
    EXPECT_FALSE(recorder.called("launch_program"));
    // After a failed staging the driver asks for no cleanup: taking back a half-made copy is the
    // staging operation's own duty.
    EXPECT_FALSE(recorder.called("cleanup_staging"));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EarlyEnd,
    ::testing::Values(
        FailureCase{"no_volume", Status::access_denied, Status::ok, "select_staging_directory"},
        FailureCase{"no_drive", Status::failed, Status::ok, "select_staging_directory"},
        FailureCase{"entry_not_on_media", Status::ok, Status::not_found, "stage_installer"},
        FailureCase{"disk_prompt_stopped", Status::ok, Status::stopped, "stage_installer"}),
    [](const auto& info) { return std::string(info.param.name); });

class ChainFile : public ::testing::Test {
protected:
    void SetUp() override {
        drives.write("A:\\WINDOWS.STP", "bootstrap = TRUE;\n");
        drives.write("A:\\WINDOWS.PRD", product);
        // Makes the staging directory exist before the run and serves as a bystander that must
        // survive it.
        drives.write("C:\\TEMP\\KEEP.TXT", "x");
    }
    Drives drives;
    Recorder recorder;
};

TEST_F(ChainFile, NamesTheFollowUpProgramStartedAfterTheCleanup) {
    drives.write("C:\\TEMP\\BOOT.ZRK", "BOOT=C:\\APP\\NEXT.EXE\r\n");
    EXPECT_EQ(run_bootstrap(3, arguments, recorder.operations()), Status::ok);
    EXPECT_FALSE(drives.exists("C:\\TEMP\\BOOT.ZRK"));
    // Stops the test here when the list is too short, as the next line counts back from its end.
    ASSERT_GE(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[recorder.calls.size() - 2], "cleanup_staging C:\\TEMP kept");
    // The program stands alone on its line, so it gets count 0 and an empty vector instead of a
    // vector holding its own name.
    EXPECT_EQ(recorder.calls.back(), "launch_program C:\\APP\\NEXT.EXE 0 direct");
    EXPECT_TRUE(recorder.arguments_seen.empty());
    EXPECT_TRUE(recorder.called("read_setup_value BOOT C:\\TEMP\\boot.zrk '=' 532"));
}

// The key is looked up with '=' and no blanks, so BOOT = does not match. The file is deleted all
// the same: its removal does not depend on a usable value.
TEST_F(ChainFile, BlanksAroundTheEqualsSignNameNothingButTheFileGoes) {
    drives.write("C:\\TEMP\\BOOT.ZRK", "BOOT = C:\\APP\\NEXT.EXE\n");
    EXPECT_EQ(run_bootstrap(1, {"A:\\BOOT.EXE"}, recorder.operations()), Status::ok);
    EXPECT_FALSE(drives.exists("C:\\TEMP\\BOOT.ZRK"));
    EXPECT_EQ(recorder.launches(), "launch_program C:\\TEMP\\tavik.exe 1 staged;");
    EXPECT_TRUE(recorder.called("cleanup_staging"));
}

// The BOOT= value is a command line: the first word is the program, the
// rest its arguments; blanks around and between the words do not count.
struct ChainLineCase {
    const char* name;
    const char* line;
    const char* launch;                  // "" when nothing starts
    // Empty for a program without arguments. With arguments, element 0 is the program and the
    // count in launch includes it: one argument gives 2.
    std::vector<std::string> arguments;  // the argument vector passed on
};

class ChainLine : public ::testing::TestWithParam<ChainLineCase> {};

TEST_P(ChainLine, StartsTheFirstWordWithTheOthersAsArguments) {
    Drives drives;
    Recorder recorder;
    drives.write("A:\\WINDOWS.STP", "bootstrap = TRUE;\n");
    drives.write("A:\\WINDOWS.PRD", product);
    drives.write("C:\\TEMP\\BOOT.ZRK", std::string("BOOT=") + GetParam().line + "\r\n");
    EXPECT_EQ(run_bootstrap(1, {"A:\\BOOT.EXE"}, recorder.operations()), Status::ok);
    EXPECT_FALSE(drives.exists("C:\\TEMP\\BOOT.ZRK"));
    const std::string staged = "launch_program C:\\TEMP\\tavik.exe 1 staged;";
    const std::string launch = GetParam().launch;
    // The installer's own start always comes first; a line of blanks must add nothing to it.
    EXPECT_EQ(recorder.launches(), launch.empty() ? staged : staged + launch + ";");
    if (!launch.empty()) {
        // Checked only when a follow-up started; otherwise the recorder still holds the
        // installer's vector.
        EXPECT_EQ(recorder.arguments_seen, GetParam().arguments);
    }
}

// In RunsOfBlanks the blanks and tab fall away and three words remain, so the count is 3. Quotes
// keep C:\MY APP\NEXT.EXE together as one word and are themselves removed.
INSTANTIATE_TEST_SUITE_P(
    Lines, ChainLine,
    ::testing::Values(
        ChainLineCase{"TrailingBlank", "C:\\NEXT.EXE ", "launch_program C:\\NEXT.EXE 0 direct", {}},
        ChainLineCase{"LeadingBlanksAndTab", "  \tC:\\NEXT.EXE", "launch_program C:\\NEXT.EXE 0 direct", {}},
        ChainLineCase{"OneArgument", "C:\\NEXT.EXE /S", "launch_program C:\\NEXT.EXE 2 direct",
                      {"C:\\NEXT.EXE", "/S"}},
        ChainLineCase{"RunsOfBlanks", " C:\\NEXT.EXE   /S \t /Q  ", "launch_program C:\\NEXT.EXE 3 direct",
                      {"C:\\NEXT.EXE", "/S", "/Q"}},
        ChainLineCase{"QuotedProgram", "\"C:\\MY APP\\NEXT.EXE\" /S",
                      "launch_program C:\\MY APP\\NEXT.EXE 2 direct", {"C:\\MY APP\\NEXT.EXE", "/S"}},
        ChainLineCase{"OnlyBlanks", "   ", "", {}}),
    [](const ::testing::TestParamInfo<ChainLineCase>& info) { return std::string(info.param.name); });

// The key is found here but has nothing after it, which ends like a missing key: no follow-up, no
// error, and the file is gone.
TEST_F(ChainFile, AnEmptyValueNamesNothing) {
    drives.write("C:\\TEMP\\BOOT.ZRK", "BOOT=\n");
    EXPECT_EQ(run_bootstrap(1, {"A:\\BOOT.EXE"}, recorder.operations()), Status::ok);
    EXPECT_FALSE(drives.exists("C:\\TEMP\\BOOT.ZRK"));
    EXPECT_EQ(recorder.launches(), "launch_program C:\\TEMP\\tavik.exe 1 staged;");
}

// The chain file is read and deleted before the cleanup, so it is gone even though the cleanup
// fails. The cleanup's status becomes the result, and the program already read is not started.
TEST_F(ChainFile, FailingCleanupStartsNoFollowUp) {
    drives.write("C:\\TEMP\\BOOT.ZRK", "BOOT=C:\\APP\\NEXT.EXE\n");
    recorder.cleanup_status = Status::not_found;
    EXPECT_EQ(run_bootstrap(1, {"A:\\BOOT.EXE"}, recorder.operations()), Status::not_found);
    EXPECT_FALSE(drives.exists("C:\\TEMP\\BOOT.ZRK"));
    EXPECT_EQ(recorder.launches(), "launch_program C:\\TEMP\\tavik.exe 1 staged;");
}

// The existence test comes first and ends the matter, so neither the reader nor the deletion is
// asked.
TEST_F(ChainFile, AbsentFileStartsNothingAndDeletesNothing) {
    EXPECT_EQ(run_bootstrap(1, {"A:\\BOOT.EXE"}, recorder.operations()), Status::ok);
    EXPECT_FALSE(recorder.called("delete_file"));
    EXPECT_FALSE(recorder.called("read_setup_value BOOT"));
    EXPECT_TRUE(drives.exists("C:\\TEMP\\KEEP.TXT"));
}

// The value has been read by then, but a failed deletion outranks it: its status is returned, and
// both the cleanup and the follow-up are left out.
TEST_F(ChainFile, UndeletableFileEndsTheRunBeforeTheCleanup) {
    drives.write("C:\\TEMP\\BOOT.ZRK", "BOOT=C:\\APP\\NEXT.EXE\n");
    recorder.delete_status = Status::cannot_write;
    EXPECT_EQ(run_bootstrap(1, {"A:\\BOOT.EXE"}, recorder.operations()), Status::cannot_write);
    EXPECT_FALSE(recorder.called("cleanup_staging"));
    EXPECT_EQ(recorder.launches(), "launch_program C:\\TEMP\\tavik.exe 1 staged;");
}

// Calls the reader without the driver around it. The OTHER line is passed over and the first BOOT
// line wins over the later one.
TEST_F(ChainFile, ReadDirectlyGivesTheProgramAndRemovesTheFile) {
    drives.write("C:\\TEMP\\BOOT.ZRK", "OTHER=1\nBOOT=C:\\APP\\NEXT.EXE\nBOOT=C:\\LATER.EXE\n");
    std::string next;
    bool chain = false;
    EXPECT_EQ(read_chain_file(recorder.operations(), "C:\\TEMP", next, chain), Status::ok);
    EXPECT_TRUE(chain);
    EXPECT_EQ(next, "C:\\APP\\NEXT.EXE");
    EXPECT_FALSE(drives.exists("C:\\TEMP\\BOOT.ZRK"));

    // The file is gone now, so chain must turn from true to false while the status stays ok.
    // Callers have to go by chain; what is left in next is not promised here.
    next = "stale";
    EXPECT_EQ(read_chain_file(recorder.operations(), "C:\\TEMP", next, chain), Status::ok);
    EXPECT_FALSE(chain);
}

}  // namespace
}  // namespace zrk::boot
