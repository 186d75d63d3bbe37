// Fuzz target for the LZW encoder. The input's first byte picks the code
// width (9 to 16), the next four seed the choices: how the data is grown
// (copies of it, each a little changed, so that the small widths fill and
// clear their dictionary many times and the encoder switches between its
// loops) and where it is cut into the pieces the encoder is given. The rest
// is the data. The encoder's bytes, whole and in pieces, must be those of
// the plain transcription of the format's writer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "lzw/lzw_encoder.hpp"
#include "lzw/lzw_reference_encoder.hpp"

namespace {

using namespace zrk;
using test::Bytes;

// Up to this many bytes: enough for tens of clear codes at 9 bits,
// small enough for the plain writer's map.
constexpr std::size_t grown_limit = 1 << 13;

Bytes grow(const std::uint8_t* data, std::size_t size, std::mt19937& rng) {
    Bytes out(data, data + size);
    if (size == 0 || rng() % 4 == 0) return out;
    for (std::uint32_t copy = 1; out.size() + size <= grown_limit; ++copy) {
        for (std::size_t i = 0; i < size; ++i) {
            const bool changed = rng() % 16 == 0;
            out.push_back(changed ? static_cast<std::uint8_t>(data[i] ^ copy) : data[i]);
        }
    }
    return out;
}

[[noreturn]] void differ(const char* how, std::uint8_t selector, std::size_t size) {
    std::fprintf(stderr, "lzw_encode_fuzz: %s at %u bits, %zu bytes\n", how, selector, size);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const auto selector = static_cast<std::uint8_t>(lzw_smallest_encoder_selector + data[0] % 8);
    std::mt19937 rng(data[1] | data[2] << 8 | data[3] << 16 | static_cast<std::uint32_t>(data[4]) << 24);
    const Bytes input = grow(data + 5, size - 5, rng);
    const Bytes expected = test::ReferenceEncoder(selector).encode(input);
    if (lzw_compress(input, selector) != expected) differ("whole", selector, input.size());
    if (test::encode_in_pieces(input, selector, rng, 300, 20000) != expected) differ("in pieces", selector, input.size());
    return 0;
}
