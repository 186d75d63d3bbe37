// The format's writer transcribed plainly: a map from (code, byte) to code,
// one code at a time, a bit at a time. The fast encoder's bytes must be
// these; the encoder tests and its fuzz target hold it to them, with the
// input given whole and in pieces.
#pragma once

#include <cstdint>
#include <algorithm>
#include <map>
#include <random>
#include <utility>

#include "lzw/lzw_decoder.hpp"
#include "lzw/lzw_encoder.hpp"
#include "lzw/lzw_test_util.hpp"

namespace zrk::test {

// The writer as the format reads it: every code but the first after the
// start or a clear assigns the next code; assigning 511, 1023, ... 32767
// makes the following codes one bit wider; when no code is left for the
// next assignment a clear code follows and the dictionary starts afresh.
class ReferenceEncoder {
public:
    explicit ReferenceEncoder(std::uint8_t selector)
        : highest_(lzw_highest_code(selector)), out_(selector) {}

    Bytes encode(const Bytes& input) {
        if (input.empty()) return out_.bytes();
        std::uint32_t string = input[0] + lzw_first_byte_code;
        for (std::size_t i = 1; i < input.size(); ++i) {
            const auto known = table_.find({string, input[i]});
            if (known != table_.end()) {
                string = known->second;
                continue;
            }
            send(string);
            if (last_ + 1 < highest_) {
                table_[{string, input[i]}] = last_ + 1;
            } else {
                out_.code(lzw_clear_code, width_);
                table_.clear();
                last_ = lzw_last_byte_code;
                width_ = lzw_start_width;
                first_ = true;
            }
            string = input[i] + lzw_first_byte_code;
        }
        send(string);
        return out_.bytes();
    }

private:
    void send(std::uint32_t code) {
        out_.code(code, width_);
        if (first_) {
            first_ = false;
        } else if (last_ + 1 < highest_) {
            ++last_;
            for (std::uint32_t mark = 511; mark <= 32767; mark = mark * 2 + 1) {
                if (last_ == mark) ++width_;
            }
        }
    }

    std::uint32_t highest_;
    std::uint32_t last_ = lzw_last_byte_code;
    unsigned width_ = lzw_start_width;
    bool first_ = true;
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::uint32_t> table_;
    BitWriter out_;
};

// Our encoder given the input in pieces: mostly below `small`, one in eight
// below `large` (an empty one now and then); empty on a failure.
inline Bytes encode_in_pieces(const Bytes& input, std::uint8_t selector, std::mt19937& rng, std::size_t small,
                              std::size_t large) {
    Bytes out;
    LzwEncoder encoder(selector, [](void* c, const std::uint8_t* b, std::size_t n) {
        auto& to = *static_cast<Bytes*>(c);
        to.insert(to.end(), b, b + n);
        return Status::ok;
    }, &out);
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t want = rng() % 8 == 0 ? rng() % large : rng() % small;
        const std::size_t n = std::min(want, input.size() - at);
        if (encoder.write(input.data() + at, n) != Status::ok) return {};
        at += n;
    }
    if (encoder.finish() != Status::ok) return {};
    return out;
}

}  // namespace zrk::test
