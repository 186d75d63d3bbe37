// Stop requests on this host, with real signals: SIGTERM, SIGINT and SIGHUP
// are noted and wake the message queue instead of ending the program; a
// second one ends it; without the watch they have their default action again.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <thread>

#include "bootstrap/staging_recording_ui.hpp"
#include "platform/process.hpp"

namespace zrk::platform {
namespace {

struct SignalCase {
    const char* name;
    int number;
};

class StopSignals : public ::testing::TestWithParam<SignalCase> {
protected:
    void TearDown() override { clear_stop_request(); }
    ManualClock clock{1000};
    ScopedClock scoped_clock{clock};
    test::RecordingUi ui;
};

TEST_P(StopSignals, AreNotedAndWakeTheQueue) {
    std::string error;
    auto watch = watch_for_stop_requests(ui, error);
    ASSERT_TRUE(watch) << error;
    EXPECT_EQ(stop_request(), nullptr);
    ASSERT_EQ(::raise(GetParam().number), 0);
    ASSERT_NE(stop_request(), nullptr);
    EXPECT_STREQ(stop_request(), GetParam().name);
    // The queue has no timer and no message: only the wake brings one.
    Message m;
    ASSERT_TRUE(ui.get_message(m));
    EXPECT_EQ(m.window, 0u);
    EXPECT_EQ(m.message, ui.register_window_message(wake_message_name));
}

TEST_P(StopSignals, ASecondOneEndsTheProgramAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string error;
            auto watch = watch_for_stop_requests(ui, error);
            ::raise(GetParam().number);
            ::raise(GetParam().number);
            std::exit(0);
        },
        ::testing::KilledBySignal(GetParam().number), "");
}

INSTANTIATE_TEST_SUITE_P(Host, StopSignals,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StopWatch, GoneItLeavesTheSignalsAsTheyWere) {
    test::RecordingUi ui;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
    {
        std::string error;
        auto watch = watch_for_stop_requests(ui, error);
        ASSERT_TRUE(watch) << error;
        struct sigaction during {};
        ASSERT_EQ(::sigaction(SIGTERM, nullptr, &during), 0);
        EXPECT_NE(during.sa_handler, before.sa_handler);
    }
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    // Without a watch a wake does nothing.
    wake_queue();
}

TEST(StopWatch, AnotherThreadWakesTheQueue) {
    ManualClock clock{1000};
    ScopedClock scoped_clock{clock};
    test::RecordingUi ui;
    std::string error;
    auto watch = watch_for_stop_requests(ui, error);
    ASSERT_TRUE(watch) << error;
    std::thread([] { wake_queue(); }).join();
    Message m;
    ASSERT_TRUE(ui.get_message(m));
    EXPECT_EQ(m.message, ui.register_window_message(wake_message_name));
    EXPECT_EQ(stop_request(), nullptr) << "a wake alone asks no stop";
}

}  // namespace
}  // namespace zrk::platform
