// Code streams as other writers of the format may make them: a dictionary
// that fills up and stays full, clear codes whenever the writer likes, every
// selector. A plain step-by-step decoder, written from the format alone,
// checks lzw_decode call by call: the bytes, the state it pauses in and the
// count it returns, under tight output limits and in parts of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <unordered_map>

#include "lzw/lzw_decoder.hpp"
#include "lzw/lzw_test_util.hpp"

namespace zrk::test {
namespace {

// Makes LZW streams with a small independent writer and checks that lzw_decode expands them.
// foreign_compress sizes each code with reader_width, which mirrors how far the reader's
// dictionary has grown. plain_decode is the reference: it takes bits from a PlainReader, keeps its
// dictionary and pause point in PlainState, and returns at an output limit or the end of a part.
// run_plain and run_lzw_decode draw their limits from equal seeds, so their lists of calls can be
// compared one by one.
std::uint32_t highest_of(unsigned selector) {
    if (selector <= 9) return 511;
    if (selector <= 16) return (1u << selector) - 1;
    return 65535;
}

// Width of the code that follows `codes` codes since the start or a clear:
// 9 bits, one more for each of 511, 1023, ... the reader has assigned by then.
unsigned reader_width(int codes, std::uint32_t highest) {
    // The reader's first code assigns nothing, so after n codes its last entry is 256 + n. After
    // 255 codes that is 511 and the next code takes 10 bits. With selector 9 the cap is 510, so
    // the width stays 9.
    const std::uint32_t last =
        codes == 0 ? 257 : std::min<std::uint32_t>(256 + static_cast<std::uint32_t>(codes), highest - 1);
    unsigned width = 9;
    for (std::uint32_t mark = 511; mark <= 32767 && mark <= last; mark = mark * 2 + 1) ++width;
    return width;
}

enum class Clearing { never, when_full, at_random, when_full_and_at_random };

// A textbook LZW writer with its own dictionary (a map); `cleared` tells
// whether it wrote a clear code.
Bytes foreign_compress(const Bytes& input, unsigned selector, Clearing clearing, std::mt19937& rng,
                       bool& cleared) {
    const std::uint32_t highest = highest_of(selector);
    BitWriter out(static_cast<std::uint8_t>(selector));
    std::unordered_map<std::uint32_t, int> dictionary;  // string << 8 | byte
    int next = 258;
    int codes = 0;
    // The width comes from the codes written before this one, so the count goes up after the
    // write. A clear code is counted and sized like the others.
    const auto emit = [&](int code) {
        out.code(static_cast<std::uint32_t>(code), reader_width(codes, highest));
        ++codes;
    };
    cleared = false;
    int string = -1;
    for (std::uint8_t byte : input) {
        if (string < 0) {
            string = byte + 2;
            continue;
        }
        const auto found = dictionary.find(static_cast<std::uint32_t>(string) << 8 | byte);
        if (found != dictionary.end()) {
            string = found->second;
            continue;
        }
        emit(string);
        // The highest code itself is not assigned: selector 9 fills 258 to 510, which is 253
        // entries. From then on next stays put and the dictionary is frozen until a clear.
        if (static_cast<std::uint32_t>(next) < highest) dictionary[static_cast<std::uint32_t>(string) << 8 | byte] = next++;
        const bool full = static_cast<std::uint32_t>(next) >= highest;
        bool clear = false;
        if (full && (clearing == Clearing::when_full || clearing == Clearing::when_full_and_at_random))
            clear = true;
        if ((clearing == Clearing::at_random || clearing == Clearing::when_full_and_at_random) &&
            rng() % 50 == 0)
            clear = true;
        if (clear) {
            // The clear code must go out before codes is set to 0, because the reader still
            // expects it at the old width.
            emit(lzw_clear_code);
            dictionary.clear();
            next = 258;
            codes = 0;
            cleared = true;
        }
        // The byte that ended the string starts the next one, so the first code after a clear is a
        // single byte, as the reader needs.
        string = byte + 2;
    }
    if (string >= 0) emit(string);
    return out.bytes();
}

// --- the step-by-step decoder ---

struct PlainReader {
    const Bytes* data;
    std::size_t position = 0;
    std::uint32_t accumulator = 0;
    // high - low is the number of unread bits, kept at the top of the accumulator. From empty, two
    // loads bring low to 15, giving 16 bits; reading 9 of them moves low to 24 and leaves 7.
    int high = 31;
    int low = 31;
    bool load() {
        if (position >= data->size()) return false;
        const std::uint32_t byte = (*data)[position++];
        accumulator = (accumulator & ~(0xFFu << (low - 7))) | (byte << (low - 7));
        low -= 8;
        return true;
    }
    bool read(unsigned n, std::uint16_t& value) {
        if (static_cast<int>(n) > high - low) {
            if (!load()) return false;
            // If the second load fails, the byte from the first stays in the accumulator and is
            // counted in low, so a code cut by the end of a part can be completed from the next.
            if (static_cast<int>(n) > high - low && !load()) return false;
        }
        value = static_cast<std::uint16_t>(accumulator >> (32 - n));
        accumulator <<= n;
        low += static_cast<int>(n);
        high = 31;
        return true;
    }
};

struct PlainState {
    // Each entry holds its string's last byte in bits 16 to 23 and the code of the string before
    // it in the low 16 bits; link 0 ends the chain.
    std::vector<std::uint32_t> entries;
    std::vector<bool> marks;
    std::uint32_t highest = 0;
    std::uint16_t last = 0, width = 0;
    std::uint32_t saved_accumulator = 0;
    int saved_high = 31, saved_low = 31;
    std::uint16_t previous = 0, current = 0, next_link = 0, pending = 0, state = 0;
    std::uint8_t first_byte = 0, current_byte = 0;
    bool after_clear = false;

    void reset() {
        // Entries above 257 keep their old contents; they are out of reach because codes are
        // checked against last.
        for (unsigned c = 2; c <= 257; ++c) entries[c] = static_cast<std::uint32_t>(c - 2) << 16;
        for (unsigned k = 9; k <= 15; ++k) marks[(1u << k) - 1] = true;
        last = 257;
        width = 9;
    }
    std::uint16_t link(std::uint16_t c) const { return static_cast<std::uint16_t>(entries[c]); }
    std::uint8_t byte(std::uint16_t c) const { return static_cast<std::uint8_t>(entries[c] >> 16); }
    std::uint16_t relink(std::uint16_t c, std::uint16_t to) {
        const std::uint16_t was = link(c);
        entries[c] = (entries[c] & 0xFFFF0000u) | to;
        return was;
    }
};

// 0, or the failing status's number; pauses and part ends as lzw_decode does.
int plain_decode(PlainReader& in, Bytes& out, PlainState& s, std::uint32_t& limit) {
    // The locals stand before the switch because a goto may not jump over an initialization. They
    // are lost between calls, so whatever a pause needs later has to be in PlainState.
    std::uint16_t code = 0, selector = 0, back = 0, further = 0, before = 0;
    const auto count = [&] { return static_cast<std::uint32_t>(out.size()); };
    switch (s.state) {
    case 0: break;
    case 1: code = s.current; goto write_last_byte;
    case 2: goto write_after_clear;
    case 3: code = s.current; goto write_inner_byte;
    case 4: code = s.current; goto write_first_byte;
    case 5: goto next_part;
    default: return 99;
    }
    if (!in.read(8, selector) || selector > 18) return 20;
    s.highest = highest_of(selector);
    s.entries.assign(s.highest + 1, 0);
    // Sized for every 16-bit code, not by highest, since reset sets marks up to 32767 for all
    // selectors.
    s.marks.assign(65536, false);
    s.reset();
    // The selector and first code take 17 bits, so the first part must have at least 3 bytes;
    // running short here is an error, not the end of a part.
    if (!in.read(s.width, s.previous)) return 20;
    out.push_back(s.byte(s.previous));  // the first byte of a run is not held back
    if (!in.read(s.width, code)) goto part_ended;
    goto have_code;
next_part:
    in.accumulator = s.saved_accumulator;
    in.high = s.saved_high;
    in.low = s.saved_low;
    // The part ended between a clear code and the code after it, so the next code must be read as
    // a fresh start, not looked up as a usual one.
    if (s.after_clear) goto read_after_clear;
    if (!in.read(s.width, code)) goto part_ended;
    s.state = 0;
have_code:
    if (code == lzw_clear_code) {
        s.reset();
    read_after_clear:
        if (!in.read(s.width, s.previous)) {
            s.after_clear = true;
            goto part_ended;
        }
        s.after_clear = false;
        s.state = 0;
        s.current_byte = s.byte(s.previous);
    write_after_clear:
        if (count() >= limit) {
            s.state = 2;
            goto paused;
        }
        out.push_back(s.current_byte);
        s.state = 0;
        if (!in.read(s.width, code)) goto part_ended;
        goto have_code;
    }
    // A code one past last names the entry about to be made: the previous string plus its own
    // first byte. For AAA the codes are 67 and 258: 258 is held in pending, 67 is expanded to A,
    // then first_byte adds the other A.
    if (code > s.last) {
        if (code > s.last + 1 || s.last + 1u >= s.highest) return 20;  // never written here
        s.pending = code;
        code = s.previous;
    } else {
        s.pending = 0;
    }
    // Links run from the last byte to the first, so the chain is turned round in place to write
    // forwards. With ABC as 259, 258, 67 it becomes 67, 258, 259, and code ends on 67, the first
    // byte.
    back = s.relink(code, 0);
    while (back != 0) {
        further = s.relink(back, code);
        code = back;
        back = further;
    }
    s.first_byte = s.current_byte = s.byte(code);
    s.next_link = s.link(code);
    s.relink(code, 0);
    while (s.next_link != 0) {
    write_inner_byte:
        if (count() >= limit) {
            s.state = 3;
            goto paused;
        }
        out.push_back(s.current_byte);
        s.state = 0;
        before = code;
        code = s.next_link;
        s.current_byte = s.byte(code);
        s.next_link = s.link(code);
        // Each link is turned back as it is passed. A pause in this loop leaves the chain half
        // reversed, so code and next_link must survive until the next call.
        s.relink(code, before);
    }
    // Resuming from state 1 skips this check: paused at 10 bytes and called with limit 10, the
    // decoder still writes the eleventh. States 2, 3 and 4 test the limit again.
    if (count() >= limit) {
        s.state = 1;
        goto paused;
    }
write_last_byte:  // from state 1 the due byte goes at once
    out.push_back(s.current_byte);
    s.state = 0;
    if (s.pending != 0) {
    write_first_byte:
        if (count() >= limit) {
            s.state = 4;
            goto paused;
        }
        out.push_back(s.first_byte);
        s.state = 0;
        code = s.pending;
    }
    if (static_cast<std::uint16_t>(s.last + 1) < static_cast<std::uint16_t>(s.highest)) {
        s.last += 1;
        // The new entry is the previous string plus the first byte of this one, so it must be made
        // before previous is replaced below.
        s.entries[s.last] = (static_cast<std::uint32_t>(s.first_byte) << 16) | s.previous;
        if (s.marks[s.last]) s.width += 1;
    }
    s.previous = code;
    if (!in.read(s.width, code)) goto part_ended;
    goto have_code;
paused:
    s.current = code;
    limit = count();
    return 0;
part_ended:
    // The stream has no end code, so the end of the file looks like the end of a part: leftover
    // bits are saved and the state is 5.
    s.saved_accumulator = in.accumulator;
    s.saved_high = in.high;
    s.saved_low = in.low;
    s.state = 5;
    limit = count();
    return 0;
}

// What each call gave: its status, the count it returned, the state it left.
using Call = std::tuple<int, std::uint32_t, int>;
struct Calls {
    std::vector<Call> calls;
    Bytes output;
};

// Tight limits: at the count itself (a pause at once), or one or two above.
std::uint32_t next_limit(std::uint32_t count, bool tight, std::mt19937& rng) {
    // One draw per call when tight, so both runs see the same limits as long as their calls and
    // counts agree.
    return tight ? count + static_cast<std::uint32_t>(rng() % 3) : 0xFFFFFFFFu;
}

Calls run_plain(const std::vector<Bytes>& parts, bool tight, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Calls run;
    PlainState state;
    for (const Bytes& part : parts) {
        // Each part gets a new reader, while the decoder state carries over from part to part.
        PlainReader in{&part};
        int status = 0;
        do {
            std::uint32_t limit = next_limit(static_cast<std::uint32_t>(run.output.size()), tight, rng);
            status = plain_decode(in, run.output, state, limit);
            // After a failure the limit and state are replaced by fixed values, so that only the
            // status is compared.
            run.calls.emplace_back(status, status == 0 ? limit : 0, status == 0 ? state.state : -1);
        } while (status == 0 && state.state != 5);
        if (status != 0) break;
    }
    return run;
}

Calls run_lzw_decode(const std::vector<Bytes>& parts, bool tight, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Calls run;
    MemoryMachine machine;
    platform::ScopedMachine scoped(machine);
    lzw_decoder_state state;
    BufferedFile target = buffered_file_open("C:\\OUT.BIN", "", "", "", buffered_file_write, 0);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string name = "A:\\PART" + std::to_string(i);
        machine.put(name, parts[i]);
        BufferedFile source = buffered_file_open(name, "", "", "", buffered_file_read, 1);
        Status status = Status::ok;
        do {
            std::uint32_t limit = next_limit(target->count, tight, rng);
            status = lzw_decode(*source, *target, state, limit);
            run.calls.emplace_back(status_number(status), status == Status::ok ? limit : 0,
                                   status == Status::ok ? state.state : -1);
        } while (status == Status::ok && state.state != lzw_state_next_part);
        (void)buffered_file_close(source, 0);
        if (status != Status::ok) break;
    }
    // The target is buffered, so it is closed before its contents are fetched.
    EXPECT_EQ(buffered_file_close(target, 1), Status::ok);
    run.output = machine.get("C:\\OUT.BIN");
    return run;
}

TEST(ForeignStreams, ExpandExactlyWholeAndInParts) {
    std::mt19937 rng(2024);
    const Clearing clearings[] = {Clearing::never, Clearing::when_full, Clearing::at_random,
                                  Clearing::when_full_and_at_random};
    for (unsigned selector : {0u, 9u, 10u, 12u, 13u, 16u, 18u}) {
        for (Clearing clearing : clearings) {
            // Enough random bytes to fill even a 16-bit dictionary where it matters.
            const bool fill_large = selector >= 16 && (clearing == Clearing::never ||
                                                       clearing == Clearing::when_full);
            // Selector 16 has 65277 entries to fill, one per code, and a code covers up to about
            // two random bytes by the end, hence 140000.
            const Bytes input = random_bytes(fill_large ? 140000 : 30000, selector);
            bool cleared = false;
            const Bytes whole = foreign_compress(input, selector, clearing, rng, cleared);
            EXPECT_EQ(cleared, clearing != Clearing::never) << selector;
            // The cuts leave a part of one byte, shorter than any code.
            const DecodeRun run =
                decode_parts(split_at(whole, {3, whole.size() / 3, whole.size() / 3 + 1}));
            ASSERT_EQ(run.status, Status::ok) << selector;
            ASSERT_EQ(run.output, input) << "selector " << selector;
            EXPECT_EQ(run.state, lzw_state_next_part);
            EXPECT_EQ(run.count, input.size());
        }
    }
}

TEST(ForeignStreams, EveryCallAgreesWithAPlainStepByStepDecoder) {
    std::mt19937 rng(7);
    const unsigned selectors[] = {9, 10, 13, 16};
    // Selector, clearing and tightness all follow trial % 4, so they are tied: selector 9 runs
    // with never, for example, and selector 16 with both kinds of clearing and without tight
    // limits.
    for (int trial = 0; trial < 48; ++trial) {
        const unsigned selector = selectors[trial % 4];
        const std::size_t size = trial % 3 == 0 ? rng() % 40 + 1 : rng() % 6000 + 1;
        const Bytes input = (trial / 4) % 2 ? text_like(size, rng()) : random_bytes(size, rng());
        bool cleared = false;
        const Bytes whole = foreign_compress(input, selector, static_cast<Clearing>(trial % 4), rng, cleared);
        // The first part holds the selector and the first code; the rest is cut anywhere.
        std::vector<std::size_t> cuts;
        for (std::size_t k = 0, n = rng() % 4; k < n; ++k)
            cuts.push_back(std::min(whole.size(), 3 + rng() % whole.size()));
        std::sort(cuts.begin(), cuts.end());
        const std::vector<Bytes> parts = split_at(whole, cuts);
        const bool tight = trial % 4 != 3;
        const std::uint32_t seed = rng();

        const Calls expected = run_plain(parts, tight, seed);
        const Calls got = run_lzw_decode(parts, tight, seed);
        // The reference has to reproduce the input first; only then does a differing call say
        // something about lzw_decode.
        ASSERT_EQ(expected.output, input) << "trial " << trial;
        ASSERT_EQ(got.output, input) << "trial " << trial;
        ASSERT_EQ(got.calls.size(), expected.calls.size()) << "trial " << trial;
        for (std::size_t k = 0; k < got.calls.size(); ++k)
            ASSERT_EQ(got.calls[k], expected.calls[k]) << "trial " << trial << ", call " << k;
    }
}

}  // namespace
}  // namespace zrk::test
