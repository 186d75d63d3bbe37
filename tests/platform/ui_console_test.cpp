// The console backend's output, exactly as scripts read it, its boxes with
// and without a terminal, and the disk prompt on a changer drive.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/dos/console_ui.hpp"
#include "platform/dos/dos_machine.hpp"
#include "platform/dos/manual_clock.hpp"
#include "support/drive_tree.hpp"
#include "support/intercepting_machine.hpp"

// A terminal's answers come through a pipe the queue waits on: on POSIX
// only, since Windows' queue watches no descriptors (a console box reads
// its answer at once).
#ifndef _WIN32
#include <unistd.h>

#include "platform/posix/descriptor_input.hpp"
#define ZRK_TERMINAL_THROUGH_A_PIPE 1
#endif

namespace zrk::platform {
namespace {

std::string contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    return text;
}

std::intptr_t plain_procedure(WindowHandle, MessageId, std::uintptr_t, std::intptr_t) { return 0; }

// A drive A holding `media` disks, one at a time, over a plain machine.
class Changer : public test::InterceptingMachine, public dos::MediaChanger {
public:
    Changer(Machine& inner, std::size_t media) : InterceptingMachine(inner), media_(media) {}
    std::size_t medium_count(int drive) override { return drive == 0 ? media_ : 0; }
    std::size_t current_medium(int drive) override { return drive == 0 ? current_ : 0; }
    bool insert_next_medium(int drive) override {
        if (drive != 0 || media_ == 0) return false;
        current_ = (current_ + 1) % media_;
        return true;
    }

private:
    std::size_t media_;
    std::size_t current_ = 0;
};

struct Console : ::testing::Test {
    ManualClock c;
    ScopedClock scoped{c};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ~Console() override {
        std::fclose(out);
        std::fclose(err);
    }
};

TEST_F(Console, TitleOnceThenEveryTextOnItsOwnLine) {
    ConsoleUi u(out, err, false);
    ASSERT_TRUE(u.register_class(WindowClass{"BootClass", plain_procedure}));
    const WindowHandle w = u.create_window("BootClass", "Zarnok Installer", 0, 0, 400, 224);
    u.show_window(w, SW_SHOWNORMAL);
    u.update_window(w);
    const Rect r{0, 175, 240, 200};
    u.draw_text(w, "Staging Directory: C:\\TEMP", r, DT_CENTER, 0);
    u.draw_text(w, "", r, DT_CENTER, 0);
    u.draw_text(w, "Copy TAVIK.EXE", r, DT_CENTER, 0);
    u.draw_text(w, "two\r\nlines", r, DT_CENTER, 0);
    // A map's target name with escapes in it: they reach no terminal.
    u.draw_text(w, "Copy \x1b]0;OWNED\x07\x1b[2JX.TXT", r, DT_CENTER, 0);
    u.draw_image(w, Image{1, 1, {0}}, 0, 0);
    EXPECT_EQ(contents(out),
              "Zarnok Installer\n"
              "Staging Directory: C:\\TEMP\n"
              "Copy TAVIK.EXE\n"
              "two  lines\n"
              "Copy \\033]0;OWNED\\007\\033[2JX.TXT\n");
    EXPECT_EQ(contents(err), "");
}

TEST_F(Console, WithoutATerminalABoxIsShownOnStandardErrorAndTakenAsOk) {
    ConsoleUi u(out, err, false);
    EXPECT_EQ(u.message_box(0, "There is not enough memory.", "Zarnok Installer",
                            MB_ICONEXCLAMATION),
              IDOK);
    EXPECT_EQ(u.message_box(0, "untitled", "", MB_OK), IDOK);
    // A label with a NUL inside does not cut the box's line there.
    using namespace std::string_literals;
    EXPECT_EQ(u.message_box(0, "label 'ZRKINST\0 1'. The staging stops."s, "Zarnok Installer", MB_OK), IDOK);
    EXPECT_EQ(contents(err), "Zarnok Installer: There is not enough memory.\nuntitled\n"
                             "Zarnok Installer: label 'ZRKINST\\000 1'. The staging stops.\n");
    EXPECT_EQ(contents(out), "");
    EXPECT_EQ(c.advances(), 0u);
}

#ifdef ZRK_TERMINAL_THROUGH_A_PIPE
TEST_F(Console, OnATerminalTheBoxWaitsForEnterWhileTimersGoOn) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    posix::DescriptorInput answers(fds[0], false);
    ConsoleUi u(out, err, true, &answers);
    // The user answers at 3 s; meanwhile a 1 s timer keeps firing.
    const std::uint64_t start = c.now_ms();
    c.at(start + 3000, [&] { ASSERT_EQ(::write(fds[1], "\n", 1), 1); });
    u.set_timer(4, 1000);
    EXPECT_EQ(u.message_box(0, "Insert the disk", "Zarnok Installer", MB_OK), IDOK);
    EXPECT_EQ(c.now_ms(), start + 3000);
    EXPECT_EQ(contents(err), "Zarnok Installer: Insert the disk\nPress Enter to continue.\n");

    // End of input counts as Enter.
    ::close(fds[1]);
    EXPECT_EQ(u.message_box(0, "again", "T", MB_OK), IDOK);
    ::close(fds[0]);
}
#endif

TEST_F(Console, ADiskPromptNobodyCanAnswerOnAPlainDriveStopsTheWait) {
    test::DriveTree tree;
    tree.drive('A', "removable").drive('C');
    tree.build();
    ConsoleUi u(out, err, false);
    EXPECT_EQ(u.disk_prompt(0, "Please insert", "Zarnok Installer", 0, 2),
              DiskPromptAnswer::nobody_answers);
    EXPECT_EQ(contents(err), "Zarnok Installer: Please insert\n");
}

TEST_F(Console, AChangerOffersEachMediumOnceForTheDiskWanted) {
    test::DriveTree tree;
    tree.drive('A', "removable").drive('C');
    Changer m(tree.build(), 3);
    ScopedMachine installed(m);
    ConsoleUi u(out, err, false);
    // Disk 2 is medium 1: one prompt puts it in.
    EXPECT_EQ(u.disk_prompt(0, "disk 2", "T", 0, 2), DiskPromptAnswer::answered);
    EXPECT_EQ(m.current_medium(0), 1u);
    // Later, with medium 2 in, disk 2 again: the changer wraps round to it.
    EXPECT_EQ(u.disk_prompt(0, "disk 1", "T", 0, 1), DiskPromptAnswer::answered);
    EXPECT_EQ(m.current_medium(0), 2u);
    EXPECT_EQ(u.disk_prompt(0, "disk 2", "T", 0, 2), DiskPromptAnswer::answered);
    EXPECT_EQ(m.current_medium(0), 0u);
    EXPECT_EQ(u.disk_prompt(0, "disk 2", "T", 0, 2), DiskPromptAnswer::answered);
    EXPECT_EQ(m.current_medium(0), 1u);
    // A disk 4 that no medium is: after all three were turned down, give up.
    EXPECT_EQ(u.disk_prompt(0, "disk 4", "T", 0, 4), DiskPromptAnswer::answered);
    EXPECT_EQ(u.disk_prompt(0, "disk 4", "T", 0, 4), DiskPromptAnswer::answered);
    EXPECT_EQ(u.disk_prompt(0, "disk 4", "T", 0, 4), DiskPromptAnswer::nobody_answers);
    EXPECT_EQ(u.disk_prompt(0, "disk 4", "T", 0, 4), DiskPromptAnswer::nobody_answers);
}

#ifdef ZRK_TERMINAL_THROUGH_A_PIPE
// On a terminal each answered prompt puts the next medium in, until every
// medium was offered for the disk: no answer can bring it then.
TEST_F(Console, OnATerminalPromptsChangeTheMediumUntilEveryOneWasOffered) {
    test::DriveTree tree;
    tree.drive('A', "removable").drive('C');
    Changer m(tree.build(), 2);
    ScopedMachine installed(m);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "\n\n\n", 3), 3);
    posix::DescriptorInput answers(fds[0], false);
    ConsoleUi u(out, err, true, &answers);
    EXPECT_EQ(u.disk_prompt(0, "disk 5", "T", 0, 5), DiskPromptAnswer::answered);
    EXPECT_EQ(m.current_medium(0), 1u);
    EXPECT_EQ(u.disk_prompt(0, "disk 5", "T", 0, 5), DiskPromptAnswer::nobody_answers);
    // Another disk is a new search.
    EXPECT_EQ(u.disk_prompt(0, "disk 6", "T", 0, 6), DiskPromptAnswer::answered);
    EXPECT_EQ(m.current_medium(0), 0u);
    ::close(fds[0]);
    ::close(fds[1]);
}
#endif

}  // namespace
}  // namespace zrk::platform
