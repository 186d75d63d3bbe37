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
    // The arguments of one prompt, stored as passed, so that tests can check them after the call
    // has returned.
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
    int message_box(platform::WindowHandle, const std::string& text, const std::string&,
                    unsigned) override {
        // Answers at once with IDOK, so that code which shows a box does not wait, and keeps the
        // text but not the title.
        boxes.push_back(text);
        return platform::IDOK;
    }
    platform::DiskPromptAnswer disk_prompt(platform::WindowHandle owner, const std::string& text,
                                           const std::string& title, int drive,
                                           std::uint32_t disk) override {
        // Recorded before the answer is worked out, so the number of prompts includes the one that
        // ends a search.
        prompts.push_back({owner, text, title, drive, disk});
        // In changer mode the answer comes from DiskChanger, which is told the drive, the wanted
        // disk and whether a person closed the box; the scripted answer is then ignored.
        if (use_changer) return changer.after_prompt(drive, disk, answered_by_a_person);
        return answer;
    }

    std::vector<Prompt> prompts;
    std::vector<std::string> boxes;
    bool answered_by_a_person = false;
    platform::DiskPromptAnswer answer = platform::DiskPromptAnswer::answered;
    bool use_changer = false;
    // Keeps its state from prompt to prompt, so a second search in the same test needs a fresh
    // one.
    platform::DiskChanger changer;
};

// Installs a manual clock and the recording UI for as long as it lives. The order of the members
// matters: the clock and the UI are built before the scoped objects that install them and are
// destroyed after them.
struct Session {
    platform::ManualClock clock{1000};
    platform::ScopedClock scoped_clock{clock};
    PromptUi ui;
    platform::ScopedUi scoped_ui{ui};
    Session() {
        // process_values is shared by the whole process, so a text left by an earlier test could
        // otherwise pass for the one this test expects.
        boot::process_values().message_buffer[0] = '\0';
        // An arbitrary handle other than 0, which the tests look for again as the owner of the
        // prompt.
        boot::process_values().main_window = 7;
    }
    ~Session() { boot::process_values().main_window = 0; }
};

TEST(DiskPromptCallback, ShowsTheTextInTheMainWindowsBox) {
    Session session;
    std::string root = "A:\\";
    // Neither 0 nor 1, so the 0 expected below shows that the callback writes the flag even when
    // the prompt is answered.
    std::uint16_t stop = 9;
    boot::disk_prompt_callback(nullptr, root, "Zarnok Installer", 2, "Windows", stop, 1);
    const char* expected =
        "Please insert the disk labeled 'Zarnok Installer 3.1.4.1.4 Disk 2' into 'A:\\': ";
    // An ASSERT, because the next line takes the first element and must not run on an empty list.
    ASSERT_EQ(session.ui.prompts.size(), 1u);
    const PromptUi::Prompt& p = session.ui.prompts[0];
    EXPECT_EQ(p.text, expected);
    EXPECT_STREQ(boot::process_values().message_buffer, expected);
    EXPECT_EQ(p.title, "Zarnok Installer");
    EXPECT_EQ(p.owner, 7u);
    // The drive is passed as a number counted from A:, so A is 0 and D is 3.
    EXPECT_EQ(p.drive, 0);
    EXPECT_EQ(p.disk, 2u);
    EXPECT_EQ(stop, 0);
    EXPECT_EQ(root, "A:\\");
}

TEST(DiskPromptCallback, DriveIndexAndStopWhenNobodyAnswers) {
    test::DriveTree tree;
    tree.drive('D', "removable");
    tree.build();
    Session session;
    // The lower-case letter still has to give drive 3, while the text shows the root just as the
    // caller wrote it.
    std::string root = "d:\\";
    std::uint16_t stop = 0;
    session.ui.answer = platform::DiskPromptAnswer::nobody_answers;
    boot::disk_prompt_callback(nullptr, root, "P", 12, "Windows", stop, 0);
    ASSERT_EQ(session.ui.prompts.size(), 1u);
    EXPECT_EQ(session.ui.prompts[0].drive, 3);
    EXPECT_EQ(session.ui.prompts[0].text,
              "Please insert the disk labeled 'P 3.1.4.1.4 Disk 12' into 'd:\\': ");
    // With nobody to answer, asking again would go on without end, so the callback sets the stop
    // flag for its caller.
    EXPECT_EQ(stop, 1);
}

TEST(DiskPromptCallback, LongProductNameIsCutToTheMessageBuffer) {
    Session session;
    std::string root = "A:\\";
    std::uint16_t stop = 0;
    // The name alone is longer than the message buffer, so the text has to be cut within the
    // product name.
    const std::string product(600, 'P');
    boot::disk_prompt_callback(nullptr, root, product.c_str(), 1, "Windows", stop, 0);
    ASSERT_EQ(session.ui.prompts.size(), 1u);
    // One place of the buffer is needed for the NUL. The prompt has the same length as the
    // buffer's text, so what is shown is the cut text and not the full one.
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
        // The file is on the third medium only, so a copy that succeeds must have reached that
        // disk.
        tree.write_file(tree.medium('A', 3) + "/TAVIK.EXE", "installer");
        try {
            tree.build();
        } catch (const std::exception& e) {
            // Where the host cannot provide this tree the tests are skipped, not failed. The skip
            // also leaves SetUp here, so the lines below and the test body do not run.
            GTEST_SKIP() << e.what();
        }
        // The request names its source without a drive, and this shared setting says where the
        // media are.
        media_root() = "A:\\";
        session.ui.use_changer = true;
    }
    // Asks for TAVIK.EXE on the given disk. The label text and the number together make the label
    // looked for: ZRKINST and 3 give 'ZRKINST 3'. The prompt is the bootstrap's own callback, so
    // the copy runs through the code under test.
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
    // The second prompt still names disk 3, the one that is wanted, and not the one just turned
    // down.
    EXPECT_EQ(session.ui.prompts[1].text,
              "Please insert the disk labeled 'Zarnok Installer 3.1.4.1.4 Disk 3' into 'A:\\': ");
}

// Whether a person closes each box (the window, a terminal) or nobody can
// (no terminal), the search ends once every medium was offered for the disk,
// and a box says what was looked for and what the media carry.
TEST_F(PromptedCopy, NoDiskInTheSetStopsInsteadOfAskingForEver) {
    for (bool person : {false, true}) {
        SCOPED_TRACE(person ? "answered" : "nobody answers");
        // Both rounds share one session, so the records are emptied and the changer is replaced;
        // otherwise the second round would start from media already offered in the first.
        session.ui.prompts.clear();
        session.ui.boxes.clear();
        session.ui.changer = platform::DiskChanger{};
        session.ui.answered_by_a_person = person;
        // The set has disks 1 to 3, so no medium can carry 'ZRKINST 5'.
        CopyRequest r = request(5);
        EXPECT_EQ(copy_file(r), Status::stopped);
        EXPECT_FALSE(tree.exists("C:\\TAVIK.EXE"));
        // One prompt for each of the three media, the same number whether a person answers or not.
        EXPECT_EQ(session.ui.prompts.size(), 3u);
        ASSERT_EQ(session.ui.boxes.size(), 1u);
        const std::string& box = session.ui.boxes[0];
        EXPECT_NE(box.find("by its label 'ZRKINST 5'"), std::string::npos) << box;
        for (int i = 1; i <= 3; ++i) {
            const std::string medium = tree.medium('A', i);
            EXPECT_NE(box.find(medium + ": label 'ZRKINST " + std::to_string(i) + "' (read from " + medium +
                               "/.windows-label)"),
                      std::string::npos)
                << box;
        }
        // Builds the list of media in the form the stop reason uses, with "; " between entries and
        // none before the first.
        std::string found;
        for (int i = 1; i <= 3; ++i) {
            const std::string medium = tree.medium('A', i);
            found += (i == 1 ? "" : "; ") + medium + ": label 'ZRKINST " + std::to_string(i) + "' (read from " +
                     medium + "/.windows-label)";
        }
        EXPECT_EQ(boot::disk_search_stop_reason(),
                  "disk 5 (label 'ZRKINST 5') is in none of the media of drive A: (" + found + ")");
    }
}

// An unlabelled medium is named as such, with the file its label would be in.
TEST_F(PromptedCopy, UnlabelledMediaAreNamedWithTheFileTheLabelIsReadFrom) {
    // Medium 2 would have been the right one. Taking away its label makes the search fail, which
    // shows that a disk is known by its label and not by its place in the changer.
    tree.remove(tree.medium('A', 2) + "/.windows-label");
    CopyRequest r = request(2);
    EXPECT_EQ(copy_file(r), Status::stopped);
    ASSERT_EQ(session.ui.boxes.size(), 1u);
    const std::string medium = tree.medium('A', 2);
    EXPECT_NE(session.ui.boxes[0].find(medium + ": no label (read from " + medium + "/.windows-label)"),
              std::string::npos)
        << session.ui.boxes[0];
}

}  // namespace
}  // namespace zrk
