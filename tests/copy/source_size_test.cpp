// A copy knows its source's size from the open on: a source that shrinks or
// grows while it is copied is a read error (20), never a short or mixed
// target reported as success; a device is no source; a source past the 32-bit
// range is refused before a byte is written; and the target is checked to
// hold what was copied.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "copy/copy_file.hpp"
#include "copy/sized_source.hpp"
#include "copy_world.hpp"

namespace zrk {
namespace {

using copytest::CopyWorld;
using copytest::pattern_bytes;
using copytest::read_host;
using copytest::write_host;

constexpr std::size_t source_size = 10 * 1024 * 1024;  // several copy steps, kernel ones too

struct Change {
    const char* name;
    bool grow;  // else shrink
};

// Changes the source on the host after the first step of the copy.
struct Changer {
    std::string host;
    bool grow = false;
    int steps = 0;
    static void progress(void* context, std::uint32_t) {
        auto* self = static_cast<Changer*>(context);
        if (++self->steps != 1) return;
        if (self->grow) {
            const int fd = ::open(self->host.c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, "more", 4), 4);
            ::close(fd);
        } else {
            ASSERT_EQ(::truncate(self->host.c_str(), 100 * 1024), 0);
        }
    }
};

class SourceChanges : public ::testing::TestWithParam<Change> {};

TEST_P(SourceChanges, DuringTheCopyAreAReadError) {
    CopyWorld world;
    write_host(world.c() / "SRC.DAT", pattern_bytes(source_size));
    Changer changer{(world.c() / "SRC.DAT").string(), GetParam().grow};
    CopyRequest request;
    request.source_path = "C:\\SRC.DAT";
    request.target_path = "C:\\OUT.DAT";
    request.progress = Changer::progress;
    request.context = &changer;
    const Status status = copy_file(request);
    // A short source is a read error; a byte past the size is one too, or,
    // where the host moved it straight into the target, the target's error.
    if (GetParam().grow)
        EXPECT_TRUE(status == Status::cannot_read || status == Status::cannot_write)
            << status_number(status);
    else
        EXPECT_EQ(status, Status::cannot_read);
    EXPECT_GE(changer.steps, 1);
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceChanges,
                         ::testing::Values(Change{"shrinks", false}, Change{"grows", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SourceSize, UnchangedSourceIsCopiedWhole) {
    CopyWorld world;
    const std::string bytes = pattern_bytes(source_size);
    write_host(world.c() / "SRC.DAT", bytes);
    CopyRequest request;
    request.source_path = "C:\\SRC.DAT";
    request.target_path = "C:\\OUT.DAT";
    EXPECT_EQ(copy_file(request), Status::ok);
    EXPECT_EQ(read_host(world.c() / "OUT.DAT"), bytes);
}

// A character device never ends: it is no file to copy, and no target is made.
TEST(SourceSize, DeviceIsNoSource) {
    CopyWorld world;
    copytest::fs::create_symlink("/dev/zero", world.c() / "ZERO.DAT");
    CopyRequest request;
    request.source_path = "C:\\ZERO.DAT";
    request.target_path = "C:\\OUT.DAT";
    EXPECT_EQ(copy_file(request), Status::not_found);
    EXPECT_FALSE(copytest::fs::exists(world.c() / "OUT.DAT"));
}

// Sizes and counts of the formats are 32-bit: a larger source would be cut at
// 4294967295 bytes and taken as whole. It is refused before anything is written.
TEST(SourceSize, SourcePastFourGibibytesIsRefusedBeforeCopying) {
    CopyWorld world;
    const std::string host = (world.c() / "HUGE.DAT").string();
    const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    const int cut = ::ftruncate(fd, static_cast<off_t>(largest_copy_source) + 1);
    ::close(fd);
    if (cut != 0) GTEST_SKIP() << "this file system holds no sparse file of 4 GiB: " << std::strerror(errno);
    struct stat st {};
    ASSERT_EQ(::stat(host.c_str(), &st), 0);
    CopyRequest request;
    request.source_path = "C:\\HUGE.DAT";
    request.target_path = "C:\\OUT.DAT";
    EXPECT_EQ(copy_file(request), Status::cannot_read);
    EXPECT_FALSE(copytest::fs::exists(world.c() / "OUT.DAT"));
    struct stat after {};
    ASSERT_EQ(::stat(host.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, st.st_size);
    EXPECT_EQ(after.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
}

}  // namespace
}  // namespace zrk
