// The end signal on Windows: zarnok-post.exe registers the message by name
// and posts it, with its two parameters, to the window of class BootClass;
// with no such window it says so and ends with 1.
#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "platform/dos/manual_clock.hpp"
#include "platform/win32/end_signal.hpp"
#include "platform/win32/native_machine.hpp"
#include "platform/win32/win32_ui.hpp"
#include "support/started_programs.hpp"
#include "wine_paths.hpp"

namespace zrk::platform::win32 {
namespace {

using zrk::test::start_host_program;
using zrk::test::wait_for_started_program;

std::intptr_t quiet_procedure(WindowHandle w, MessageId m, std::uintptr_t wparam,
                              std::intptr_t lparam) {
    return ui().def_window_proc(w, m, wparam, lparam);
}

class EndSignalTest : public ::testing::Test {
protected:
    int run_post(const std::vector<std::string>& words) {
        int id = 0;
        EXPECT_EQ(start_host_program(post_, words, {}, &id), exec_started);
        int code = -1;
        EXPECT_TRUE(wait_for_started_program(id, code));
        return code;
    }

    std::unique_ptr<dos::DosMachine> machine_ = make_native_machine();
    ScopedMachine scoped_machine_{*machine_};
    Win32Ui ui_;
    ScopedUi scoped_ui_{ui_};
    const std::string post_ = test::from_host(ZRK_POST_PROGRAM);
};

TEST_F(EndSignalTest, ZarnokPostReachesTheHiddenBootstrapWindowWithItsParameters) {
    ASSERT_TRUE(ui_.register_class(WindowClass{bootstrap_window_class, quiet_procedure}));
    const WindowHandle w = ui_.create_window(bootstrap_window_class, "Zarnok Installer", 0, 0, 100, 100);
    ASSERT_NE(w, 0u);  // never shown, as the bootstrap's window is hidden while it waits
    const MessageId exit_message = ui_.register_window_message("WM_ZARNOK_EXIT_INSTALL");

    EXPECT_EQ(run_post({"WM_ZARNOK_EXIT_INSTALL", "0x10", "-7"}), 0);
    ASSERT_TRUE(ui_.post_message(w, 0x0401, 0, 0));  // after everything zarnok-post posted
    Message m;
    ASSERT_TRUE(ui_.get_message(m));
    EXPECT_EQ(m.window, w);
    EXPECT_EQ(m.message, exit_message);
    EXPECT_EQ(m.wparam, 16u);
    EXPECT_EQ(m.lparam, -7);
    ui_.destroy_window(w);
}

TEST_F(EndSignalTest, WithoutABootstrapWindowNobodyHearsIt) {
    EXPECT_EQ(post_to_windows_of_class(bootstrap_window_class, "WM_ZARNOK_EXIT_INSTALL", 0, 0), 0);
    EXPECT_EQ(run_post({"WM_ZARNOK_EXIT_INSTALL"}), 1);
    EXPECT_EQ(run_post({"not a name"}), 2);
}

}  // namespace
}  // namespace zrk::platform::win32
