// The whole bootstrap with the real operations over a drive tree; only the
// program start is a double, which plays the installer: it leaves the file
// list and the chain file, takes BOOT.MAP away and posts the end message.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bootstrap/driver.hpp"
#include "bootstrap/launch.hpp"
#include "bootstrap/shell.hpp"
#include "bootstrap/staging_recording_ui.hpp"
#include "copy/disk.hpp"
#include "lzw/lzw_encoder.hpp"
#include "platform/platform.hpp"
#include "support/drive_tree.hpp"

namespace zrk::boot {
namespace {

std::string entry(const std::string& source, const std::string& target, const std::string& disk) {
    return "\"1\" " + source + " " + target + " a b c d " + disk + " x\r\n";
}

std::string compress(const std::string& plain) {
    const std::vector<std::uint8_t> in(plain.begin(), plain.end());
    const std::vector<std::uint8_t> out = lzw_compress(in, 13);
    return std::string(out.begin(), out.end());
}

struct Launch {
    std::string path;
    std::vector<std::string> words;
    std::string current_directory;
    std::vector<std::string> staged;  // what the staging directory held
};

// Plays the installer: when a staged tavik.exe is started it leaves the file
// list and the chain file, takes BOOT.MAP away and posts its end message.
// Every start is recorded.
class InstallerDouble {
public:
    InstallerDouble(test::DriveTree& tree, std::string chain_text)
        : tree_(tree), chain_text_(std::move(chain_text)) {}

    unsigned start(const std::string& command_line, const std::string& dos_path,
                   const std::vector<std::string>& words) {
        Launch launch{dos_path, words, {}, {}};
        last_command_line = command_line;
        platform::Machine& m = platform::machine();
        (void)m.get_current_directory(m.current_drive(), launch.current_directory);
        const std::string dir = launch.current_directory;
        if (dos_path.size() > 9 && dos_path.substr(dos_path.size() - 9) == "tavik.exe") {
            for (const char* name : {"TAVIK.EXE", "SETUP.EXE", "WINDOWS.PRD", "BOOT.MAP"}) {
                if (tree_.exists(dir + "\\" + name)) launch.staged.push_back(name);
            }
            tree_.write_file(dir + "\\ZRKINST.MAP",
                             entry("TAVIK.EXE", "%", "1") + entry("SETUP.EXE", "%", "2"));
            tree_.remove(dir + "\\BOOT.MAP");
            if (!chain_text_.empty()) tree_.write_file(dir + "\\BOOT.ZRK", chain_text_);
            (void)platform::ui().post_message(0, process_values().exit_message, 0, 0);
        }
        launches.push_back(launch);
        return platform::exec_started;
    }

    std::vector<Launch> launches;
    std::string last_command_line;

private:
    test::DriveTree& tree_;
    std::string chain_text_;
};

class Pipeline : public ::testing::Test {
protected:
    void SetUp() override {
        tree.changer('A', 2).drive('C');
        tree.set_label('A', "ZRKINST 1", 1);
        tree.set_label('A', "ZRKINST 2", 2);
        tree.program("A:\\BOOT.EXE").memory(16 * 1024 * 1024).windows("C:\\WINDOWS");
        put(1, "WINDOWS.STP", "bootstrap = TRUE;\r\n");
        put(1, "WINDOWS.PRD", "1\n2\nw1 w2 w3 \"A\" \"B\" \"C\" \"D\" 64K x\n");
        put(1, "TAVIK.EXE", "installer");
        put(2, "_SETUP.EXE", compress(std::string(4000, 's')));
        put(1, "ZRKINST.MAP", entry("TAVIK.EXE", "%", "1") + entry("SETUP.EXE", "%", "2"));
    }
    void put(int disk, const std::string& name, const std::string& bytes) {
        tree.write_file(tree.medium('A', disk) + "/" + name, bytes);
    }
    // Builds the machine and runs the program's bootstrap, real operations
    // throughout, with the installer played by the double.
    Status run(const std::vector<std::string>& arguments, const std::string& chain_text = "") {
        tree.build();
        media_root() = "A:\\";
        (void)tree.machine().select_drive(2);
        process_values().exit_message = session.ui.register_window_message(exit_message_name);
        installer = std::make_unique<InstallerDouble>(tree, chain_text);
        LaunchServices services = real_launch_services();
        services.start_program = [this](const std::string& line, const std::string& path,
                                        const std::vector<std::string>& words,
                                        const platform::StartOptions&) {
            return installer->start(line, path, words);
        };
        return run_bootstrap(static_cast<int>(arguments.size()), arguments,
                             real_bootstrap_operations(services));
    }
    const std::vector<Launch>& launches() const { return installer->launches; }

    test::DriveTree tree;
    test::RecordedSession session;
    std::unique_ptr<InstallerDouble> installer;
    const std::vector<std::string> arguments{"A:\\BOOT.EXE", "/Q"};
};

TEST_F(Pipeline, StagesRunsCleansUpAndChains) {
    EXPECT_EQ(run(arguments, "BOOT=C:\\APP\\NEXT.EXE\r\n"), Status::ok);

    ASSERT_EQ(launches().size(), 2u);
    EXPECT_EQ(launches()[0].path, "C:\\T_E_M_P\\tavik.exe");
    EXPECT_EQ(launches()[0].words, std::vector<std::string>{"/Q"});
    EXPECT_EQ(launches()[0].current_directory, "C:\\T_E_M_P");
    EXPECT_EQ(launches()[0].staged,
              (std::vector<std::string>{"TAVIK.EXE", "SETUP.EXE", "WINDOWS.PRD", "BOOT.MAP"}));
    // The follow-up: its path and one space, no arguments, started from the
    // root of the staging volume after the cleanup took the made directory away.
    EXPECT_EQ(launches()[1].path, "C:\\APP\\NEXT.EXE");
    EXPECT_TRUE(launches()[1].words.empty());
    EXPECT_EQ(installer->last_command_line, "C:\\APP\\NEXT.EXE ");
    EXPECT_EQ(launches()[1].current_directory, "C:\\");
    EXPECT_FALSE(tree.exists("C:\\T_E_M_P"));
    EXPECT_EQ(std::string(process_values().staging_text), "Staging Directory: C:\\T_E_M_P");
    EXPECT_EQ(session.ui.prompts.size(), 1u);  // disk 2 for SETUP.EXE
}

TEST_F(Pipeline, ConfiguredTemporaryDirectoryStaysEmptied) {
    tree.env("TMP", "C:\\TEMP");
    tree.mkdir("C:\\TEMP");
    tree.write_file("C:\\TEMP\\USER.DOC", "mine");
    EXPECT_EQ(run({"A:\\BOOT.EXE"}), Status::ok);
    ASSERT_EQ(launches().size(), 1u);
    EXPECT_EQ(launches()[0].path, "C:\\TEMP\\tavik.exe");
    EXPECT_EQ(installer->last_command_line, "C:\\TEMP\\tavik.exe ");
    EXPECT_TRUE(tree.exists("C:\\TEMP\\USER.DOC"));
    for (const char* gone : {"TAVIK.EXE", "SETUP.EXE", "WINDOWS.PRD", "ZRKINST.MAP"}) {
        EXPECT_FALSE(tree.exists(std::string("C:\\TEMP\\") + gone)) << gone;
    }
}

TEST_F(Pipeline, EntryMissingFromTheMediaStartsNothing) {
    put(1, "ZRKINST.MAP", entry("TAVIK.EXE", "%", "1") + entry("GONE.DLL", "%", "2"));
    EXPECT_EQ(run({"A:\\BOOT.EXE"}), Status::not_found);
    EXPECT_TRUE(launches().empty());
    // A failed staging takes back what it copied, and the T_E_M_P it made.
    EXPECT_FALSE(tree.exists("C:\\T_E_M_P"));
}

TEST_F(Pipeline, DirectLaunchCopiesNothing) {
    put(1, "WINDOWS.STP", "bootstrap = FALSE;\r\n");
    EXPECT_EQ(run(arguments), Status::ok);
    ASSERT_EQ(launches().size(), 1u);
    EXPECT_EQ(launches()[0].path, "A:\\TAVIK.EXE");
    EXPECT_EQ(installer->last_command_line, "A:\\TAVIK.EXE /Q");
    EXPECT_FALSE(tree.exists("C:\\T_E_M_P"));
    EXPECT_TRUE(session.ui.texts.empty());
}

}  // namespace
}  // namespace zrk::boot
