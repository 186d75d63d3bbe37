// Our encoder: the format's examples byte for byte, selectors, clear codes
// when the dictionary is full, and the streaming interfaces.
#include <gtest/gtest.h>

#include "lzw/lzw_encoder.hpp"
#include "lzw/lzw_test_util.hpp"

namespace zrk::test {
namespace {

// Pins down the bytes the encoder writes and how it reports failure, through lzw_compress, the
// LzwEncoder class and lzw_compress_file. The one-shot lzw_compress is checked against fixed bytes
// and by decoding, and its output then serves as the reference for the streaming class and the
// file function. A failing sink and a machine with little write room cover the error paths.
TEST(LzwEncoder, ExamplesComeOutByteForByte) {
    EXPECT_EQ(lzw_compress(text_bytes("AB")), (Bytes{0x0D, 0x21, 0x91, 0x00}));
    // A byte's code is its value plus 2, so A is 67, and codes follow the selector high bit first
    // in 9 bits. The second code here is 258, the new entry AA: 001000011 100000010 packs to 21 C0
    // 80, padded with zeros.
    EXPECT_EQ(lzw_compress(text_bytes("AAA")), (Bytes{0x0D, 0x21, 0xC0, 0x80}));
    EXPECT_EQ(lzw_compress(text_bytes("A")), (Bytes{0x0D, 0x21, 0x80}));
}

TEST(LzwEncoder, EmptyInputIsTheSelectorAlone) {
    EXPECT_EQ(lzw_compress({}, 13), Bytes{0x0D});
    EXPECT_EQ(lzw_compress({}, 9), Bytes{0x09});
}

TEST(LzwEncoder, OnlySelectorsNineToSixteen) {
    // 17 and 18 are refused here although lzw_decode reads streams with selector 18: the encoder's
    // range is the narrower one.
    for (unsigned s : {0u, 8u, 17u, 18u, 255u}) {
        EXPECT_FALSE(lzw_valid_encoder_selector(s));
        EXPECT_TRUE(lzw_compress(text_bytes("AB"), static_cast<std::uint8_t>(s)).empty());
    }
    for (unsigned s = 9; s <= 16; ++s) {
        EXPECT_TRUE(lzw_valid_encoder_selector(s));
        const Bytes out = lzw_compress(text_bytes("ABABABA"), static_cast<std::uint8_t>(s));
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0], s);
    }
}

TEST(LzwEncoder, ClearCodeWhenTheDictionaryIsFull) {
    // Random bytes fill a selector-9 dictionary within a few hundred codes.
    const Bytes input = random_bytes(5000, 3);
    const Bytes out = lzw_compress(input, 9);
    // Walk the codes as the decoder reads them and look for clear codes.
    MemoryMachine machine;
    platform::ScopedMachine scoped(machine);
    machine.put("A:\\X", out);
    BufferedFile s = buffered_file_open("A:\\X", "", "", "", 1, 1);
    std::uint16_t v = 0;
    ASSERT_EQ(buffered_file_read_bits(*s, 8, v), Status::ok);
    int clears = 0;
    int since_clear = 0;
    // The width stays 9 because entry 511, which would widen the codes, is not assigned with
    // selector 9.
    while (buffered_file_read_bits(*s, 9, v) == Status::ok) {
        if (v == 1) {
            // 254 codes fill 258..510: the first, and one for each entry.
            EXPECT_EQ(since_clear, 254);
            ++clears;
            since_clear = 0;
        } else {
            ++since_clear;
        }
    }
    // Random bytes give about one code each, so 5000 of them bring roughly 19 clears at 254 codes
    // apiece.
    EXPECT_GT(clears, 5);
    EXPECT_EQ(decode_whole(out).output, input);
}

TEST(LzwEncoder, StreamingInPiecesGivesTheSameBytes) {
    const Bytes input = text_like(100000, 4);
    const Bytes whole = lzw_compress(input, 12);
    Bytes streamed;
    LzwEncoder encoder(12, [](void* c, const std::uint8_t* b, std::size_t n) {
        auto& out = *static_cast<Bytes*>(c);
        out.insert(out.end(), b, b + n);
        return Status::ok;
    }, &streamed);
    std::mt19937 rng(5);
    for (std::size_t at = 0; at < input.size();) {
        // A piece may be empty, so write also gets calls with n equal to 0.
        const std::size_t n = std::min<std::size_t>(rng() % 3000, input.size() - at);
        ASSERT_EQ(encoder.write(input.data() + at, n), Status::ok);
        at += n;
    }
    ASSERT_EQ(encoder.finish(), Status::ok);
    EXPECT_EQ(streamed, whole);
    EXPECT_EQ(encoder.bytes_in(), input.size());
    EXPECT_EQ(encoder.bytes_out(), whole.size());
}

TEST(LzwEncoder, SinkFailureStopsTheEncoder) {
    int calls = 0;
    LzwEncoder encoder(13, [](void* c, const std::uint8_t*, std::size_t) {
        ++*static_cast<int*>(c);
        return Status::cannot_write;
    }, &calls);
    const Bytes input = random_bytes(200000, 6);
    // The input is large enough for output to reach the sink during write. The failure must then
    // stick: finish repeats it without calling the sink again.
    EXPECT_EQ(encoder.write(input.data(), input.size()), Status::cannot_write);
    EXPECT_EQ(encoder.finish(), Status::cannot_write);
    EXPECT_EQ(calls, 1);
}

TEST(LzwEncoder, FilesThroughTheMachine) {
    MemoryMachine machine;
    platform::ScopedMachine scoped(machine);
    const Bytes input = text_like(150000, 7);
    machine.put("A:\\IN", input);
    std::unique_ptr<platform::File> in;
    std::unique_ptr<platform::File> out;
    ASSERT_EQ(machine.open_file("A:\\IN", platform::OpenMode::read, false, in), 0);
    ASSERT_EQ(machine.open_file("C:\\OUT", platform::OpenMode::write, false, out), 0);
    std::uint64_t progress = 0;
    ASSERT_EQ(lzw_compress_file(*in, *out, 13,
                                [](void* c, std::uint64_t n) { *static_cast<std::uint64_t*>(c) = n; },
                                &progress),
              Status::ok);
    EXPECT_EQ(progress, input.size());
    // out is still held here, so the bytes must have reached the machine by the time
    // lzw_compress_file returned.
    EXPECT_EQ(machine.get("C:\\OUT"), lzw_compress(input, 13));

    // A full disk names the errno.
    ASSERT_EQ(machine.open_file("A:\\IN", platform::OpenMode::read, false, in), 0);
    ASSERT_EQ(machine.open_file("C:\\OUT2", platform::OpenMode::write, false, out), 0);
    machine.faults.write_room = 1000;
    platform::Errno error = 0;
    EXPECT_EQ(lzw_compress_file(*in, *out, 13, nullptr, nullptr, &error), Status::cannot_write);
    EXPECT_EQ(error, ENOSPC);
}

}  // namespace
}  // namespace zrk::test
