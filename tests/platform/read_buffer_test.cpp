// The read buffer over sources that hand out their bytes in pieces of every
// size: CR LF and Ctrl-Z must be read the same wherever a piece ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos/read_buffer.hpp"

namespace zrk::platform::dos {
namespace {

// Gives at most `piece` bytes a call; fails with EIO once `fail_at` bytes went.
class PiecewiseInput final : public ByteInput {
public:
    // With the default `fail_at` the position never reaches the limit, so the source simply runs
    // out instead of failing.
    PiecewiseInput(std::string bytes, std::size_t piece, std::size_t fail_at = std::string::npos)
        : bytes_(std::move(bytes)), piece_(piece), fail_at_(fail_at) {}
    // Success with `got` at 0 is how the end of the input is told; a failure also leaves `got` at
    // 0 but returns EIO.
    Errno read_some(void* buffer, std::size_t n, std::size_t& got) override {
        got = 0;
        if (at_ >= fail_at_) return EIO;
        // The check above keeps `fail_at_ - at_` over zero, so the failing point cannot pass for
        // the end. With 40000 bytes, pieces of 40000 and `fail_at` 30000, the first call gives
        // 30000 and the next one EIO.
        got = std::min({n, piece_, bytes_.size() - at_, fail_at_ - at_});
        std::memcpy(buffer, bytes_.data() + at_, got);
        at_ += got;
        return 0;
    }

private:
    std::string bytes_;
    std::size_t piece_;
    std::size_t fail_at_;
    std::size_t at_ = 0;
};

// Takes a count below `ask` as the end, so a read must fill the request while bytes remain,
// however small the source's pieces. A text of exactly `ask` bytes costs one more read, which
// gives 0.
std::string read_all(ReadBuffer& reads, ByteInput& input, std::size_t ask) {
    std::string out;
    std::string chunk(ask, '\0');
    for (;;) {
        std::size_t got = 0;
        EXPECT_EQ(reads.read(input, chunk.data(), ask, got), 0);
        out.append(chunk.data(), got);
        if (got < ask) return out;
    }
}

struct TextCase {
    const char* name;
    std::string raw;
    std::string text;
};

// Only a CR directly before an LF is dropped, so of two CRs the first stays. The literals are
// split after \x1A where a hex digit follows, which would otherwise join the escape.
const TextCase text_cases[] = {
    {"CrLfBecomesLf", "a\r\nb\r\n", "a\nb\n"},
    {"LoneCrStays", "a\rb\r", "a\rb\r"},
    {"CrCrLf", "a\r\r\nb", "a\r\nb"},
    {"CtrlZEnds", "ab\x1A" "cd\r\n", "ab"},
    {"CrBeforeCtrlZ", "a\r\x1A" "b", "a\r"},
};

class TextMode : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextMode, ReadsTheSameWhereverAPieceEnds) {
    const TextCase& c = GetParam();
    // Pieces of 2 cut "a\r\nb\r\n" into "a\r", "\nb" and "\r\n", parting the first CR from its LF.
    // Source and buffer are new for each pair of sizes, as the source keeps its position.
    for (std::size_t piece : {1u, 2u, 3u, 7u, 100u}) {
        for (std::size_t ask : {1u, 2u, 5u, 64u}) {
            PiecewiseInput input(c.raw, piece);
            ReadBuffer reads(true);
            EXPECT_EQ(read_all(reads, input, ask), c.text) << "pieces of " << piece << ", asked " << ask;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextMode, ::testing::ValuesIn(text_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Past the 64 KB buffer: binary reads, large and small, give every byte once.
TEST(ReadBuffer, BinaryReadsOfEverySizeGiveEveryByteOnce) {
    std::string bytes(200000, '\0');
    // The pattern repeats only after 251 bytes, which divides neither the piece size nor 64 KB, so
    // a block lost or given twice shows.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    for (std::size_t ask : {1u, 4095u, 16384u, 48u * 1024u, 70000u}) {
        PiecewiseInput input(bytes, 50000);
        ReadBuffer reads(false);
        EXPECT_EQ(read_all(reads, input, ask), bytes) << "asked " << ask;
    }
}

TEST(ReadBuffer, LinesKeepTheirLineFeedAndAreCutAtTheBufferSize) {
    // Pieces of 3 end right after the first CR: "fir", "st\r", "\nse".
    PiecewiseInput input("first\r\nsecond line\r\nlast", 3);
    ReadBuffer reads(true);
    char line[8];
    bool got = false;
    ASSERT_EQ(reads.read_line(input, line, sizeof line, got), 0);
    EXPECT_TRUE(got);
    EXPECT_STREQ(line, "first\n");
    ASSERT_EQ(reads.read_line(input, line, sizeof line, got), 0);
    // Seven characters and the terminating NUL fill the 8 bytes; the rest of the line comes with
    // the next call.
    EXPECT_STREQ(line, "second ");
    ASSERT_EQ(reads.read_line(input, line, sizeof line, got), 0);
    EXPECT_STREQ(line, "line\n");
    ASSERT_EQ(reads.read_line(input, line, sizeof line, got), 0);
    EXPECT_STREQ(line, "last");
    std::strcpy(line, "kept");
    ASSERT_EQ(reads.read_line(input, line, sizeof line, got), 0);
    EXPECT_FALSE(got);
    EXPECT_STREQ(line, "kept");  // nothing more: the buffer is left as it was
}

TEST(ReadBuffer, AReadErrorIsReturnedAfterTheBytesBeforeIt) {
    PiecewiseInput input(std::string(40000, 'x'), 40000, 30000);
    ReadBuffer reads(false);
    std::string out(40000, '\0');
    std::size_t got = 0;
    EXPECT_EQ(reads.read(input, out.data(), out.size(), got), EIO);
    // The count holds even though the call failed, so a caller can still use the bytes read before
    // the error.
    EXPECT_EQ(got, 30000u);
}

}  // namespace
}  // namespace zrk::platform::dos
