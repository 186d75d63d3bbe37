// lzw_decode, with its fast path, against the plain step-by-step decoder,
// call by call: streams of our encoder and random code streams (long
// strings, pending codes, clear codes anywhere, full dictionaries), every
// selector, parts, small buffers, tight limits, targets that fill up, and
// corrupt input. After every call they must agree on every field.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "lzw/lzw_encoder.hpp"
#include "lzw/lzw_lockstep.hpp"
#include "lzw/lzw_test_util.hpp"

namespace zrk::test {
namespace {

// A valid code stream of `codes` codes, drawn at random: mostly codes just
// assigned (so strings grow long and come back while their last copy is
// still near), some pending codes, some old ones, and clear codes at the
// rate `clear_per_mille`.
Bytes random_code_stream(unsigned selector, int codes, int clear_per_mille, std::mt19937& rng) {
    const std::uint32_t highest = lockstep::plain_highest(selector);
    BitWriter out(static_cast<std::uint8_t>(selector));
    std::uint32_t last = 257;
    unsigned width = 9;
    bool fresh = true;  // at the start or after a clear: a single byte comes next
    for (int i = 0; i < codes; ++i) {
        std::uint32_t code;
        const unsigned pick = rng() % 1000;
        if (fresh) {
            code = 2 + rng() % 256;
        } else if (pick < static_cast<unsigned>(clear_per_mille)) {
            code = lzw_clear_code;
        } else if (pick < 200 && last + 1 < highest) {
            code = last + 1;
        } else if (pick < 700) {
            code = last - std::min<std::uint32_t>(last - 2, rng() % 8);
        } else {
            code = 2 + rng() % (last - 1);
        }
        out.code(code, width);
        if (code == lzw_clear_code) {
            last = 257;
            width = 9;
            fresh = true;
            continue;
        }
        // The reader assigns an entry for every code but the first after a start or clear.
        if (!fresh && last + 1 < highest) {
            ++last;
            if (last == (1u << width) - 1 && width < 16) ++width;
        }
        fresh = false;
    }
    return out.bytes();
}

struct Case {
    const char* name;
    unsigned selector;
    int kind;  // 0 our encoder on text, 1 on random bytes, 2 on zeros, 3 random code streams
    int clear_per_mille;
};

const Case cases[] = {
    {"EncoderText9", 9, 0, 0},         {"EncoderText13", 13, 0, 0},
    {"EncoderText16", 16, 0, 0},       {"EncoderRandom12", 12, 1, 0},
    {"EncoderRandom16", 16, 1, 0},     {"EncoderZeros13", 13, 2, 0},
    {"EncoderZeros16", 16, 2, 0},      {"CodesNoClear10", 10, 3, 0},
    {"CodesNoClear16", 16, 3, 0},      {"CodesNoClear18", 18, 3, 0},
    {"CodesRareClear13", 13, 3, 2},    {"CodesOftenClear9", 9, 3, 30},
    {"CodesOftenClear16", 16, 3, 10},  {"CodesSelector0", 0, 3, 1},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Bytes make_stream(const Case& c, std::mt19937& rng) {
    const std::size_t size = rng() % 3 == 0 ? rng() % 200 + 1 : rng() % 120000 + 1;
    switch (c.kind) {
    case 0: return lzw_compress(text_like(size, rng()), static_cast<std::uint8_t>(c.selector));
    case 1: return lzw_compress(random_bytes(size, rng()), static_cast<std::uint8_t>(c.selector));
    case 2: return lzw_compress(Bytes(size * 4, 0), static_cast<std::uint8_t>(c.selector));
    default: return random_code_stream(c.selector, static_cast<int>(size / 2) + 1, c.clear_per_mille, rng);
    }
}

class Lockstep : public ::testing::TestWithParam<Case> {};

TEST_P(Lockstep, AgreesWithThePlainDecoderAfterEveryCall) {
    std::mt19937 rng(GetParam().selector * 1000 + static_cast<unsigned>(GetParam().kind) * 10 +
                     static_cast<unsigned>(GetParam().clear_per_mille));
    for (int trial = 0; trial < 12; ++trial) {
        const Bytes stream = make_stream(GetParam(), rng);
        const std::uint32_t seed = rng();
        Bytes expanded;
        ASSERT_EQ(lockstep::run(stream.data(), stream.size(), seed, &expanded), "")
            << "trial " << trial << ", seed " << seed;
        // A run that ended cleanly wrote something for every valid stream.
        if (GetParam().kind != 3) {
            EXPECT_FALSE(expanded.empty());
        }
    }
}

TEST_P(Lockstep, AgreesOnCorruptStreams) {
    std::mt19937 rng(77 + GetParam().selector);
    for (int trial = 0; trial < 12; ++trial) {
        Bytes stream = make_stream(GetParam(), rng);
        // Flipped bits, bytes of garbage, or a stream cut short.
        switch (trial % 3) {
        case 0:
            for (int k = 0; k < 3; ++k) stream[rng() % stream.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
        case 1:
            for (std::size_t k = rng() % stream.size(), n = 0; k < stream.size() && n < 20; ++k, ++n)
                stream[k] = static_cast<std::uint8_t>(rng());
            break;
        default: stream.resize(rng() % stream.size() + 1); break;
        }
        const std::uint32_t seed = rng();
        ASSERT_EQ(lockstep::run(stream.data(), stream.size(), seed), "") << "trial " << trial << ", seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, Lockstep, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Work memory that has no room for the fast path's string records (or for
// its window): the run takes the careful path and still agrees.
class NoRoomForTheFastPath final : public WorkMemory {
public:
    void* allocate(std::size_t bytes) override {
        if (bytes == 8 * 65536 || bytes == 8 * 8192 || bytes > (1u << 20)) return nullptr;
        return ::operator new(bytes);
    }
    void release(void* block, std::size_t) override { ::operator delete(block); }
};

TEST(LockstepMemory, WithoutStringRecordsTheCarefulPathAgrees) {
    NoRoomForTheFastPath memory;
    ScopedWorkMemory scoped(memory);
    std::mt19937 rng(5);
    for (unsigned selector : {13u, 16u}) {
        const Bytes stream = lzw_compress(text_like(80000, 3), static_cast<std::uint8_t>(selector));
        const LzwTable table = lzw_table_create(static_cast<std::uint8_t>(selector));
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->strings, nullptr);
        ASSERT_EQ(lockstep::run(stream.data(), stream.size(), rng()), "");
        EXPECT_EQ(decode_whole(stream).output, text_like(80000, 3));
    }
}

}  // namespace
}  // namespace zrk::test
