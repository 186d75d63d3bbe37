// The shell's services: texts cut to their buffers, message boxes owned by
// the main window, and the pumped pause that lets messages through.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bootstrap/shell.hpp"
#include "platform/dos/console_ui.hpp"
#include "platform/dos/manual_clock.hpp"

namespace zrk::boot {
namespace {

using namespace zrk::platform;

// Members are built in this order: the files exist before the console that writes to them, and the
// console before the scope that installs it.
struct Shell : ::testing::Test {
    ManualClock clock{5000};
    ScopedClock scoped_clock{clock};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ConsoleUi console{out, err, false};
    ScopedUi scoped_ui{console};

    // The process values are shared by the whole program, so each test starts from fresh ones and
    // sees no text left by another.
    void SetUp() override { process_values() = ProcessValues{}; }
    void TearDown() override {
        std::fclose(out);
        std::fclose(err);
    }
    // Leaves the file open, as TearDown closes both.
    static std::string text(std::FILE* f) {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        int c;
        while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
        return s;
    }
};

TEST_F(Shell, FormattedTextsAreCutToTheirBuffers) {
    // Long enough to overflow both buffers, so the two lengths below come from the cut.
    const std::string long_name(400, 'N');
    format_message("Copy %s", long_name.c_str());
    // The last byte is kept for the terminator, so a full buffer holds one character less than its
    // size.
    EXPECT_EQ(std::strlen(process_values().message_buffer), message_buffer_size - 1);
    EXPECT_EQ(std::string(process_values().message_buffer, 5), "Copy ");
    format_staging_text("Staging Directory: %s", long_name.c_str());
    EXPECT_EQ(std::strlen(process_values().staging_text), staging_text_size - 1);

    format_message("%s %d", "Disk", 2);
    EXPECT_STREQ(process_values().message_buffer, "Disk 2");
    // The buffer may be its own argument.
    format_message("%s, again", process_values().message_buffer);
    // Writing straight into the buffer while reading it as an argument would spoil the source; the
    // whole old text has to survive until the new one is formatted.
    EXPECT_STREQ(process_values().message_buffer, "Disk 2, again");
}

TEST_F(Shell, MessagesGoToTheMainWindowWithTheProductTitle) {
    // The box is answered with IDOK without waiting for input.
    EXPECT_EQ(show_message("No room.", MB_ICONEXCLAMATION), IDOK);
    EXPECT_EQ(text(err), "Zarnok Installer: No room.\n");
}

TEST_F(Shell, TheStatusAndStagingLinesDrawTheirBuffers) {
    format_message("Copy TAVIK.EXE");
    draw_status_line(DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0);
    format_staging_text("Staging Directory: C:\\TEMP");
    draw_staging_line(DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0);
    EXPECT_EQ(text(out), "Copy TAVIK.EXE\nStaging Directory: C:\\TEMP\n");
}

// Kept outside the test because a window procedure is a plain function and cannot capture; a test
// clears it before counting.
std::vector<MessageId> delivered;
std::intptr_t counting_procedure(WindowHandle, MessageId m, std::uintptr_t, std::intptr_t) {
    delivered.push_back(m);
    return 0;
}

TEST_F(Shell, APauseLastsItsTimeDispatchesWhatComesAndLeavesNoTimer) {
    ASSERT_TRUE(console.register_class(WindowClass{"Counting", counting_procedure}));
    const WindowHandle w = console.create_window("Counting", "", 0, 0, 100, 100);
    // Drops whatever creating the window may have delivered, so that only the messages posted
    // below are counted.
    delivered.clear();
    console.post_message(w, WM_USER + 1, 0, 0);
    // Posted 200 ms into the pause, to show that messages arriving midway are dispatched too.
    clock.at(5200, [&] { console.post_message(w, WM_USER + 2, 0, 0); });

    pump_messages_for(500);
    EXPECT_EQ(clock.now_ms(), 5500u);
    // The exact list also shows that the pause's own timer message does not reach the window.
    EXPECT_EQ(delivered, (std::vector<MessageId>{WM_USER + 1, WM_USER + 2}));

    // The pause's timer is gone: the next timer to fire is another one.
    console.set_timer(2, 10000);
    Message m;
    ASSERT_TRUE(console.get_message(m));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wparam, 2u);
    EXPECT_EQ(clock.now_ms(), 15500u);
}

TEST_F(Shell, APauseEndsOnQuit) {
    console.post_quit_message(0);
    pump_messages_for(5000);
    // The quit is already queued when the pause starts, so it returns without moving the clock
    // from 5000.
    EXPECT_EQ(clock.now_ms(), 5000u);
}

}  // namespace
}  // namespace zrk::boot
