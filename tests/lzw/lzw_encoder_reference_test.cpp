// The encoder against a plain transcription of the format's writer: a map
// from (code, byte) to code, one code at a time, a bit at a time. Whatever
// the fast encoder does to its tables, its bytes must be these, at every
// width, for every kind of input, whole or fed in pieces.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "lzw/lzw_encoder.hpp"
#include "lzw/lzw_reference_encoder.hpp"
#include "lzw/lzw_test_util.hpp"

namespace zrk::test {
namespace {

// Long runs of one byte (of several bytes in turn, of zeros with a stray
// byte now and then): the strings that a run-length shortcut would take.
Bytes runs(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        const std::uint8_t byte = rng() % 4 == 0 ? static_cast<std::uint8_t>(rng()) : 0;
        out.insert(out.end(), std::min<std::size_t>(rng() % 5000 + 1, n - out.size()), byte);
        if (rng() % 3 == 0 && out.size() < n) out.push_back(static_cast<std::uint8_t>(rng()));
    }
    return out;
}

// Few distinct bytes: long matches and a dictionary that fills slowly.
Bytes small_alphabet(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>('a' + rng() % 3);
    return out;
}

// Pieces of every kind in turn, so that the tables see a change of input.
Bytes patchwork(std::size_t n, std::uint32_t seed) {
    Bytes out;
    for (std::uint32_t k = 0; out.size() < n; ++k) {
        const std::size_t piece = std::min<std::size_t>(20000 + k * 7919 % 30000, n - out.size());
        Bytes part;
        switch (k % 4) {
            case 0: part = text_like(piece, seed + k); break;
            case 1: part = random_bytes(piece, seed + k); break;
            case 2: part = runs(piece, seed + k); break;
            default: part = small_alphabet(piece, seed + k); break;
        }
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

struct Input {
    std::string name;
    Bytes bytes;
};

const std::vector<Input>& inputs() {
    static const std::vector<Input> all = {
        {"empty", {}},
        {"one_byte", text_bytes("A")},
        {"two_same", text_bytes("AA")},
        {"short_text", text_bytes("TOBEORNOTTOBEORTOBEORNOT#")},
        {"zeros", Bytes(300000, 0)},
        {"ones", Bytes(70001, 0xFF)},
        {"runs", runs(400000, 11)},
        // At 9 bits its clear codes outnumber the table's generation
        // stamps (4095 at that width), so the table is wiped on the way.
        {"random", random_bytes(1100000, 12)},
        {"text", text_like(400000, 13)},
        {"small_alphabet", small_alphabet(300000, 14)},
        {"patchwork", patchwork(600000, 15)},
    };
    return all;
}

struct Case {
    std::uint8_t selector;
    std::size_t input;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (std::uint8_t s = lzw_smallest_encoder_selector; s <= lzw_largest_encoder_selector; ++s) {
        for (std::size_t i = 0; i < inputs().size(); ++i) all.push_back({s, i});
    }
    return all;
}

std::string case_name(const Case& c) {
    return inputs()[c.input].name + "_" + std::to_string(c.selector) + "_bits";
}
void PrintTo(const Case& c, std::ostream* out) { *out << case_name(c); }

class LzwEncoderReference : public ::testing::TestWithParam<Case> {};

TEST_P(LzwEncoderReference, SameBytesWholeAndInPieces) {
    const Case c = GetParam();
    const Bytes& input = inputs()[c.input].bytes;
    const Bytes expected = ReferenceEncoder(c.selector).encode(input);
    const Bytes whole = lzw_compress(input, c.selector);
    ASSERT_EQ(whole.size(), expected.size());
    EXPECT_TRUE(whole == expected);
    std::mt19937 rng(c.selector * 100u + c.input);
    const Bytes pieces = encode_in_pieces(input, c.selector, rng, 700, 100000);
    ASSERT_EQ(pieces.size(), expected.size());
    EXPECT_TRUE(pieces == expected);
}

INSTANTIATE_TEST_SUITE_P(AllWidths, LzwEncoderReference, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return case_name(info.param); });

}  // namespace
}  // namespace zrk::test
