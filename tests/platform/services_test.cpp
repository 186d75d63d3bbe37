// The one way every process-wide service is installed: a scope puts back what
// was there before, nested scopes unwind in order, and with nothing installed
// each getter gives its own default.
#include <gtest/gtest.h>

#include "platform/dos/manual_clock.hpp"
#include "platform/machine.hpp"
#include "platform/process.hpp"
#include "platform/ui.hpp"

namespace zrk::platform {
namespace {

TEST(Services, ScopesNestAndPutBackWhatWasThere) {
    ManualClock outer{10};
    ManualClock inner{20};
    const std::uint64_t real_before = clock().now_ms();
    EXPECT_FALSE(clock().is_manual());  // the real clock while none is installed
    {
        ScopedClock use_outer(outer);
        EXPECT_EQ(&clock(), &outer);
        {
            ScopedClock use_inner(inner);
            EXPECT_EQ(clock().now_ms(), 20u);
        }
        EXPECT_EQ(&clock(), &outer);
    }
    EXPECT_FALSE(clock().is_manual());
    EXPECT_GE(clock().now_ms(), real_before);
}

TEST(Services, InstallServesTheWholeProcessUntilTakenBack) {
    ManualClock program_clock{5};
    ManualClock test_clock{7};
    install<Clock>(&program_clock);
    EXPECT_EQ(&clock(), &program_clock);
    {
        ScopedClock use(test_clock);
        EXPECT_EQ(&clock(), &test_clock);
    }
    EXPECT_EQ(&clock(), &program_clock);
    install<Clock>(nullptr);
    EXPECT_FALSE(clock().is_manual());
}

TEST(Services, TheStarterAndTheUserInterfaceHaveDefaults) {
    Ui& fallback = ui();
    EXPECT_EQ(&ui(), &fallback);
    ProgramStarter& host = program_starter();
    struct Never : ProgramStarter {
        unsigned start(const std::string&, const std::vector<std::string>&, const StartOptions&) override {
            return 0;
        }
    } never;
    {
        ScopedProgramStarter use(never);
        EXPECT_EQ(&program_starter(), &never);
    }
    EXPECT_EQ(&program_starter(), &host);
}

}  // namespace
}  // namespace zrk::platform
