// The Win32 interface: a window of a registered class gets its messages
// through the class procedure; posted and registered messages come back
// through get_message with our handle; timers keep the ids asked for, with
// the manual clock and with real SetTimer timers alike.
#include <gtest/gtest.h>

#include "platform/ui.hpp"
#include "platform/dos/manual_clock.hpp"
#include "platform/win32/win32_ui.hpp"

#include <windows.h>

#include <vector>

namespace zrk::platform::win32 {
namespace {

std::vector<Message> seen;  // what the test procedure was called with
bool quit_on_destroy = false;

std::intptr_t recording_procedure(WindowHandle w, MessageId m, std::uintptr_t wparam,
                                  std::intptr_t lparam) {
    seen.push_back(Message{w, m, wparam, lparam});
    if (m == 0x0002 /* WM_DESTROY */ && quit_on_destroy) ui().post_quit_message(3);
    return ui().def_window_proc(w, m, wparam, lparam);
}

bool saw(WindowHandle w, MessageId m) {
    for (const Message& s : seen) {
        if (s.window == w && s.message == m) return true;
    }
    return false;
}

class Win32UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        seen.clear();
        quit_on_destroy = false;
        ASSERT_TRUE(ui_.register_class(WindowClass{"ZrkTestClass", recording_procedure}));
    }
    Win32Ui ui_;
    ScopedUi scoped_{ui_};
};

TEST_F(Win32UiTest, TheWindowHasItsFrameAndTitleAndItsProcedureSeesCreateAndDestroy) {
    const WindowHandle w = ui_.create_window("ZrkTestClass", "Zarnok Installer", 120, 90, 400, 224);
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(saw(w, 0x0001 /* WM_CREATE */));
    HWND hwnd = static_cast<HWND>(ui_.native_window(w));
    ASSERT_NE(hwnd, nullptr);
    RECT frame{};
    GetWindowRect(hwnd, &frame);
    EXPECT_EQ(frame.left, 120);
    EXPECT_EQ(frame.top, 90);
    EXPECT_EQ(frame.right - frame.left, 400);
    EXPECT_EQ(frame.bottom - frame.top, 224);
    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    EXPECT_STREQ(title, L"Zarnok Installer");
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    EXPECT_EQ(style & WS_SYSMENU, 0) << "no system menu";
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);

    quit_on_destroy = true;
    ui_.destroy_window(w);
    EXPECT_TRUE(saw(w, 0x0002 /* WM_DESTROY */));
    EXPECT_EQ(ui_.native_window(w), nullptr);
    Message m;
    EXPECT_FALSE(ui_.get_message(m)) << "the quit message ends the loop";
    EXPECT_EQ(m.wparam, 3u);
}

TEST_F(Win32UiTest, PostedAndRegisteredMessagesArriveWithOurHandle) {
    const WindowHandle w = ui_.create_window("ZrkTestClass", "t", 0, 0, 100, 100);
    ASSERT_NE(w, 0u);
    const MessageId exit_message = ui_.register_window_message("WM_ZARNOK_EXIT_INSTALL");
    EXPECT_GE(exit_message, first_registered_message);
    EXPECT_EQ(exit_message, RegisterWindowMessageW(L"WM_ZARNOK_EXIT_INSTALL"))
        << "the system's own number, which other programs get too";

    ASSERT_TRUE(ui_.post_message(w, exit_message, 5, -7));
    ASSERT_TRUE(ui_.post_message(0, 0x0400 /* WM_USER */, 1, 2));
    Message m;
    ASSERT_TRUE(ui_.get_message(m));
    EXPECT_EQ(m.window, w);
    EXPECT_EQ(m.message, exit_message);
    EXPECT_EQ(m.wparam, 5u);
    EXPECT_EQ(m.lparam, -7);
    ASSERT_TRUE(ui_.get_message(m));
    EXPECT_EQ(m.window, 0u);
    EXPECT_EQ(m.message, 0x0400u);

    seen.clear();
    EXPECT_EQ(ui_.dispatch_message(Message{w, 0x0400, 9, 0}), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].wparam, 9u);
    ui_.destroy_window(w);
}

TEST_F(Win32UiTest, ManualClockTimersFireAfterThePostedMessagesWithTheirOwnIds) {
    ManualClock manual(1000);
    ScopedClock scoped_clock(manual);
    EXPECT_EQ(ui_.set_timer(1, 5000), 1u);
    EXPECT_EQ(ui_.set_timer(4, 500), 4u);
    ASSERT_TRUE(ui_.post_message(0, 0x0400, 0, 0));
    Message m;
    ASSERT_TRUE(ui_.get_message(m));
    EXPECT_EQ(m.message, 0x0400u) << "posted messages first";
    ASSERT_TRUE(ui_.get_message(m));
    EXPECT_EQ(m.message, 0x0113u /* WM_TIMER */);
    EXPECT_EQ(m.wparam, 4u);
    EXPECT_EQ(manual.now_ms(), 1500u);
    ui_.kill_timer(4);
    ASSERT_TRUE(ui_.get_message(m));
    EXPECT_EQ(m.wparam, 1u);
    EXPECT_EQ(manual.now_ms(), 6000u) << "the clock jumped, nothing slept";
    ui_.kill_timer(1);
}

// The one test that waits on a real timer (a millisecond): the id Windows
// gives a window-less timer is not the one asked for.
TEST_F(Win32UiTest, RealTimersComeBackWithTheIdAskedFor) {
    ASSERT_EQ(ui_.set_timer(1, 1), 1u);
    Message m;
    ASSERT_TRUE(ui_.get_message(m));
    EXPECT_EQ(m.window, 0u);
    EXPECT_EQ(m.message, 0x0113u);
    EXPECT_EQ(m.wparam, 1u);
    ui_.kill_timer(1);
    // A killed timer's queued message does not come through.
    ASSERT_TRUE(ui_.post_message(0, 0x0400, 0, 0));
    ASSERT_TRUE(ui_.get_message(m));
    EXPECT_EQ(m.message, 0x0400u);
}

}  // namespace
}  // namespace zrk::platform::win32
