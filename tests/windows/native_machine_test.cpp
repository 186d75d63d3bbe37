// The native machine on Wine's drives: DOS text mode, the errno values the
// system's tables expect, per-drive current directories, attributes and
// times, the profile, free space within 32 bits and labels in file-name form.
#include <gtest/gtest.h>

// The platform's names first: windows.h defines some of them as macros.
#include "platform/platform.hpp"
#include "platform/win32/native_machine.hpp"
#include "wine_paths.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>

namespace zrk::platform::win32 {
namespace {

// Drives a native DosMachine against real drives and compares its answers with what Windows or the
// C++ streams say about the same files. Each test gets its own machine and a fresh scratch
// directory, and works with full paths below that directory unless current directories are the
// subject. Drives are passed as numbers counted from 0 for A, so 2 is C. The current directory
// belongs to the whole process, which is why cleaning up first moves back to the root of C. The
// last test needs no machine and checks only how volume labels are converted.
class NativeMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::fresh_windows_directory("native");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        (void)m_->select_drive(2);
        (void)m_->change_directory("C:\\");
        test::remove_tree(dir_);
    }

    // Reads around the machine and in binary, so that carriage returns and other raw bytes reach
    // the comparison unchanged. A missing file gives an empty string, the same as an empty one.
    std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Returns the first errno that is not 0, including the one from close, where buffered bytes
    // may still have to be written out.
    Errno write_text(const std::string& path, const std::string& text, bool text_mode) {
        std::unique_ptr<File> f;
        if (Errno e = m_->open_file(path, OpenMode::write, text_mode, f)) return e;
        std::size_t put = 0;
        if (Errno e = f->write(text.data(), text.size(), put)) return e;
        return f->close();
    }

    std::unique_ptr<dos::DosMachine> m_ = make_native_machine();
    std::string dir_;
};

TEST_F(NativeMachineTest, TextModeWritesCrLfAndReadsBackLfUpToCtrlZ) {
    const std::string path = dir_ + "\\t.txt";
    ASSERT_EQ(write_text(path, "one\ntwo\n", true), 0);
    EXPECT_EQ(slurp(path), "one\r\ntwo\r\n");

    // The literal is split after \x1A because a hex escape takes in every hex digit that follows,
    // and the "a" of "after" is one.
    std::ofstream(path, std::ios::binary) << "a\r\nb\rc\r\n\x1A" "after";
    std::unique_ptr<File> f;
    ASSERT_EQ(m_->open_file(path, OpenMode::read, true, f), 0);
    char line[16];
    bool got = false;
    std::string lines;
    while (f->read_line(line, sizeof line, got) == 0 && got) lines += std::string(line) + "|";
    // Each CR LF pair became one LF, while the lone CR between b and c stayed. Ctrl-Z ended the
    // text, so "after" was not delivered.
    EXPECT_EQ(lines, "a\n|b\rc\n|");
}

// The staging directory's lock: held against another open of the file, the
// file deleted while held, its facts those of the file on the disk.
TEST_F(NativeMachineTest, AnOpenFileLocksTellsItsFactsAndCanBeDeletedWhileHeld) {
    const std::string path = dir_ + "\\ZRKBOOT.LCK";
    std::unique_ptr<File> held, other;
    ASSERT_EQ(m_->open_file(path, OpenMode::append_update, false, held), 0);
    ASSERT_EQ(m_->open_file(path, OpenMode::append_update, false, other), 0);
    ASSERT_EQ(held->try_lock(), 0);
    EXPECT_EQ(other->try_lock(), EBUSY);
    std::size_t put = 0;
    ASSERT_EQ(held->write("12345", 5, put), 0);
    OpenFileFacts facts;
    ASSERT_EQ(held->facts(facts), 0);
    EXPECT_TRUE(facts.regular);
    EXPECT_EQ(facts.size, 5u) << "bytes still buffered count";
    EXPECT_EQ(m_->delete_file(path), 0);
    ASSERT_EQ(held->close(), 0);
    // The second handle outlives both the deletion and the first handle, and can take the lock
    // once its holder has closed.
    EXPECT_EQ(other->try_lock(), 0);
}

TEST_F(NativeMachineTest, FailuresComeBackAsTheErrnoValuesOfTheTables) {
    ASSERT_EQ(write_text(dir_ + "\\a.txt", "x", false), 0);
    ASSERT_EQ(write_text(dir_ + "\\b.txt", "y", false), 0);
    ASSERT_EQ(m_->make_directory(dir_ + "\\sub"), 0);
    ASSERT_EQ(write_text(dir_ + "\\sub\\c.txt", "z", false), 0);
    std::unique_ptr<File> f;
    struct Case {
        const char* what;
        Errno got;
        Errno expected;
    };
    // The calls run in the order written while the array is filled, on the files made above. NUL
    // is a device name in whatever directory it is given, so that row does not open a file in the
    // scratch directory.
    const Case cases[] = {
        {"open missing", m_->open_file(dir_ + "\\none.txt", OpenMode::read, false, f), ENOENT},
        {"open in missing dir", m_->open_file(dir_ + "\\no\\x", OpenMode::write, false, f), ENOENT},
        {"open a directory", m_->open_file(dir_ + "\\sub", OpenMode::read, false, f), EACCES},
        {"open a device", m_->open_file(dir_ + "\\NUL", OpenMode::read, false, f), EACCES},
        {"rename onto a file", m_->rename_file(dir_ + "\\a.txt", dir_ + "\\b.txt"), EEXIST},
        {"delete missing", m_->delete_file(dir_ + "\\none.txt"), ENOENT},
        {"delete a directory", m_->delete_file(dir_ + "\\sub"), EACCES},
        {"make existing dir", m_->make_directory(dir_ + "\\sub"), EEXIST},
        {"remove non-empty", m_->remove_directory(dir_ + "\\sub"), ENOTEMPTY},
        {"remove a root", m_->remove_directory("C:\\"), EACCES},
        {"select drive Q", m_->select_drive('Q' - 'A'), EINVAL},
        {"chdir to a file", m_->change_directory(dir_ + "\\a.txt"), ENOTDIR},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_EQ(slurp(dir_ + "\\b.txt"), "y") << "nothing replaced";
}

TEST_F(NativeMachineTest, ReadOnlyIsEnforcedAndTimesRoundTrip) {
    const std::string path = dir_ + "\\r.txt";
    ASSERT_EQ(write_text(path, "keep", false), 0);
    ASSERT_EQ(m_->set_read_only(path, true), 0);
    FileAttributes a;
    ASSERT_EQ(m_->get_attributes(path, a), 0);
    EXPECT_TRUE(a.read_only);
    EXPECT_FALSE(a.directory);
    EXPECT_EQ(m_->check_access(path, true), EACCES);
    EXPECT_EQ(m_->check_access(path, false), 0);
    // The open itself has to fail: had it gone through, the old content would already be cut, and
    // the "keep" read below would be gone.
    EXPECT_EQ(write_text(path, "lost", false), EACCES);
    EXPECT_EQ(m_->delete_file(path), EACCES);
    EXPECT_EQ(slurp(path), "keep");
    // Takes the attribute off again so that the times can be set and the file removed afterwards.
    ASSERT_EQ(m_->set_read_only(path, false), 0);
    EXPECT_EQ(m_->check_access(path, true), 0);

    FileTimes t;
    t.access_seconds = 946684800;  // 2000-01-01
    t.modify_seconds = 915148800;  // 1999-01-01
    // Half a second, so a machine that kept only whole seconds would fail the comparison below.
    t.modify_nanoseconds = 500000000;
    ASSERT_EQ(m_->set_file_times(path, t), 0);
    FileTimes back;
    ASSERT_EQ(m_->get_file_times(path, back), 0);
    EXPECT_EQ(back.modify_seconds, t.modify_seconds);
    EXPECT_EQ(back.modify_nanoseconds, t.modify_nanoseconds);
    EXPECT_EQ(back.access_seconds, t.access_seconds);
}

TEST_F(NativeMachineTest, EachDriveKeepsItsCurrentDirectory) {
    ASSERT_EQ(m_->select_drive(2), 0);
    // Gives C its own directory first, so the move on Z that follows can be shown to leave it
    // alone.
    ASSERT_EQ(m_->change_directory(dir_), 0);
    // Z: is Wine's drive of the host's root.
    ASSERT_EQ(m_->change_directory("Z:\\tmp"), 0);
    EXPECT_EQ(m_->current_drive(), 2) << "chdir never changes the drive";
    std::string here;
    ASSERT_EQ(m_->get_current_directory(2, here), 0);
    EXPECT_EQ(here, dir_);
    ASSERT_EQ(m_->get_current_directory('Z' - 'A', here), 0);
    EXPECT_EQ(here, "Z:\\tmp");

    // Relative paths go from the drive's own current directory.
    std::string host;
    // No backslash follows the colon, so the path starts from the current directory of Z, \tmp.
    // The plain x.txt further down has no drive at all and goes by the current drive, still C.
    ASSERT_EQ(m_->host_path("Z:x.txt", host), 0);
    EXPECT_EQ(host, "Z:\\tmp\\x.txt");
    ASSERT_EQ(m_->host_path("x.txt", host), 0);
    EXPECT_EQ(host, dir_ + "\\x.txt");

    ASSERT_EQ(m_->select_drive('Z' - 'A'), 0);
    EXPECT_EQ(m_->current_drive(), 'Z' - 'A');
    char process_directory[MAX_PATH] = {};
    // Asks Windows directly, since selecting a drive must also move the process and not just the
    // machine's own record.
    GetCurrentDirectoryA(MAX_PATH, process_directory);
    EXPECT_STREQ(process_directory, "Z:\\tmp") << "started programs inherit it";
    ASSERT_EQ(m_->select_drive(2), 0);
    ASSERT_EQ(m_->get_current_directory(2, here), 0);
    EXPECT_EQ(here, dir_) << "C: came back to its own directory";
    EXPECT_EQ(m_->remove_directory(dir_), EACCES) << "a drive's current directory stays";
}

TEST_F(NativeMachineTest, TheWindowsWorldComesFromWindows) {
    std::string windows, system;
    ASSERT_TRUE(m_->windows_directory(windows));
    ASSERT_TRUE(m_->system_directory(system));
    // rfind with position 0 tests for a prefix: it gives 0 only if the system path begins with the
    // Windows path.
    EXPECT_EQ(system.rfind(windows, 0), 0u) << system << " lies in " << windows;
    EXPECT_EQ(m_->drive_type(2), drive_fixed);
    EXPECT_EQ(m_->drive_type('Q' - 'A'), drive_no_root);
    EXPECT_EQ(m_->medium_count(2), 0u);

    SetEnvironmentVariableA("ZRK_NATIVE_TEST", "C:\\TEMP");
    EXPECT_EQ(m_->environment("ZRK_NATIVE_TEST"), std::optional<std::string>("C:\\TEMP"));
    // A null value deletes the variable, so the answer must be nullopt and not an empty string.
    SetEnvironmentVariableA("ZRK_NATIVE_TEST", nullptr);
    EXPECT_EQ(m_->environment("ZRK_NATIVE_TEST"), std::nullopt);

    const std::string ini = dir_ + "\\zarnok.ini";
    std::ofstream(ini) << "[Zarnok]\r\nZARNOK_HOME=C:\\ZARNOK\\HOME\r\n";
    EXPECT_EQ(m_->private_profile_string("Zarnok", "ZARNOK_HOME", "none", 255, ini),
              "C:\\ZARNOK\\HOME");
    // A size of 5 counts the closing zero, which leaves four characters: C, colon, backslash and
    // Z.
    EXPECT_EQ(m_->private_profile_string("Zarnok", "ZARNOK_HOME", "none", 5, ini), "C:\\Z")
        << "cut to the size less one";
    EXPECT_EQ(m_->private_profile_string("Zarnok", "MISSING", "none", 255, ini), "none");
    ASSERT_TRUE(WriteProfileStringA("ZarnokTest", "ZRK_CONFIG", "C:\\ZRK.INI"));
    EXPECT_EQ(m_->profile_string("ZarnokTest", "ZRK_CONFIG", "", 255), "C:\\ZRK.INI");
    // A null key removes the whole section, so the profile of the machine running the tests is
    // left without it.
    WriteProfileStringA("ZarnokTest", nullptr, nullptr);

    DiskGeometry g;
    ASSERT_EQ(m_->disk_free(2, g), 0);
    // The first factor is widened so the product is formed in 64 bits. With 65536 clusters of 128
    // sectors of 512 bytes it would be 4294967296, one past the limit checked below, where 32-bit
    // arithmetic would wrap to 0.
    const std::uint64_t free = std::uint64_t{g.available_clusters} * g.sectors_per_cluster *
                               g.bytes_per_sector;
    EXPECT_GT(free, 0u);
    EXPECT_LE(free, std::uint64_t{UINT32_MAX}) << "never wraps past 32 bits";
    EXPECT_GT(m_->free_memory(), 0u);
    EXPECT_NE(m_->module_file_name().find("native_machine_test"), std::string::npos);
}

TEST(LabelForm, LabelsComeInFileNameForm) {
    struct Case {
        const char* stored;
        const char* delivered;
    };
    // The expected names put a dot after the eighth character. "ZRKINST 2" splits into "ZRKINST "
    // and "2", and the space before the dot goes. "ABCDEFGH 3" splits into "ABCDEFGH" and " 3",
    // and there the space stays behind the dot. A label of eight characters or fewer, such as
    // DISK1, gets no dot.
    const Case cases[] = {
        {"ZRKINST 2", "ZRKINST.2"}, {"ABCDEFGH 3", "ABCDEFGH. 3"},
        {"DISK1", "DISK1"},         {"ABCDEFGHIJK", "ABCDEFGH.IJK"},
    };
    for (const Case& c : cases) EXPECT_EQ(dos::file_name_form(c.stored), c.delivered) << c.stored;
}

}  // namespace
}  // namespace zrk::platform::win32
