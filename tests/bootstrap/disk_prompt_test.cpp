// The bootstrap's disk prompt: its text and box, the stop flag when nobody can
// answer, and whole media copies that go through it on a changer drive.
#include <gtest/gtest.h>

#include <cstring>

#include "bootstrap/disk_prompt.hpp"
#include "bootstrap/shell.hpp"
#include "copy/copy_file.hpp"
#include "copy/disk.hpp"
#include "platform/dos/disk_changer.hpp"
#include "platform/dos/manual_clock.hpp"
#include "platform/dos/queue_ui.hpp"
#include "support/drive_tree.hpp"

namespace zrk {
namespace {

// Keeps every disk prompt; answers as scripted, or as a changer with nobody
// at the terminal does.
class PromptUi : public platform::QueueUi {
public:
    struct Prompt {
        platform::WindowHandle owner;
        std::string text;
        std::string title;
        int drive;
        std::uint32_t disk;
    };
    void draw_image(platform::WindowHandle, const platform::Image&, int, int) override {}
    void draw_text(platform::WindowHandle, const std::string&, const platform::Rect&, unsigned,
                   platform::Colour) override {}
    int message_box(platform::WindowHandle, const std::string&, const std::string&,
                    unsigned) override {
        return platform::IDOK;
    }
    platform::DiskPromptAnswer disk_prompt(platform::WindowHandle owner, const std::string& text,
                                           const std::string& title, int drive,
                                           std::uint32_t disk) override {
        prompts.push_back({owner, text, title, drive, disk});
        if (use_changer) return changer.after_prompt(drive, disk, false);
        return answer;
    }

    std::vector<Prompt> prompts;
    platform::DiskPromptAnswer answer = platform::DiskPromptAnswer::answered;
    bool use_changer = false;
    platform::DiskChanger changer;
};

struct Session {
    platform::ManualClock clock{1000};
    platform::ScopedClock scoped_clock{clock};
    PromptUi ui;
    platform::ScopedUi scoped_ui{ui};
    Session() {
        boot::process_values().message_buffer[0] = '\0';
        boot::process_values().main_window = 7;
    }
    ~Session() { boot::process_values().main_window = 0; }
};

TEST(DiskPromptCallback, ShowsTheTextInTheMainWindowsBox) {
    Session session;
    std::string root = "A:\\";
    std::uint16_t stop = 9;
    boot::disk_prompt_callback(nullptr, root, "Zarnok Installer", 2, "Windows", stop, 1);
    const char* expected =
        "Please insert the disk labeled 'Zarnok Installer 3.1.4.1.4 Disk 2' into 'A:\\': ";
    ASSERT_EQ(session.ui.prompts.size(), 1u);
    const PromptUi::Prompt& p = session.ui.prompts[0];
    EXPECT_EQ(p.text, expected);
    EXPECT_STREQ(boot::process_values().message_buffer, expected);
    EXPECT_EQ(p.title, "Zarnok Installer");
    EXPECT_EQ(p.owner, 7u);
    EXPECT_EQ(p.drive, 0);
    EXPECT_EQ(p.disk, 2u);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(root, "A:\\");
}

TEST(DiskPromptCallback, DriveIndexAndStopWhenNobodyAnswers) {
    Session session;
    std::string root = "d:\\";
    std::uint16_t stop = 0;
    session.ui.answer = platform::DiskPromptAnswer::nobody_answers;
    boot::disk_prompt_callback(nullptr, root, "P", 12, "Windows", stop, 0);
    ASSERT_EQ(session.ui.prompts.size(), 1u);
    EXPECT_EQ(session.ui.prompts[0].drive, 3);
    EXPECT_EQ(session.ui.prompts[0].text,
              "Please insert the disk labeled 'P 3.1.4.1.4 Disk 12' into 'd:\\': ");
    EXPECT_EQ(stop, 1);
}

TEST(DiskPromptCallback, LongProductNameIsCutToTheMessageBuffer) {
    Session session;
    std::string root = "A:\\";
    std::uint16_t stop = 0;
    const std::string product(600, 'P');
    boot::disk_prompt_callback(nullptr, root, product.c_str(), 1, "Windows", stop, 0);
    ASSERT_EQ(session.ui.prompts.size(), 1u);
    EXPECT_EQ(session.ui.prompts[0].text.size(), boot::message_buffer_size - 1);
    EXPECT_EQ(std::strlen(boot::process_values().message_buffer), boot::message_buffer_size - 1);
}

// A media copy through the bootstrap's prompt: the changer of drive A goes
// round its disks until the wanted one is in, and gives up when none is.
class PromptedCopy : public ::testing::Test {
protected:
    void SetUp() override {
        tree.changer('A', 3);
        tree.drive('C', "fixed");
        for (int i = 1; i <= 3; ++i) tree.set_label('A', "ZRKINST " + std::to_string(i), i);
        tree.write_file(tree.medium('A', 3) + "/TAVIK.EXE", "installer");
        try {
            tree.build();
        } catch (const std::exception& e) {
            GTEST_SKIP() << e.what();
        }
        media_root() = "A:\\";
        session.ui.use_changer = true;
    }
    CopyRequest request(std::uint32_t disk) {
        CopyRequest r;
        r.source_path = "TAVIK.EXE";
        r.target_path = "C:\\TAVIK.EXE";
        r.disk_number = disk;
        r.label_text = "ZRKINST";
        r.product_name = boot::product_title;
        r.prompt = boot::disk_prompt_callback;
        return r;
    }
    test::DriveTree tree;
    Session session;
};

TEST_F(PromptedCopy, ChangerBringsTheWantedDisk) {
    CopyRequest r = request(3);
    ASSERT_EQ(copy_file(r), Status::ok);
    EXPECT_EQ(tree.read_file("C:\\TAVIK.EXE"), "installer");
    ASSERT_EQ(session.ui.prompts.size(), 2u);  // disks 1 and 2 turned down
    EXPECT_EQ(session.ui.prompts[1].text,
              "Please insert the disk labeled 'Zarnok Installer 3.1.4.1.4 Disk 3' into 'A:\\': ");
}

TEST_F(PromptedCopy, NoDiskInTheSetStopsInsteadOfAskingForEver) {
    CopyRequest r = request(5);
    EXPECT_EQ(copy_file(r), Status::stopped);
    EXPECT_FALSE(tree.exists("C:\\TAVIK.EXE"));
    EXPECT_LE(session.ui.prompts.size(), 4u);
}

}  // namespace
}  // namespace zrk
