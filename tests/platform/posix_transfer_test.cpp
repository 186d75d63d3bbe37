// The host files' kernel transfer (File::transfer_to): every byte moves for
// files of any size, both positions and buffered bytes stay right, text mode,
// append mode, devices and the fault seam's files take the normal way, and a
// write error in the kernel is the target's, after the bytes that went.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/faulty_machine.hpp"
#include "platform/platform.hpp"
#include "support/drive_tree.hpp"

namespace zrk::platform {
namespace {

constexpr std::size_t chunk = 49152;

std::string pattern(std::size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    std::uint32_t x = seed;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return s;
}

class PosixTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        tree.drive('C', "fixed").extra("[drive D]\ntype = fixed\npath = /dev\n");
        m = &tree.build();
    }
    std::unique_ptr<File> open(const std::string& path, OpenMode mode, bool text = false) {
        std::unique_ptr<File> f;
        EXPECT_EQ(m->open_file(path, mode, text, f), 0) << path;
        return f;
    }
    // Transfers in steps of `step` until the file answers otherwise; the
    // bytes moved, and the answer that ended it in `last`.
    static std::size_t transfer_all(File& from, File& to, std::size_t step, Errno& last) {
        std::size_t total = 0;
        for (;;) {
            std::size_t moved = 12345;
            last = from.transfer_to(to, step, moved);
            if (last != 0) {
                total += moved;
                return total;
            }
            EXPECT_GE(moved, 1u);
            EXPECT_LE(moved, step);
            total += moved;
        }
    }
    test::DriveTree tree;
    Machine* m = nullptr;
};

TEST_F(PosixTransfer, EveryByteMovesAndTheEndIsLeftToRead) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, chunk - 1, chunk, chunk + 1,
                             std::size_t{5 * 1024 * 1024 + 123}}) {
        SCOPED_TRACE(size);
        const std::string data = pattern(size);
        tree.write_file("C:\\S.BIN", data);
        auto source = open("C:\\S.BIN", OpenMode::read);
        auto target = open("C:\\T.BIN", OpenMode::write);
        ASSERT_TRUE(source && target);
        Errno last = 0;
        EXPECT_EQ(transfer_all(*source, *target, chunk, last), size);
        EXPECT_EQ(last, ENOSYS);
        // The end is confirmed by an ordinary read.
        char byte = 0;
        std::size_t got = 1;
        EXPECT_EQ(source->read(&byte, 1, got), 0);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(target->close(), 0);
        EXPECT_EQ(source->close(), 0);
        EXPECT_EQ(tree.read_file("C:\\T.BIN"), data);
    }
}

TEST_F(PosixTransfer, PositionsAndBufferedBytesStayInOrder) {
    const std::string data = pattern(200000);
    tree.write_file("C:\\S.BIN", data);
    auto source = open("C:\\S.BIN", OpenMode::read);
    auto target = open("C:\\T.BIN", OpenMode::write);
    ASSERT_TRUE(source && target);

    // The first 1000 bytes in the kernel; the source's own read goes on after them.
    std::size_t moved = 0;
    ASSERT_EQ(source->transfer_to(*target, 1000, moved), 0);
    ASSERT_EQ(moved, 1000u);
    std::string ten(10, '\0');
    std::size_t got = 0;
    ASSERT_EQ(source->read(ten.data(), ten.size(), got), 0);
    ASSERT_EQ(got, 10u);
    EXPECT_EQ(ten, data.substr(1000, 10));

    // The source now holds read-ahead bytes: no transfer may overtake them.
    EXPECT_EQ(source->transfer_to(*target, chunk, moved), ENOSYS);
    EXPECT_EQ(moved, 0u);

    // A buffered write to the target goes out before the next transferred bytes.
    std::size_t put = 0;
    ASSERT_EQ(target->write("XYZ", 3, put), 0);
    std::string rest(data.size(), '\0');
    ASSERT_EQ(source->read(rest.data(), rest.size(), got), 0);
    rest.resize(got);
    EXPECT_EQ(rest, data.substr(1010));
    ASSERT_EQ(target->write(rest.data(), 500, put), 0);  // stays in the target's buffer
    tree.write_file("C:\\U.BIN", "tail");
    auto more = open("C:\\U.BIN", OpenMode::read);
    ASSERT_TRUE(more);
    Errno last = 0;
    EXPECT_EQ(transfer_all(*more, *target, chunk, last), 4u);
    EXPECT_EQ(target->close(), 0);
    EXPECT_EQ(tree.read_file("C:\\T.BIN"),
              data.substr(0, 1000) + "XYZ" + rest.substr(0, 500) + "tail");
}

TEST_F(PosixTransfer, TextAppendDevicesAndClosedFilesTakeTheNormalWay) {
    const std::string data = pattern(70000);
    struct Case {
        const char* name;
        bool source_text;
        const char* target;
        OpenMode target_mode;
        bool target_text;
    } cases[] = {
        {"text source", true, "C:\\T.BIN", OpenMode::write, false},
        {"text target", false, "C:\\T.BIN", OpenMode::write, true},
        {"append target", false, "C:\\T.BIN", OpenMode::append_update, false},
        {"device target", false, "D:\\NULL", OpenMode::write, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        tree.write_file("C:\\S.BIN", data);
        tree.write_file("C:\\T.BIN", "HEAD");
        auto source = open("C:\\S.BIN", OpenMode::read, k.source_text);
        auto target = open(k.target, k.target_mode, k.target_text);
        ASSERT_TRUE(source && target);
        std::size_t moved = 99;
        EXPECT_EQ(source->transfer_to(*target, chunk, moved), ENOSYS);
        EXPECT_EQ(moved, 0u);
        // Nothing moved: the source still starts at its first byte.
        std::string first(4, '\0');
        std::size_t got = 0;
        ASSERT_EQ(source->read(first.data(), first.size(), got), 0);
        EXPECT_EQ(first, data.substr(0, 4));
        if (k.target_mode == OpenMode::append_update) {
            std::size_t put = 0;
            ASSERT_EQ(target->write("end", 3, put), 0);
            ASSERT_EQ(target->close(), 0);
            EXPECT_EQ(tree.read_file("C:\\T.BIN"), "HEADend");
        }
    }
    // Closed files answer the same.
    tree.write_file("C:\\S.BIN", data);
    auto source = open("C:\\S.BIN", OpenMode::read);
    auto target = open("C:\\T.BIN", OpenMode::write);
    ASSERT_TRUE(source && target);
    ASSERT_EQ(target->close(), 0);
    std::size_t moved = 0;
    EXPECT_EQ(source->transfer_to(*target, chunk, moved), ENOSYS);
    ASSERT_EQ(source->close(), 0);
    EXPECT_EQ(source->transfer_to(*target, chunk, moved), ENOSYS);
    EXPECT_EQ(moved, 0u);
}

TEST_F(PosixTransfer, FullDeviceIsRefusedAndTheWriteTellsEnospc) {
    tree.write_file("C:\\S.BIN", pattern(100000));
    auto source = open("C:\\S.BIN", OpenMode::read);
    auto target = open("D:\\FULL", OpenMode::write);
    ASSERT_TRUE(source && target);
    std::size_t moved = 0;
    EXPECT_EQ(source->transfer_to(*target, chunk, moved), ENOSYS);
    const std::string bytes = pattern(100000);
    std::size_t put = 0;
    const Errno written = target->write(bytes.data(), bytes.size(), put);
    const Errno closed = target->close();
    EXPECT_EQ(written != 0 ? written : closed, ENOSPC);
}

// The fault seam's files pass the transfer on to the host files below both,
// so the tests run the kernel road that production takes; a fault there
// moves nothing, and a host file does not see through a wrapped target.
TEST_F(PosixTransfer, FilesOfTheFaultSeamPassTheTransferOn) {
    const std::string data = pattern(100000);
    tree.write_file("C:\\S.BIN", data);
    test::FaultyMachine faulty(*m);
    std::unique_ptr<File> wrapped_source, wrapped_target;
    ASSERT_EQ(faulty.open_file("C:\\S.BIN", OpenMode::read, false, wrapped_source), 0);
    ASSERT_EQ(faulty.open_file("C:\\T.BIN", OpenMode::write, false, wrapped_target), 0);
    faulty.fail_once(test::FaultOp::transfer, EIO, 1);
    std::size_t moved = 99;
    EXPECT_EQ(wrapped_source->transfer_to(*wrapped_target, chunk, moved), EIO);
    EXPECT_EQ(moved, 0u);
    Errno last = 0;
    EXPECT_EQ(transfer_all(*wrapped_source, *wrapped_target, chunk, last), data.size());
    EXPECT_EQ(last, ENOSYS);
    EXPECT_EQ(faulty.calls(test::FaultOp::read), 0u);
    EXPECT_GE(faulty.calls(test::FaultOp::transfer), 3u);  // the fault, the bytes, the end

    auto source = open("C:\\S.BIN", OpenMode::read);
    auto target = open("C:\\U.BIN", OpenMode::write);
    ASSERT_TRUE(source && target);
    EXPECT_EQ(source->transfer_to(*wrapped_target, chunk, moved), ENOSYS);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(wrapped_target->close(), 0);
    EXPECT_EQ(target->close(), 0);
    EXPECT_EQ(tree.read_file("C:\\T.BIN"), data);
    EXPECT_EQ(tree.read_file("C:\\U.BIN"), "");
}

// A file size limit makes the kernel refuse to write past it: the transfer
// answers EFBIG after the bytes that fitted (in a child, which alone gets the limit).
TEST_F(PosixTransfer, WriteErrorInTheKernelIsTheTargetsAfterTheMovedBytes) {
    const std::string data = pattern(300000);
    tree.write_file("C:\\S.BIN", data);
    auto child = [&] {
        auto source = open("C:\\S.BIN", OpenMode::read);
        auto target = open("C:\\T.BIN", OpenMode::write);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 100000;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::size_t total = 0;
        std::size_t moved = 0;
        Errno e = 0;
        while ((e = source->transfer_to(*target, data.size(), moved)) == 0) total += moved;
        total += moved;
        std::fprintf(stderr, "answer \"%s\" after %zu bytes\n", std::strerror(e), total);
        std::exit(e == EFBIG && total == 100000 ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "answer");
    EXPECT_EQ(tree.read_file("C:\\T.BIN"), data.substr(0, 100000));
}

}  // namespace
}  // namespace zrk::platform
