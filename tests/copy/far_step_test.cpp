// Plain copies move their bytes in kernel steps of a megabyte or more while
// the caller still hears of every 48 KB chunk: the same progress and poll
// calls in the same order, a copy stopped by a poll cut back to what was
// reported, and a step that comes up short (the end, an error, a host that
// stops) handed to the chunk loop so that the end and errors come at the
// same chunk. Files in memory count the kernel steps; real files show the
// cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "copy/copy_internals.hpp"
#include "copy_world.hpp"
#include "memory_file.hpp"

namespace zrk {
namespace {

// The copy tests' fixture: the world of drives, files in memory, reports.
using namespace copytest;
using platform::Errno;

struct Outcome {
    Status status;
    Progress progress;
    MemoryFile* source;
    MemoryFile* target;
};

// transfer_data between two files in memory, made ready by `prepare`.
template <class Prepare>
Outcome run(copy_state& state, const std::string& data, int stop_at, Prepare prepare) {
    EXPECT_EQ(setup_copy_state(state, 0, 0, 0, 0, 0, 0, nullptr), Status::ok);
    auto source = std::make_unique<MemoryFile>(data);
    auto target = std::make_unique<MemoryFile>();
    prepare(*source, *target);
    Outcome out{Status::ok, {}, source.get(), target.get()};
    state.source.file = std::move(source);
    state.target.file = std::move(target);
    out.progress.stop_at = stop_at;
    out.status = transfer_data(state, copy_no_limit, Progress::progress, Progress::poll, &out.progress);
    return out;
}

TEST(FarSteps, MoveMegabytesAndReportEveryChunk) {
    const std::size_t sizes[] = {2 * chunk, 3u << 20, (5u << 20) + 1234, 22 * chunk, 44 * chunk + 7};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string data = pattern_bytes(size, static_cast<unsigned>(size));
        copy_state state;
        const Outcome o = run(state, data, 0, [](MemoryFile&, MemoryFile&) {});
        ASSERT_EQ(o.status, Status::ok);
        EXPECT_EQ(o.target->bytes, data);
        EXPECT_EQ(o.progress.reports, chunk_steps(size));
        EXPECT_EQ(o.progress.polls, static_cast<int>(o.progress.reports.size()));
        EXPECT_GE(o.source->largest_step, std::min<std::size_t>(size, 1u << 20));
        // A megabyte a step, and a step or two to find the end.
        EXPECT_LE(o.source->steps, static_cast<int>(size / (1u << 20)) + 3);
        EXPECT_TRUE(state.source_ended);
    }
}

TEST(FarSteps, ShortStepsHandTheRestToTheChunkLoop) {
    const std::string data = pattern_bytes(3u << 20);
    struct Case {
        const char* name;
        std::size_t budget;  // what the kernel moves before it stops
        std::size_t room;    // what the target takes
        Status status;
        std::size_t reports;  // chunks reported (all of them when ok)
    } cases[] = {
        {"the kernel stops inside a chunk", 5 * chunk + 100, ~std::size_t{0}, Status::ok, 0},
        {"the kernel stops at a chunk's end", 30 * chunk, ~std::size_t{0}, Status::ok, 0},
        {"the kernel never starts", 0, ~std::size_t{0}, Status::ok, 0},
        {"the target fills inside a chunk", ~std::size_t{0}, 7 * chunk + 5, Status::cannot_write, 7},
        {"the target fills in the second step", ~std::size_t{0}, 30 * chunk, Status::cannot_write, 30},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        copy_state state;
        const Outcome o = run(state, data, 0, [&](MemoryFile& source, MemoryFile& target) {
            source.budget = k.budget;
            target.room = k.room;
        });
        EXPECT_EQ(o.status, k.status);
        if (k.status == Status::ok) {
            EXPECT_EQ(o.target->bytes, data);
            EXPECT_EQ(o.progress.reports, chunk_steps(data.size()));
        } else {
            EXPECT_EQ(o.progress.reports, std::vector<std::uint32_t>(k.reports, chunk));
            EXPECT_EQ(o.target->bytes, data.substr(0, k.room));
        }
        EXPECT_EQ(o.progress.polls, static_cast<int>(o.progress.reports.size()));
    }
}

TEST(FarSteps, AStoppingPollCutsTheTargetBackToWhatWasReported) {
    const std::string data = pattern_bytes(3u << 20);
    for (int stop_at : {1, 5, 22, 23, 40}) {
        SCOPED_TRACE(stop_at);
        copy_state state;
        const Outcome o = run(state, data, stop_at, [](MemoryFile&, MemoryFile&) {});
        EXPECT_EQ(o.status, Status::stopped);
        EXPECT_EQ(o.progress.reports, std::vector<std::uint32_t>(static_cast<std::size_t>(stop_at), chunk));
        EXPECT_EQ(o.target->bytes, data.substr(0, static_cast<std::size_t>(stop_at) * chunk));
        EXPECT_EQ(state.reported, static_cast<std::uint32_t>(stop_at) * chunk);
    }
}

TEST(FarSteps, ATargetThatCannotBeCutGoesChunkByChunkWhenPolled) {
    const std::string data = pattern_bytes(3u << 20);
    copy_state state;
    const Outcome o = run(state, data, 0, [](MemoryFile&, MemoryFile& target) { target.can_take_back = false; });
    ASSERT_EQ(o.status, Status::ok);
    EXPECT_EQ(o.target->bytes, data);
    EXPECT_EQ(o.source->largest_step, chunk);
    EXPECT_EQ(o.progress.reports, chunk_steps(data.size()));
}

// Host files: the stopped copy leaves the target at the reported length.
TEST(FarSteps, HostFilesAreCutBackToo) {
    CopyWorld world;
    const std::string data = pattern_bytes(4u << 20);
    write_host(world.c() / "S.DAT", data);
    copy_state state;
    ASSERT_EQ(setup_copy_state(state, 0, 0, 0, 0, 0, 0, nullptr), Status::ok);
    ASSERT_EQ(open_source(state, "C:\\S.DAT"), Status::ok);
    ASSERT_EQ(open_target(state, "C:\\T.DAT"), Status::ok);
    Progress progress;
    progress.stop_at = 30;
    EXPECT_EQ(transfer_data(state, copy_no_limit, Progress::progress, Progress::poll, &progress),
              Status::stopped);
    release_copy_state(state);
    EXPECT_EQ(read_host(world.c() / "T.DAT"), data.substr(0, 30 * chunk));
}

}  // namespace
}  // namespace zrk
