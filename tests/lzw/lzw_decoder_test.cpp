// The decoder: the format's examples, the dictionary's growth and clear
// codes, corrupt streams, and the two ways a run stops and goes on (at an
// output limit, at the end of a part).
#include <gtest/gtest.h>

#include "lzw/lzw_decoder.hpp"
#include "lzw/lzw_encoder.hpp"
#include "lzw/lzw_test_util.hpp"
#include "lzw/work_memory.hpp"

namespace zrk::test {
namespace {

// Width of the k-th code (from 1) after the start or a clear code: 9 bits,
// one more for each of 511, 1023, ... that the dictionary has assigned by then.
unsigned width_of_code(std::size_t k, std::uint32_t highest) {
    // Before the k-th code is read, k - 1 codes have gone by and the first of them assigned
    // nothing, so the last assigned code is 257 + (k - 2) = 255 + k. The cap at highest - 1 is
    // where the dictionary stops growing. For k = 1 this gives 256 instead of 257, which changes
    // nothing as both are below the first mark.
    const std::uint32_t last = std::min<std::uint32_t>(255 + static_cast<std::uint32_t>(k), highest - 1);
    unsigned width = 9;
    // With highest 8191, k = 255 gives last = 510 and 9 bits, while k = 256 gives 511 and 10 bits.
    // With highest 511 the cap holds last at 510, so the width stays 9 for good.
    for (std::uint32_t mark = 511; mark <= 32767 && mark <= last; mark = mark * 2 + 1) ++width;
    return width;
}

// Codes are packed from the high bit down after the selector byte 0x0D (13), and a single byte has
// the code byte + 2. 0x21 0x91 0x00 reads as 001000011 (67, A) and 001000100 (68, B), with six
// bits left over. In the second case 67 is followed by 258. Leftover bits too few for a code are
// no error.
TEST(LzwDecode, ExamplesFromTheFormat) {
    struct Case {
        Bytes compressed;
        std::string expanded;
    } cases[] = {
        {{0x0D, 0x21, 0x91, 0x00}, "AB"},
        {{0x0D, 0x21, 0xC0, 0x80}, "AAA"},
        {{0x0D, 0x21, 0x80}, "A"},
    };
    for (const auto& c : cases) {
        const DecodeRun run = decode_whole(c.compressed);
        EXPECT_EQ(run.status, Status::ok);
        // Running out of input is not an end of its own to the decoder: it reports ok and stands
        // ready for another part.
        EXPECT_EQ(run.state, lzw_state_next_part);
        EXPECT_EQ(run.count, c.expanded.size());
        EXPECT_EQ(run.output, text_bytes(c.expanded));
    }
}

// Calls the decoder directly, without the helper, so that the dictionary can be looked at
// afterwards. Code 258 arrives while the last assigned code is still 257, so its string has to be
// made from the previous one: A plus its own first byte.
TEST(LzwDecode, ThreeAsAssignCodeBeforeItIsHeld) {
    MemoryMachine machine;
    platform::ScopedMachine scoped(machine);
    machine.put("A:\\_X", {0x0D, 0x21, 0xC0, 0x80});
    BufferedFile source = buffered_file_open("A:\\_X", "", "", "", buffered_file_read, 1);
    BufferedFile target = buffered_file_open("C:\\X", "", "", "", buffered_file_write, 0);
    lzw_decoder_state state;
    // The limit goes in and out: the highest value means no pause here, and on success it comes
    // back as the count of bytes written.
    std::uint32_t limit = 0xFFFFFFFF;
    ASSERT_EQ(lzw_decode(*source, *target, state, limit), Status::ok);
    ASSERT_NE(state.dictionary, nullptr);
    EXPECT_EQ(state.dictionary->last_code, 258);
    // An entry holds the code of its prefix and the byte added to it: 258 is code 67 (A) followed
    // by 0x41.
    EXPECT_EQ(lzw_link(state.dictionary->entries[258]), 67);
    EXPECT_EQ(lzw_byte(state.dictionary->entries[258]), 0x41);
    // Every link walked for the string is back as it was.
    EXPECT_EQ(lzw_link(state.dictionary->entries[67]), 0);
    EXPECT_EQ(limit, 3u);
}

TEST(LzwDecode, TooShortForSelectorOrFirstCode) {
    // The selector and a 9-bit code need 17 bits, so even two bytes leave the first code one bit
    // short.
    for (const Bytes& b : {Bytes{}, Bytes{0x0D}, Bytes{0x0D, 0x21}}) {
        EXPECT_EQ(decode_whole(b).status, Status::cannot_read) << b.size();
    }
}

TEST(LzwDecode, SelectorsWithoutHighestCodeAreRefused) {
    // The counter is wider than a byte on purpose: a uint8_t would wrap from 255 to 0 and the loop
    // would not end. The two codes are valid, so the selector alone causes the refusal.
    for (unsigned s = 19; s <= 255; ++s) {
        const Bytes b = BitWriter(static_cast<std::uint8_t>(s)).code(67, 9).code(68, 9).bytes();
        EXPECT_EQ(decode_whole(b).status, Status::cannot_read) << s;
    }
    // Two codes are far too few to widen anything, so 9-bit codes are right whatever highest code
    // the selector stands for.
    for (unsigned s = 0; s <= 18; ++s) {
        const Bytes b = BitWriter(static_cast<std::uint8_t>(s)).code(67, 9).code(68, 9).bytes();
        const DecodeRun run = decode_whole(b);
        EXPECT_EQ(run.status, Status::ok) << s;
        EXPECT_EQ(run.output, text_bytes("AB")) << s;
    }
}

// Selectors up to 9 share the smallest dictionary, and those from 16 to 18 share the largest.
// Between them the highest code is 2 to the selector, less 1. Zero means that there is no such
// dictionary.
TEST(LzwDecode, HighestCodePerSelector) {
    EXPECT_EQ(lzw_highest_code(0), 511u);
    EXPECT_EQ(lzw_highest_code(9), 511u);
    EXPECT_EQ(lzw_highest_code(10), 1023u);
    EXPECT_EQ(lzw_highest_code(13), 8191u);
    EXPECT_EQ(lzw_highest_code(16), 65535u);
    EXPECT_EQ(lzw_highest_code(18), 65535u);
    EXPECT_EQ(lzw_highest_code(19), 0u);
}

TEST(LzwDecode, SelectorNineFillsTheDictionaryThenClears) {
    // 254 codes fill 258..510; width stays 9; one more code leaves it full.
    BitWriter w(9);
    Bytes expected;
    // The first code assigns nothing and the next 253 assign 258 to 510. The 255th finds the
    // dictionary full, and must still give its byte while last_code stays put.
    for (int k = 0; k < 255; ++k) {
        const std::uint8_t b = static_cast<std::uint8_t>(k);
        w.code(b + 2u, 9);
        expected.push_back(b);
    }
    const DecodeRun full = decode_whole(w.bytes());
    ASSERT_EQ(full.status, Status::ok);
    EXPECT_EQ(full.last_code, 510);
    EXPECT_EQ(full.code_width, 9);
    EXPECT_EQ(full.output, expected);

    // The clear code arrives in 9 bits; after it 258 is assigned afresh.
    w.code(lzw_clear_code, 9).code('C' + 2u, 9).code('D' + 2u, 9).code(258, 9);
    for (const char* s = "CDCD"; *s; ++s) expected.push_back(static_cast<std::uint8_t>(*s));
    // Decodes the whole longer stream from its selector again, so the expected bytes include those
    // from before the clear code.
    const DecodeRun cleared = decode_whole(w.bytes());
    ASSERT_EQ(cleared.status, Status::ok);
    EXPECT_EQ(cleared.output, expected);
    // C assigns nothing, D assigns 258 = CD, and the code 258 then assigns 259 = DC.
    EXPECT_EQ(cleared.last_code, 259);
    EXPECT_EQ(cleared.code_width, 9);
}

// After n single-byte codes the last assigned code is 256 + n until it reaches 8190. The width
// reported is that of the code to come: 254 codes end at 510 with 9 bits, and one more reaches 511
// and makes it 10. The last two steps show that a full dictionary changes neither number.
TEST(LzwDecode, WidthStepsForSelectorThirteen) {
    struct Step {
        std::size_t codes;
        std::uint16_t last;
        std::uint16_t width;
    } steps[] = {{254, 510, 9}, {255, 511, 10}, {767, 1023, 11}, {1791, 2047, 12},
                 {3839, 4095, 13}, {7934, 8190, 13}, {9000, 8190, 13}};
    for (const Step& step : steps) {
        BitWriter w(13);
        Bytes expected;
        for (std::size_t k = 1; k <= step.codes; ++k) {
            // Only single-byte codes are sent, so each one after the first assigns exactly one
            // entry. As 7 is odd, k * 7 passes through all 256 byte values before it repeats.
            const std::uint8_t b = static_cast<std::uint8_t>(k * 7);
            w.code(b + 2u, width_of_code(k, 8191));
            expected.push_back(b);
        }
        const DecodeRun run = decode_whole(w.bytes());
        ASSERT_EQ(run.status, Status::ok) << step.codes;
        EXPECT_EQ(run.output, expected) << step.codes;
        EXPECT_EQ(run.last_code, step.last) << step.codes;
        EXPECT_EQ(run.code_width, step.width) << step.codes;
    }
}

TEST(LzwDecode, ClearCodeMidStreamStartsAgainAtNineBits) {
    // Enough codes to widen to 10 bits; the clear code comes in 10 bits.
    BitWriter w(13);
    Bytes expected;
    std::size_t k = 1;
    for (; k <= 300; ++k) {
        w.code(('a' + k % 26) + 2u, width_of_code(k, 8191));
        expected.push_back(static_cast<std::uint8_t>('a' + k % 26));
    }
    // The loop leaves k at 301, the place of the clear code itself. By then 556 is the last
    // assigned code, so the clear code still takes 10 bits, and only the codes after it go back to
    // 9.
    w.code(lzw_clear_code, width_of_code(k, 8191));
    ASSERT_EQ(width_of_code(k, 8191), 10u);
    // After the clear: A, B, then 258 = "AB", then 260 before it is held.
    w.code('A' + 2u, 9).code('B' + 2u, 9).code(258, 9).code(260, 9);
    // The four codes give A, B, AB and ABA. Reading 258 assigns 259 = BA, and 260 is then one
    // above the last, so it is the previous string AB plus its own first byte.
    for (const char* s = "ABABABA"; *s; ++s) expected.push_back(static_cast<std::uint8_t>(*s));
    const DecodeRun run = decode_whole(w.bytes());
    ASSERT_EQ(run.status, Status::ok);
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.last_code, 260);
}

// A code after the first may be at most one above the last assigned, since that one can be built
// from the previous string. After 67 alone the last is 257, so 258 would do and 259 would not. The
// first code, and the first after a clear, have no previous string and must be a single byte.
TEST(LzwDecode, CorruptStreamsStopWithCannotRead) {
    struct Case {
        const char* what;
        Bytes stream;
    } cases[] = {
        {"first code 0", BitWriter(13).code(0, 9).code(67, 9).bytes()},
        {"first code a clear", BitWriter(13).code(1, 9).code(67, 9).bytes()},
        {"first code a string", BitWriter(13).code(258, 9).code(67, 9).bytes()},
        {"code 0", BitWriter(13).code(67, 9).code(0, 9).bytes()},
        {"two above the last", BitWriter(13).code(67, 9).code(259, 9).bytes()},
        {"far above the last", BitWriter(13).code(67, 9).code(68, 9).code(511, 9).bytes()},
        {"string after clear", BitWriter(13).code(67, 9).code(68, 9).code(1, 9).code(258, 9).bytes()},
        {"clear after clear", BitWriter(13).code(67, 9).code(1, 9).code(1, 9).bytes()},
        {"zero after clear", BitWriter(13).code(67, 9).code(1, 9).code(0, 9).bytes()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_whole(c.stream).status, Status::cannot_read) << c.what;
    }

    // With the dictionary full, the code one above the last is never assigned.
    BitWriter w(9);
    // These 255 codes leave the last assigned code at 510. 511 is just one above it, which would
    // pass in a dictionary with room, so the decoder has to check for a full one as well.
    for (int k = 0; k < 255; ++k) w.code(2u + k, 9);
    w.code(511, 9);
    EXPECT_EQ(decode_whole(w.bytes()).status, Status::cannot_read);
}

TEST(LzwDecode, RandomGarbageEndsWithoutLeavingTheDictionary) {
    // ASan watches the dictionary; every run must end.
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        Bytes b = random_bytes(1 + seed % 200, seed);
        // Keeps the selector between 0 and 19, so that nearly all runs get past it to the codes;
        // 19 itself is refused. Random selectors would mostly end the run at once.
        b[0] = static_cast<std::uint8_t>(seed % 20);
        const DecodeRun run = decode_parts({b});
        // Garbage may happen to form valid codes, so ok is as good a result as cannot_read. The
        // seed makes any failing run repeatable.
        EXPECT_TRUE(run.status == Status::ok || run.status == Status::cannot_read) << seed;
    }
}

TEST(LzwDecode, EveryTwoPartSplitOfSmallFiles) {
    const Bytes inputs[] = {text_bytes("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
                            text_like(700, 3), random_bytes(400, 4)};
    for (const Bytes& input : inputs) {
        for (std::uint8_t selector : {9, 13}) {
            const Bytes whole = lzw_compress(input, selector);
            // The undivided stream is checked first, so that a failure below is due to the split.
            ASSERT_EQ(decode_whole(whole).output, input);
            // The first part holds at least the selector and the first code.
            for (std::size_t cut = 3; cut < whole.size(); ++cut) {
                // Trying each cut puts the break at every place a code can be divided between
                // bytes, so bits held over from the first part must join those of the second.
                const DecodeRun run = decode_parts(split_at(whole, {cut}));
                ASSERT_EQ(run.status, Status::ok) << cut;
                ASSERT_EQ(run.output, input) << "cut at " << cut;
                EXPECT_EQ(run.after_part_states[0], lzw_state_next_part);
            }
        }
    }
}

TEST(LzwDecode, RandomSplitsOfLargeFiles) {
    // The fixed seed gives the same cuts on every run.
    std::mt19937 rng(77);
    const Bytes inputs[] = {text_like(300000, 5), random_bytes(200000, 6), Bytes(150000, 0)};
    for (const Bytes& input : inputs) {
        for (std::uint8_t selector : {9, 12, 16}) {
            const Bytes whole = lzw_compress(input, selector);
            for (int trial = 0; trial < 4; ++trial) {
                std::set<std::size_t> cut_set;
                const int cuts = 1 + static_cast<int>(rng() % 40);
                // The set drops repeated cuts, so the loop counts distinct ones and none of these
                // makes an empty part. Each lies from 3 to size - 1, which leaves the first part
                // its selector and first code.
                while (static_cast<int>(cut_set.size()) < cuts) {
                    cut_set.insert(3 + rng() % (whole.size() - 3));
                }
                // Some parts of a single byte, a code over three parts.
                const std::size_t tiny = 3 + rng() % (whole.size() - 6);
                // The three neighbouring cuts enclose two parts of one byte each. The largest
                // value of tiny is size - 4, so tiny + 2 still falls inside the stream.
                cut_set.insert(tiny);
                cut_set.insert(tiny + 1);
                cut_set.insert(tiny + 2);
                const DecodeRun run =
                    decode_parts(split_at(whole, {cut_set.begin(), cut_set.end()}));
                ASSERT_EQ(run.status, Status::ok);
                ASSERT_EQ(run.output, input) << "selector " << int(selector) << " trial " << trial;
            }
        }
    }
}

TEST(LzwDecode, PartEndingRightAfterClearCodeGoesOnInTheNextPart) {
    // Pad with single-byte codes until the clear code ends on a byte boundary.
    BitWriter w(13);
    Bytes expected;
    w.code('A' + 2u, 9).code('B' + 2u, 9);
    expected = text_bytes("AB");
    std::size_t k = 2;
    // The clear code is tried on a copy, so that w stays as it was when the end is not aligned.
    // The selector is 8 bits and each code here 9, so the end is aligned once eight codes are
    // written: A, B, five times x, then the clear code.
    while (true) {
        BitWriter probe = w;
        probe.code(lzw_clear_code, width_of_code(k + 1, 8191));
        if (probe.aligned()) break;
        // k is raised before the call and so counts the codes already written; the clear code
        // would be number k + 1.
        w.code('x' + 2u, width_of_code(++k, 8191));
        expected.push_back('x');
    }
    w.code(lzw_clear_code, width_of_code(k + 1, 8191));
    // The stream ends on a whole byte here, so its size is exactly the place just behind the clear
    // code, with no bits of a later code before the cut.
    const std::size_t cut = w.bytes().size();
    w.code('C' + 2u, 9).code('D' + 2u, 9).code(258, 9);
    for (const char* s = "CDCD"; *s; ++s) expected.push_back(static_cast<std::uint8_t>(*s));

    const Bytes whole = w.bytes();
    const DecodeRun first_only = decode_parts({Bytes(whole.begin(), whole.begin() + static_cast<long>(cut))});
    EXPECT_EQ(first_only.state, lzw_state_next_part);
    // The decoder must carry over that a clear code came last. Otherwise it would take C for an
    // ordinary code and assign an entry for it, and 258 would no longer be CD.
    EXPECT_EQ(first_only.after_clear, 1);

    const DecodeRun run = decode_parts(split_at(whole, {cut}));
    ASSERT_EQ(run.status, Status::ok);
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.last_code, 259);  // no entry for C, 258 = CD, 259 = DC

    // And with empty parts after the clear code before the rest comes.
    const DecodeRun gaps = decode_parts({Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)),
                                         Bytes{}, Bytes{},
                                         Bytes(whole.begin() + static_cast<long>(cut), whole.end())});
    // An empty part must leave the pending clear code as it is.
    EXPECT_EQ(gaps.output, expected);
}

TEST(LzwDecode, LimitOneAboveTheCountGivesTheSameOutput) {
    // Gathered over all inputs and selectors, since no single run has to pass every pause point.
    std::set<std::uint16_t> states_seen;
    const Bytes inputs[] = {text_like(20000, 8), random_bytes(3000, 9), Bytes(5000, 'z'),
                            text_bytes("AAA")};
    for (const Bytes& input : inputs) {
        for (std::uint8_t selector : {9, 13}) {
            const Bytes whole = lzw_compress(input, selector);
            // Half of the four bytes for AAA would be 2, too short for the selector and the first
            // code, hence the lower bound of 3. The function gives each next limit from the count
            // so far, so the run stops after nearly every byte.
            const DecodeRun run =
                decode_parts(split_at(whole, {std::max<std::size_t>(3, whole.size() / 2)}),
                             [](std::uint32_t count) { return count + 1; });
            ASSERT_EQ(run.status, Status::ok);
            ASSERT_EQ(run.output, input);
            states_seen.insert(run.states_seen.begin(), run.states_seen.end());
        }
    }
    // Every pause point was passed on the way.
    EXPECT_EQ(states_seen, (std::set<std::uint16_t>{1, 2, 3, 4, 5}));
}

TEST(LzwDecode, PauseAgainAtOnceWithTheSameLimit) {
    MemoryMachine machine;
    platform::ScopedMachine scoped(machine);
    const Bytes input = text_like(40000, 10);
    machine.put("A:\\_X", lzw_compress(input, 9));
    BufferedFile source = buffered_file_open("A:\\_X", "", "", "", buffered_file_read, 1);
    BufferedFile target = buffered_file_open("C:\\X", "", "", "", buffered_file_write, 0);
    lzw_decoder_state state;
    std::set<std::uint16_t> checked;
    std::uint32_t limit = 1;
    while (state.state != lzw_state_next_part) {
        ASSERT_EQ(lzw_decode(*source, *target, state, limit), Status::ok);
        // In these states a byte is due but not yet written. A limit equal to the count must leave
        // both the count and the state alone, however often the call is repeated.
        if (state.state >= 2 && state.state <= 4) {
            // The limit is compared again before the due byte.
            const std::uint32_t before = target->count;
            // A copy, because the decoder writes the count back through its limit argument.
            std::uint32_t same = before;
            const std::uint16_t paused = state.state;
            ASSERT_EQ(lzw_decode(*source, *target, state, same), Status::ok);
            EXPECT_EQ(target->count, before);
            EXPECT_EQ(state.state, paused);
            checked.insert(paused);
        } else if (state.state == 1) {
            // The last byte of a string is written at once.
            const std::uint32_t before = target->count;
            std::uint32_t same = before;
            // State 1 does not compare the limit before its byte, so the count ends one above the
            // limit given, and that higher count is what comes back.
            ASSERT_EQ(lzw_decode(*source, *target, state, same), Status::ok);
            EXPECT_EQ(target->count, before + 1);
            EXPECT_EQ(same, before + 1);
            checked.insert(1);
        }
        // One above the count lets the next call move on; a limit equal to the count would hold
        // states 2 to 4 in place for ever.
        limit = target->count + 1;
    }
    // States 1 to 4 must each have been paused in and called again, or the checks above prove too
    // little.
    EXPECT_EQ(checked.size(), 4u);
    ASSERT_EQ(buffered_file_close(target, 1), Status::ok);
    // Compared after the close, and against the whole input: the repeated calls must neither lose
    // nor double a byte.
    EXPECT_EQ(machine.get("C:\\X"), input);
}

TEST(LzwDecode, FullTargetStopsWithCannotWrite) {
    MemoryMachine machine;
    platform::ScopedMachine scoped(machine);
    const Bytes input = random_bytes(200000, 11);
    machine.put("A:\\_X", lzw_compress(input, 13));
    BufferedFile source = buffered_file_open("A:\\_X", "", "", "", buffered_file_read, 1);
    BufferedFile target = buffered_file_open("C:\\X", "", "", "", buffered_file_write, 0);
    // Half of the 200000 bytes that the stream expands to, so writing has to fail on the way.
    machine.faults.write_room = 100000;
    lzw_decoder_state state;
    std::uint32_t limit = 0xFFFFFFFF;
    EXPECT_EQ(lzw_decode(*source, *target, state, limit), Status::cannot_write);
    EXPECT_EQ(limit, 0xFFFFFFFFu);  // written only on success
}

// Work memory that refuses any block above a given size by returning null, while smaller ones are
// served. This lets one allocation fail and the others go through.
class NoLargeBlocks final : public WorkMemory {
public:
    explicit NoLargeBlocks(std::size_t largest) : largest_(largest) {}
    void* allocate(std::size_t bytes) override {
        return bytes > largest_ ? nullptr : ::operator new(bytes);
    }
    void release(void* block, std::size_t) override { ::operator delete(block); }

private:
    std::size_t largest_;
};

TEST(LzwDecode, NoMemoryForTheDictionary) {
    MemoryMachine machine;
    platform::ScopedMachine scoped(machine);
    machine.put("A:\\_X", {0x0D, 0x21, 0x91, 0x00});
    NoLargeBlocks memory(1024);  // streams get a small buffer, the dictionary nothing
    // Installed before the streams are opened, so their buffers come from it too, and declared
    // before them, so it is destroyed after them.
    ScopedWorkMemory scoped_memory(memory);
    BufferedFile source = buffered_file_open("A:\\_X", "", "", "", buffered_file_read, 1);
    BufferedFile target = buffered_file_open("C:\\X", "", "", "", buffered_file_write, 0);
    ASSERT_NE(source, nullptr);
    lzw_decoder_state state;
    std::uint32_t limit = 0xFFFFFFFF;
    EXPECT_EQ(lzw_decode(*source, *target, state, limit), Status::no_memory);
    // A refused dictionary leaves the pointer null, so the state holds nothing half made.
    EXPECT_EQ(state.dictionary, nullptr);
}

// Refuses every stream buffer size above 256 and nothing else, so that the
// dictionary is still made.
class SmallStreamBuffers final : public WorkMemory {
public:
    void* allocate(std::size_t bytes) override {
        // Halving gives 49152, 24576, 12288, 6144, 3072, 1536, 768 and 384. Only these exact sizes
        // are refused, so 256 gets through, and so does a larger block of another size.
        for (std::size_t size = 49152; size >= 384; size /= 2) {
            if (bytes == size) return nullptr;
        }
        return ::operator new(bytes);
    }
    void release(void* block, std::size_t) override { ::operator delete(block); }
};

TEST(LzwDecode, SmallStreamBuffersExpandTheSame) {
    const Bytes input = text_like(150000, 12);
    const Bytes whole = lzw_compress(input, 13);
    // Runs before the small memory is installed and so shows the usual buffer size for comparison.
    const DecodeRun large = decode_parts(split_at(whole, {whole.size() / 3}));
    SmallStreamBuffers memory;
    ScopedWorkMemory scoped(memory);
    // Pauses about every 1000 bytes as well, so that stopping and going on is tried with buffers
    // that are emptied and refilled often.
    const DecodeRun small = decode_parts(split_at(whole, {whole.size() / 3}),
                                         [](std::uint32_t count) { return count + 1000; });
    ASSERT_EQ(small.status, Status::ok);
    EXPECT_EQ(small.target_buffer, 256);
    EXPECT_EQ(small.source_buffer, 256);
    EXPECT_EQ(large.target_buffer, 49152);
    EXPECT_EQ(small.output, input);
    EXPECT_EQ(large.output, input);
}

TEST(LzwTable, CreateResetRelinkDestroy) {
    LzwTable table = lzw_table_create(9);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->highest_code, 511u);
    EXPECT_EQ(table->last_code, 257);
    EXPECT_EQ(table->code_width, 9);
    // Codes 2 to 257 stand for the bytes 0 to 255. Link 0 ends a string, which is why code 0
    // cannot be used as a prefix.
    for (unsigned c = 2; c <= 257; ++c) {
        EXPECT_EQ(lzw_link(table->entries[c]), 0);
        EXPECT_EQ(lzw_byte(table->entries[c]), c - 2);
    }
    // The marks are one bit per code, at byte c >> 3 and bit c & 7: 511 is bit 7 of byte 63. Its
    // neighbour 510, bit 6 of the same byte, must be clear.
    for (unsigned c : {511u, 1023u, 2047u, 4095u, 8191u, 16383u, 32767u}) {
        EXPECT_TRUE(table->width_marks[c >> 3] & (1u << (c & 7))) << c;
    }
    EXPECT_FALSE(table->width_marks[510 >> 3] & (1u << (510 & 7)));

    table->entries[300] = lzw_entry(77, 0x41);
    // Relinking swaps only the link, keeps the byte and returns the old entry, so a caller can
    // turn links round while walking a string and put them back later.
    const std::uint32_t was = lzw_relink(*table, 300, 5);
    EXPECT_EQ(lzw_link(was), 77);
    EXPECT_EQ(lzw_link(table->entries[300]), 5);
    EXPECT_EQ(lzw_byte(table->entries[300]), 0x41);

    // A reset rewrites the single bytes only.
    table->last_code = 400;
    table->code_width = 12;
    table->entries[2] = lzw_entry(9, 9);
    lzw_table_reset(*table);
    EXPECT_EQ(table->last_code, 257);
    EXPECT_EQ(table->code_width, 9);
    EXPECT_EQ(table->entries[2], lzw_entry(0, 0));
    // The old entry stays in place after a reset. With last_code back at 257 it is out of reach
    // until 300 is assigned again, which overwrites it.
    EXPECT_EQ(table->entries[300], lzw_entry(5, 0x41));

    lzw_table_destroy(table);
    EXPECT_EQ(table, nullptr);
    lzw_table_destroy(table);  // none: nothing happens
    EXPECT_EQ(lzw_table_create(19), nullptr);
}

TEST(LzwRoundTrip, RandomTextAndZerosOfManySizes) {
    // The sizes go from a lone byte, past the 256 byte values, to inputs long enough to fill the
    // smaller dictionaries many times over.
    const std::size_t sizes[] = {1, 2, 3, 255, 256, 257, 1000, 4096, 65536, 100003, 400000};
    for (std::uint8_t selector : {9, 12, 13, 16}) {
        for (std::size_t n : sizes) {
            // Random bytes seldom repeat and give mostly short strings. Zeros are the opposite:
            // they keep using the code that is just being assigned. The seeds come from the size,
            // so a failure can be repeated.
            const Bytes inputs[] = {random_bytes(n, static_cast<std::uint32_t>(n)),
                                    text_like(n, static_cast<std::uint32_t>(n) + 1), Bytes(n, 0)};
            for (const Bytes& input : inputs) {
                const Bytes whole = lzw_compress(input, selector);
                ASSERT_FALSE(whole.empty());
                EXPECT_EQ(whole[0], selector);
                const DecodeRun run = decode_whole(whole);
                ASSERT_EQ(run.status, Status::ok) << int(selector) << " " << n;
                ASSERT_EQ(run.output, input) << int(selector) << " " << n;
                EXPECT_EQ(run.count, n);
            }
        }
    }
}

}  // namespace
}  // namespace zrk::test
