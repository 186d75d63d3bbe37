// The message model: posted and registered messages, quit, window-less
// timers on the manual clock, inputs, and the paint cycle of a window.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos/console_ui.hpp"
#include "platform/dos/manual_clock.hpp"
#include "platform/posix/descriptor_input.hpp"

namespace zrk::platform {
namespace {

// A console UI whose output goes nowhere the test has to read.
struct Quiet {
    // The files come before the UI because members are built in the order they are declared and
    // ConsoleUi is handed both pointers.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ConsoleUi ui{out, err, false};
    ~Quiet() {
        std::fclose(out);
        std::fclose(err);
    }
};

struct Pipe {
    int fds[2] = {-1, -1};
    // The pipe has to be made between the two members around it: it fills fds, and the input below
    // takes fds[0] while the object is still being built. The result is kept so that the
    // constructor can check it.
    bool made = ::pipe(fds) == 0;
    posix::DescriptorInput input{fds[0], false};  // the read end as an input of the queue
    Pipe() { EXPECT_TRUE(made); }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void put(char c) { EXPECT_EQ(::write(fds[1], &c, 1), 1); }
    // Reads one byte and blocks while the pipe is empty, so call it only after a put or from an
    // input's handler.
    char take() {
        char c = 0;
        EXPECT_EQ(::read(fds[0], &c, 1), 1);
        return c;
    }
};

TEST(UiQueue, RegisteredMessagesNumberFrom0xC000AndRepeatForTheSameName) {
    Quiet q;
    const MessageId exit = q.ui.register_window_message("WM_ZARNOK_EXIT_INSTALL");
    const MessageId other = q.ui.register_window_message("WM_OTHER");
    // New names are numbered upwards from 0xC000. A known name gives its old number whatever its
    // letter case, and an empty name gets 0, which is no message.
    EXPECT_EQ(exit, 0xC000u);
    EXPECT_EQ(other, 0xC001u);
    EXPECT_EQ(q.ui.register_window_message("wm_zarnok_exit_install"), exit);
    EXPECT_EQ(q.ui.register_window_message(""), 0u);
}

TEST(UiQueue, PostedMessagesComeInOrderAndTheQuitAfterThem) {
    ManualClock c;
    ScopedClock scoped(c);
    Quiet q;
    EXPECT_TRUE(q.ui.post_message(0, WM_USER, 1, 2));
    q.ui.post_quit_message(7);
    // Posted after the quit but delivered before it: the quit is held back until the posted
    // messages are used up. Handle 0 means no window and is accepted, while an unknown handle is
    // refused and leaves nothing in the queue.
    EXPECT_TRUE(q.ui.post_message(0, WM_USER + 1, 3, 4));
    EXPECT_FALSE(q.ui.post_message(0x9999, WM_USER, 0, 0)) << "no such window";

    Message m;
    ASSERT_TRUE(q.ui.get_message(m));
    EXPECT_EQ(m.message, WM_USER);
    EXPECT_EQ(m.wparam, 1u);
    EXPECT_EQ(m.lparam, 2);
    ASSERT_TRUE(q.ui.get_message(m));
    EXPECT_EQ(m.message, WM_USER + 1);
    // The quit ends a message loop through the false result, yet the message is still filled in,
    // with the exit code in wparam.
    EXPECT_FALSE(q.ui.get_message(m));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wparam, 7u);
    EXPECT_EQ(c.advances(), 0u) << "nothing waited";
}

TEST(UiQueue, TimersFireOnTheManualClockAtTheirDeadlines) {
    ManualClock c(10000);
    ScopedClock scoped(c);
    Quiet q;
    q.ui.set_timer(1, 5000);
    q.ui.set_timer(2, 1500);

    std::vector<std::pair<unsigned, std::uint64_t>> seen;
    Message m;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(q.ui.get_message(m));
        ASSERT_EQ(m.message, WM_TIMER);
        EXPECT_EQ(m.window, 0u);
        seen.emplace_back(static_cast<unsigned>(m.wparam), c.now_ms());
    }
    // Timer 2 is due at 10000 + 1500 = 11500 and starts again each time it is taken: 13000, 14500,
    // 16000. Timer 1 comes between them at 10000 + 5000 = 15000.
    const std::vector<std::pair<unsigned, std::uint64_t>> expected = {
        {2, 11500}, {2, 13000}, {2, 14500}, {1, 15000}, {2, 16000}};
    EXPECT_EQ(seen, expected);

    // Timer 2 would have been next at 17500. With it gone the clock jumps straight to timer 1, at
    // 15000 + 5000 = 20000.
    q.ui.kill_timer(2);
    ASSERT_TRUE(q.ui.get_message(m));
    EXPECT_EQ(m.wparam, 1u);
    EXPECT_EQ(c.now_ms(), 20000u);
}

TEST(UiQueue, PostedMessagesGoBeforeADueTimer) {
    ManualClock c;
    ScopedClock scoped(c);
    Quiet q;
    // An interval of 0 is due at once, so both messages are ready at the first call and only their
    // rank decides.
    q.ui.set_timer(1, 0);
    q.ui.post_message(0, WM_USER, 0, 0);
    Message m;
    ASSERT_TRUE(q.ui.get_message(m));
    EXPECT_EQ(m.message, WM_USER);
    ASSERT_TRUE(q.ui.get_message(m));
    EXPECT_EQ(m.message, WM_TIMER);
}

TEST(UiQueue, AReadyInputIsTakenBeforeTheClockJumps) {
    ManualClock c(0);
    ScopedClock scoped(c);
    Quiet q;
    Pipe p;
    p.put('x');
    // The handler must read the byte, since a pipe stays readable until it is drained. What
    // get_message returns is the message posted here, not the input itself.
    q.ui.add_input(p.input, [&] {
        EXPECT_EQ(p.take(), 'x');
        q.ui.post_message(0, WM_USER + 5, 0, 0);
    });
    q.ui.set_timer(1, 5000);
    Message m;
    ASSERT_TRUE(q.ui.get_message(m));
    EXPECT_EQ(m.message, WM_USER + 5);
    EXPECT_EQ(c.now_ms(), 0u);
    ASSERT_TRUE(q.ui.get_message(m));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(c.now_ms(), 5000u);
}

TEST(UiQueue, AnInputThatBecomesReadyWhileTheClockRunsEndsTheWait) {
    // The peer writes at 2 s; the message arrives then, before the 5 s timer.
    ManualClock c(0);
    ScopedClock scoped(c);
    Quiet q;
    Pipe p;
    // Runs while the clock is on its way to the timer at 5000. The wait has to stop at 2000, look
    // at the inputs again and leave the timer pending.
    c.at(2000, [&] { p.put('y'); });
    q.ui.add_input(p.input, [&] {
        p.take();
        q.ui.post_message(0, WM_USER, 0, 0);
    });
    q.ui.set_timer(1, 5000);
    Message m;
    ASSERT_TRUE(q.ui.get_message(m));
    EXPECT_EQ(m.message, WM_USER);
    EXPECT_EQ(c.now_ms(), 2000u);
    // The byte written after this stays unread in the pipe, so the timer is the next thing to
    // come.
    q.ui.remove_input(p.input);
    p.put('z');
    ASSERT_TRUE(q.ui.get_message(m));
    EXPECT_EQ(m.message, WM_TIMER) << "a removed input is no longer watched";
}

// No ScopedClock is installed here, so the queue waits on the descriptor itself. The byte is
// written first, which lets that wait end at once.
TEST(UiQueue, ARealClockInputWakesTheQueueWithoutATimer) {
    Quiet q;
    Pipe p;
    p.put('r');
    q.ui.add_input(p.input, [&] {
        p.take();
        q.ui.post_message(0, WM_USER, 9, 0);
    });
    Message m;
    ASSERT_TRUE(q.ui.get_message(m));
    EXPECT_EQ(m.wparam, 9u);
}

TEST(UiQueueDeathTest, AManualClockWithNothingToWaitForStopsTheTestInsteadOfHanging) {
    ManualClock c;
    ScopedClock scoped(c);
    Quiet q;
    Message m;
    EXPECT_DEATH((void)q.ui.get_message(m), "would wait for ever");
}

// --- windows ---

std::vector<MessageId>* journal = nullptr;
// A window procedure is a plain function without a context argument, so it reaches the running
// test's UI and journal through these two globals.
Ui* journal_ui = nullptr;

// Notes every message before handling it. A paint is answered with the begin and end pair that
// completes the paint cycle, and destruction posts quit code 3, which the test later finds in
// wparam. The rest goes to the default procedure.
std::intptr_t recording_procedure(WindowHandle w, MessageId m, std::uintptr_t wp,
                                  std::intptr_t lp) {
    journal->push_back(m);
    if (m == WM_PAINT) {
        journal_ui->begin_paint(w);
        journal_ui->end_paint(w);
        return 0;
    }
    if (m == WM_DESTROY) {
        journal_ui->post_quit_message(3);
        return 0;
    }
    return journal_ui->def_window_proc(w, m, wp, lp);
}

struct Recording : ::testing::Test {
    ManualClock c;
    ScopedClock scoped{c};
    Quiet q;
    std::vector<MessageId> seen;
    // Both globals must be set before a test creates a window: create_window calls the procedure
    // with WM_CREATE before it returns.
    void SetUp() override {
        journal = &seen;
        journal_ui = &q.ui;
        ASSERT_TRUE(q.ui.register_class(WindowClass{"TestClass", recording_procedure}));
    }
};

TEST_F(Recording, AWindowIsCreatedPaintedWhenShownAndDestroyed) {
    // The name differs from the class registered in SetUp only in letter case, and that counts as
    // the same name.
    EXPECT_FALSE(q.ui.register_class(WindowClass{"testclass", recording_procedure}))
        << "one class of a name";
    EXPECT_EQ(q.ui.create_window("NoSuchClass", "", 0, 0, 10, 10), 0u);

    const WindowHandle w = q.ui.create_window("TestClass", "T", 5, 6, 400, 224);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(seen, std::vector<MessageId>{WM_CREATE});
    const Rect client = q.ui.client_rect(w);
    // The size given to create_window is that of the whole window: of the height of 224, 24 go to
    // the frame, and the width is left whole.
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 200);
    EXPECT_FALSE(q.ui.is_visible(w));

    q.ui.update_window(w);
    EXPECT_EQ(seen.size(), 1u) << "a hidden window does not paint";
    q.ui.show_window(w, SW_SHOWNORMAL);
    q.ui.update_window(w);
    EXPECT_EQ(seen.back(), WM_PAINT);
    q.ui.update_window(w);
    EXPECT_EQ(seen.size(), 2u) << "painted once: nothing left to paint";

    // Hidden again, the window takes no paint even from redraw_window. Showing it makes a paint
    // pending, and as update_window is not called this time, get_message delivers it.
    q.ui.show_window(w, SW_HIDE);
    q.ui.redraw_window(w, Rect{0, 0, 10, 10});
    EXPECT_EQ(seen.size(), 2u);
    q.ui.show_window(w, SW_SHOWNORMAL);
    Message m;
    ASSERT_TRUE(q.ui.get_message(m));
    EXPECT_EQ(m.message, WM_PAINT) << "a shown window gets its WM_PAINT from the queue";
    EXPECT_EQ(m.window, w);
    q.ui.dispatch_message(m);

    // This message outlives its window: get_message still returns it after the destruction, and
    // dispatch_message then finds no window and never calls the procedure. The quit posted during
    // WM_DESTROY follows it.
    q.ui.post_message(w, WM_USER, 0, 0);
    q.ui.destroy_window(w);
    EXPECT_EQ(seen.back(), WM_DESTROY);
    EXPECT_FALSE(q.ui.is_window(w));
    ASSERT_TRUE(q.ui.get_message(m));
    EXPECT_EQ(q.ui.dispatch_message(m), 0) << "a message for a window that is gone is dropped";
    EXPECT_FALSE(q.ui.get_message(m));
    EXPECT_EQ(m.wparam, 3u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), WM_USER), 0);
}

TEST_F(Recording, RedrawPaintsAtOnceOnlyTheRectangleInsideTheClient) {
    const WindowHandle w = q.ui.create_window("TestClass", "", 0, 0, 400, 224);
    q.ui.show_window(w, SW_SHOWNORMAL);
    q.ui.update_window(w);
    // Drops the WM_CREATE and the first WM_PAINT, so that the counts below are those of the
    // redraws alone.
    seen.clear();
    q.ui.redraw_window(w, Rect{0, 175, 240, 200});
    EXPECT_EQ(seen, std::vector<MessageId>{WM_PAINT});
    // The client area is 400 by 200, so the rectangle has nothing in common with it and no
    // WM_PAINT is sent.
    q.ui.redraw_window(w, Rect{500, 500, 600, 600});
    EXPECT_EQ(seen.size(), 1u) << "outside the client area: nothing to paint";
}

}  // namespace
}  // namespace zrk::platform
