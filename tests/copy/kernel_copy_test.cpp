// Plain copies through the kernel transfer: copy_chunk's mix of transfer and
// read/write over files in memory, then real files: the same bytes and steps as
// the normal path for every size, append mode, a read-only target, a full
// device and a write error inside the kernel.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "copy/copy_file.hpp"
#include "copy/copy_internals.hpp"
#include "copy_world.hpp"
#include "memory_file.hpp"
#include "support/faulty_machine.hpp"

namespace zrk {
namespace {

// The copy tests' fixture: the world of drives, files in memory, reports.
using namespace copytest;
using platform::Errno;

TEST(KernelCopyChunk, TransferThenReadAndWriteForTheRest) {
    const std::string data = pattern_bytes(5000);
    struct Case {
        const char* name;
        std::size_t budget;
        Errno answer;
        bool answer_with_bytes;
        Errno read_error;
        std::uint32_t count;
        Status status;
        std::uint32_t copied;  // count afterwards, and the target's length
    } cases[] = {
        {"no transfer at all", 0, ENOSYS, false, 0, chunk, Status::ok, 5000},
        {"transfer of all", 1u << 30, ENOSYS, false, 0, chunk, Status::ok, 5000},
        {"transfer, then the rest read", 1000, ENOSYS, false, 0, chunk, Status::ok, 5000},
        {"the same in one answer", 1000, ENOSYS, true, 0, chunk, Status::ok, 5000},
        {"the step bounds the transfer", 1u << 30, ENOSYS, false, 0, 3000, Status::ok, 3000},
        {"the step bounds the rest", 1000, ENOSYS, false, 0, 3000, Status::ok, 3000},
        {"a full target after a transfer", 1000, ENOSPC, false, 0, chunk, Status::cannot_write,
         1000},
        {"a full target in the same answer", 1000, ENOSPC, true, 0, chunk, Status::cannot_write, 1000},
        {"a full target at once", 0, ENOSPC, false, 0, chunk, Status::cannot_write, 0},
        {"a read error after a transfer", 1000, ENOSYS, false, EIO, chunk, Status::cannot_read,
         1000},
    };
    std::vector<std::uint8_t> buffer(chunk);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MemoryFile source(data), target;
        source.budget = k.budget;
        source.answer = k.answer;
        source.answer_with_bytes = k.answer_with_bytes;
        source.read_error = k.read_error;
        std::uint32_t count = k.count;
        EXPECT_EQ(copy_chunk(source, target, buffer.data(), count), k.status);
        if (k.status == Status::ok) {
            EXPECT_EQ(count, k.copied);
        }
        EXPECT_EQ(target.bytes, data.substr(0, k.copied));
        EXPECT_EQ(source.position, k.copied);  // nothing read beyond the step
    }
}

// copy_file's reports: the steps, then one that rounds up to whole clusters.
::testing::AssertionResult starts_with_steps(const std::vector<std::uint32_t>& reports,
                                             std::size_t size) {
    const std::vector<std::uint32_t> steps = chunk_steps(size);
    if (reports.size() >= steps.size() && std::equal(steps.begin(), steps.end(), reports.begin()))
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "reports";
    for (auto r : reports) failure << ' ' << r;
    return failure;
}

// transfer_data of C:\S.DAT to C:\T.DAT through the installed machine.
Status plain_transfer(Progress& progress, std::uint32_t limit = copy_no_limit) {
    copy_state state;
    EXPECT_EQ(setup_copy_state(state, 0, 0, 0, 0, 0, 0, nullptr), Status::ok);
    EXPECT_EQ(open_source(state, "C:\\S.DAT"), Status::ok);
    EXPECT_EQ(open_target(state, "C:\\T.DAT"), Status::ok);
    const Status status =
        transfer_data(state, limit, Progress::progress, Progress::poll, &progress);
    (void)close_source(state);
    const Status closed = close_target(state, 1);
    return status != Status::ok ? status : closed;
}

TEST(KernelCopy, SameBytesAndStepsAsTheNormalPath) {
    CopyWorld world;
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{chunk - 1},
                             std::size_t{chunk}, std::size_t{chunk + 1},
                             std::size_t{3 * chunk}, std::size_t{4 * 1024 * 1024 + 5}}) {
        SCOPED_TRACE(size);
        const std::string data = pattern_bytes(size, static_cast<unsigned>(size));
        write_host(world.c() / "S.DAT", data);

        Progress kernel;
        ASSERT_EQ(plain_transfer(kernel), Status::ok);
        EXPECT_EQ(read_host(world.c() / "T.DAT"), data);

        // Through the fault seam with the transfer refused, as on a host
        // that cannot do it: the normal path.
        Progress normal;
        {
            test::FaultyMachine faulty(world.machine());
            faulty.fail_from(test::FaultOp::transfer, ENOSYS);
            platform::ScopedMachine use(faulty);
            ASSERT_EQ(plain_transfer(normal), Status::ok);
            EXPECT_GE(faulty.calls(test::FaultOp::read), normal.reports.size());
        }
        EXPECT_EQ(read_host(world.c() / "T.DAT"), data);

        EXPECT_EQ(kernel.reports, chunk_steps(size));
        EXPECT_EQ(normal.reports, kernel.reports);
        EXPECT_EQ(kernel.polls, static_cast<int>(kernel.reports.size()));
        EXPECT_EQ(normal.polls, kernel.polls);
    }
}

TEST(KernelCopy, ByteLimitEndsInsideAChunk) {
    CopyWorld world;
    const std::string data = pattern_bytes(300000);
    write_host(world.c() / "S.DAT", data);
    Progress progress;
    ASSERT_EQ(plain_transfer(progress, 100000), Status::ok);
    EXPECT_EQ(progress.reports, (std::vector<std::uint32_t>{chunk, chunk, 100000 - 2 * chunk}));
    EXPECT_EQ(read_host(world.c() / "T.DAT"), data.substr(0, 100000));
}

TEST(KernelCopy, AppendAddsToTheEndAndAReadOnlyTargetIsReplaced) {
    CopyWorld world;
    const std::string data = pattern_bytes(2 * chunk + 1699);
    write_host(world.c() / "S.DAT", data);
    write_host(world.c() / "T.DAT", "HEAD");
    Progress progress;
    CopyRequest r;
    r.source_path = "C:\\S.DAT";
    r.target_path = "C:\\T.DAT";
    r.append = 1;
    r.progress = Progress::progress;
    r.poll = Progress::poll;
    r.context = &progress;
    ASSERT_EQ(copy_file(r), Status::ok);
    EXPECT_EQ(read_host(world.c() / "T.DAT"), "HEAD" + data);
    EXPECT_TRUE(starts_with_steps(progress.reports, data.size()));

    // A longer read-only file is replaced by the source, cut to its length.
    write_host(world.c() / "T.DAT", pattern_bytes(5 * chunk, 99));
    ASSERT_EQ(world.machine().set_read_only("C:\\T.DAT", true), 0);
    r.append = 0;
    progress = {};
    ASSERT_EQ(copy_file(r), Status::ok);
    EXPECT_EQ(read_host(world.c() / "T.DAT"), data);
    EXPECT_TRUE(starts_with_steps(progress.reports, data.size()));
}

TEST(KernelCopy, FullDeviceTargetIsTwentyOne) {
    copytest::WorldOptions options;
    options.extra = "[drive D]\ntype = fixed\npath = /dev\n";
    CopyWorld world(options);
    write_host(world.c() / "S.DAT", pattern_bytes(4 * chunk));
    // The device is opened and written only, never cleared, stamped or deleted.
    copy_state state;
    ASSERT_EQ(setup_copy_state(state, 0, 0, 0, 0, 0, 0, nullptr), Status::ok);
    ASSERT_EQ(open_source(state, "C:\\S.DAT"), Status::ok);
    ASSERT_EQ(open_target(state, "D:\\FULL"), Status::ok);
    Progress progress;
    EXPECT_EQ(transfer_data(state, copy_no_limit, Progress::progress, Progress::poll, &progress),
              Status::cannot_write);
    EXPECT_LT(progress.reports.size(), 4u);
    release_copy_state(state);
}

// A file size limit makes the kernel refuse to write past 100000 bytes: the
// third step fails as a write (in a child, which alone gets the limit).
TEST(KernelCopy, WriteErrorInsideTheKernelIsTwentyOne) {
    CopyWorld world;
    const std::string data = pattern_bytes(300000);
    write_host(world.c() / "S.DAT", data);
    auto child = [] {
        copy_state state;
        if (setup_copy_state(state, 0, 0, 0, 0, 0, 0, nullptr) != Status::ok ||
            open_source(state, "C:\\S.DAT") != Status::ok ||
            open_target(state, "C:\\T.DAT") != Status::ok)
            std::exit(2);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 100000;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Progress progress;
        const Status status =
            transfer_data(state, copy_no_limit, Progress::progress, Progress::poll, &progress);
        std::fprintf(stderr, "status %s, %zu steps\n", status_name(status), progress.reports.size());
        const bool right = status == Status::cannot_write &&
                           progress.reports == std::vector<std::uint32_t>{chunk, chunk} &&
                           progress.polls == 2;
        std::exit(right ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "status");
    EXPECT_EQ(read_host(world.c() / "T.DAT"), data.substr(0, 100000));
}

}  // namespace
}  // namespace zrk
