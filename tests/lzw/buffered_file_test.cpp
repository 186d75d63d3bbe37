// Buffered streams: bit order, the end of a read stream, buffer sizes when
// memory is short, full buffers, short writes and closes.
#include <gtest/gtest.h>

#include <new>

#include "lzw/buffered_file.hpp"
#include "lzw/lzw_test_util.hpp"
#include "lzw/work_memory.hpp"

namespace zrk::test {
namespace {

// Refuses blocks above a size, or every block after a number of them, and
// checks that everything given out comes back.
class LimitedMemory final : public WorkMemory {
public:
    // The largest possible size means no limit. A test lowers it to force small buffers.
    std::size_t largest = static_cast<std::size_t>(-1);
    int blocks_left = 1 << 30;
    // Blocks given out and not yet released. It has to be 0 again once the streams are gone.
    int outstanding = 0;
    std::vector<std::size_t> asked;

    void* allocate(std::size_t bytes) override {
        // Noted before the refusal, so the list holds refused sizes as well and shows the order in
        // which they were tried.
        asked.push_back(bytes);
        if (bytes > largest || blocks_left <= 0) return nullptr;
        --blocks_left;
        ++outstanding;
        return ::operator new(bytes);
    }
    void release(void* block, std::size_t) override {
        --outstanding;
        ::operator delete(block);
    }
};

// The machine is declared first, so it exists before scoped refers to it and is destroyed after
// it.
struct Fixture {
    MemoryMachine machine;
    platform::ScopedMachine scoped{machine};
};

BufferedFile open_read(const std::string& path) {
    return buffered_file_open(path, "", "", "", buffered_file_read, 1);
}
BufferedFile open_write(const std::string& path) {
    return buffered_file_open(path, "", "", "", buffered_file_write, 0);
}

TEST(BufferedFile, OpenComposesThePathFromItsPieces) {
    Fixture f;
    f.machine.put("A:\\DISK1\\_SETUP.EXE", {1});
    f.machine.put("A:_NSTALLR.EXE", {1});
    // The directory comes without a closing backslash and the extension without its dot, and both
    // are put in.
    EXPECT_NE(buffered_file_open("A:\\DISK1", "", "_SETUP", "EXE", 1, 1), nullptr);
    // A drive gets no backslash after it, so the path stays relative to that drive.
    EXPECT_NE(buffered_file_open("", "A:", "_NSTALLR", "EXE", 1, 1), nullptr);
    EXPECT_NE(buffered_file_open("A:\\DISK1\\_SETUP.EXE", "", "", "", 1, 1), nullptr);
    EXPECT_EQ(f.machine.opened,
              (std::vector<std::string>{"A:\\DISK1\\_SETUP.EXE", "A:_NSTALLR.EXE",
                                        "A:\\DISK1\\_SETUP.EXE"}));
}

TEST(BufferedFile, OpenKeepsDirectionAndPackedAndStartsEmpty) {
    Fixture f;
    f.machine.put("A:\\X", {1, 2});
    BufferedFile s = open_read("A:\\X");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->direction, 1);
    EXPECT_EQ(s->packed, 1);
    EXPECT_EQ(s->count, 0u);
    // high - low is the number of bits loaded, so equal values mean that none are.
    EXPECT_EQ(s->high, 31);
    EXPECT_EQ(s->low, 31);
    EXPECT_EQ(s->last, 0);
    EXPECT_EQ(s->index, 0);
    EXPECT_EQ(s->size, buffered_file_largest_buffer);
}

TEST(BufferedFile, MissingFileGivesNoneAndReleasesEverything) {
    Fixture f;
    LimitedMemory memory;
    ScopedWorkMemory scoped(memory);
    platform::Errno error = 0;
    EXPECT_EQ(buffered_file_open("A:\\NONE", "", "", "", 1, 1, &error), nullptr);
    EXPECT_EQ(error, ENOENT);
    // The open had already asked for memory when the file turned out to be missing, and has to
    // give it back.
    EXPECT_EQ(memory.outstanding, 0);
}

TEST(BufferedFile, WriteStreamCutsAnExistingFile) {
    Fixture f;
    f.machine.put("C:\\X", {1, 2, 3, 4});
    BufferedFile s = open_write("C:\\X");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(buffered_file_put_byte(*s, 9), Status::ok);
    // Close takes the pointer by reference and empties it, which the next check shows.
    ASSERT_EQ(buffered_file_close(s, 1), Status::ok);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(f.machine.get("C:\\X"), Bytes{9});
}

TEST(BufferedFile, BufferSizeHalvesDownTo256WhenMemoryIsShort) {
    // 49152, 24576, ... 384 by halving, then the floor of 256.
    struct Case {
        std::size_t largest;
        std::uint16_t size;
    } cases[] = {{49152, 49152}, {49151, 24576}, {30000, 24576}, {1000, 768},
                 {512, 384}, {383, 256}, {256, 256}, {255, 0}};
    for (const Case& c : cases) {
        Fixture f;
        f.machine.put("A:\\X", {1});
        LimitedMemory memory;
        // The stream's own record comes from the same memory and must fit for the buffer sizes to
        // be tried at all. The record has to stay below 256 bytes, or the last row would leave
        // room for a 256-byte buffer.
        memory.largest = std::max<std::size_t>(c.largest, sizeof(buffered_file));
        ScopedWorkMemory scoped(memory);
        platform::Errno error = 0;
        BufferedFile s = buffered_file_open("A:\\X", "", "", "", 1, 1, &error);
        if (c.size == 0) {
            // Not even the 256-byte floor.
            EXPECT_EQ(s, nullptr) << c.largest;
            EXPECT_EQ(error, ENOMEM);
            // The first request is for the record, so the buffer sizes start at the second.
            const std::vector<std::size_t> sizes(memory.asked.begin() + 1, memory.asked.end());
            // Half of 384 would be 192, which is below the floor, so 256 is asked for instead and
            // nothing after it.
            EXPECT_EQ(sizes, (std::vector<std::size_t>{49152, 24576, 12288, 6144, 3072, 1536,
                                                       768, 384, 256}));
        } else {
            ASSERT_NE(s, nullptr) << c.largest;
            EXPECT_EQ(s->size, c.size);
        }
        // Released by hand so that the count can be checked inside the loop, while the memory
        // still stands.
        s.reset();
        EXPECT_EQ(memory.outstanding, 0);
    }
}

TEST(BufferedFile, NoMemoryForTheRecord) {
    Fixture f;
    f.machine.put("A:\\X", {1});
    LimitedMemory memory;
    // Refuses the very first block, which is the record, before a buffer or the file is asked for.
    memory.blocks_left = 0;
    ScopedWorkMemory scoped(memory);
    platform::Errno error = 0;
    EXPECT_EQ(buffered_file_open("A:\\X", "", "", "", 1, 1, &error), nullptr);
    EXPECT_EQ(error, ENOMEM);
    EXPECT_TRUE(f.machine.opened.empty());  // the file was never opened
}

TEST(BufferedFile, ReadsCodesMostSignificantBitFirst) {
    Fixture f;
    // selector 13, then 9-bit codes 67 and 68, then 6 zero bits
    f.machine.put("A:\\X", {0x0D, 0x21, 0x91, 0x00});
    BufferedFile s = open_read("A:\\X");
    std::uint16_t v = 0;
    ASSERT_EQ(buffered_file_read_bits(*s, 8, v), Status::ok);
    EXPECT_EQ(v, 13);
    ASSERT_EQ(buffered_file_read_bits(*s, 9, v), Status::ok);
    EXPECT_EQ(v, 67);
    ASSERT_EQ(buffered_file_read_bits(*s, 9, v), Status::ok);
    EXPECT_EQ(v, 68);
    EXPECT_EQ(s->high, 31);
    // 8 + 9 + 9 = 26 of the 32 bits are used, which leaves 6. The next read wants 9 and fails.
    EXPECT_EQ(s->low, 31 - 6);
    EXPECT_EQ(buffered_file_read_bits(*s, 9, v), Status::cannot_read);
    EXPECT_EQ(s->count, 4u);
}

TEST(BufferedFile, ReadsEveryWidthAcrossByteBoundaries) {
    Fixture f;
    std::vector<std::pair<std::uint32_t, unsigned>> codes;
    BitWriter w(0xAB);
    std::mt19937 rng(1);
    for (int i = 0; i < 5000; ++i) {
        // Widths run from 1 to 16, the most that the 16-bit result can hold. The fixed seed gives
        // the same codes on each run.
        const unsigned width = 1 + rng() % 16;
        const std::uint32_t value = rng() & ((1u << width) - 1);
        codes.emplace_back(value, width);
        w.code(value, width);
    }
    f.machine.put("A:\\X", w.bytes());
    LimitedMemory memory;
    // 384 bytes are refused and 256 granted.
    memory.largest = 300;  // 256-byte buffer: many refills
    ScopedWorkMemory scoped(memory);
    BufferedFile s = open_read("A:\\X");
    ASSERT_EQ(s->size, 256);
    std::uint16_t v = 0;
    ASSERT_EQ(buffered_file_read_bits(*s, 8, v), Status::ok);
    EXPECT_EQ(v, 0xAB);
    for (const auto& [value, width] : codes) {
        ASSERT_EQ(buffered_file_read_bits(*s, width, v), Status::ok);
        ASSERT_EQ(v, value);
    }
}

TEST(BufferedFile, SmallBufferReadsAndWritesTheSameAsLarge) {
    const Bytes data = random_bytes(200000, 2);
    Bytes seen[2];
    for (int small = 0; small < 2; ++small) {
        Fixture f;
        f.machine.put("A:\\X", data);
        LimitedMemory memory;
        if (small != 0) memory.largest = 300;
        ScopedWorkMemory scoped(memory);
        BufferedFile in = open_read("A:\\X");
        BufferedFile out = open_write("C:\\Y");
        // The limit covers both streams, so reading and writing are both done in small pieces in
        // the second round.
        ASSERT_EQ(in->size, small ? 256 : 49152);
        std::uint16_t v = 0;
        // The loop ends at the first failed read, be it the end or an error. The count of bytes
        // written tells whether all the data came through.
        while (buffered_file_read_bits(*in, 8, v) == Status::ok) {
            ASSERT_EQ(buffered_file_put_byte(*out, static_cast<std::uint8_t>(v)), Status::ok);
        }
        EXPECT_EQ(out->count, data.size());
        // 200000 is 781 buffers of 256 and 64 bytes more, so the tail is still in memory until the
        // close writes it.
        ASSERT_EQ(buffered_file_close(out, 1), Status::ok);
        seen[small] = f.machine.get("C:\\Y");
    }
    EXPECT_EQ(seen[0], data);
    EXPECT_EQ(seen[1], data);
}

TEST(BufferedFile, EndOfAReadStreamIsFinal) {
    Fixture f;
    LimitedMemory memory;
    memory.largest = 300;
    ScopedWorkMemory scoped(memory);
    // The last byte also ends the buffer, so the end shows in a refill that brings nothing.
    f.machine.put("A:\\X", Bytes(256, 0x5A));  // exactly one buffer
    BufferedFile s = open_read("A:\\X");
    std::uint16_t v = 0;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(buffered_file_read_bits(*s, 8, v), Status::ok);
    EXPECT_EQ(buffered_file_read_bits(*s, 8, v), Status::cannot_read);
    // Data that turns up later is not read, and the old buffer is not delivered again.
    f.machine.files["A:\\X"]->push_back(0x11);
    EXPECT_EQ(buffered_file_read_bits(*s, 8, v), Status::cannot_read);
    EXPECT_EQ(buffered_file_read_bits(*s, 1, v), Status::cannot_read);
    EXPECT_EQ(s->count, 256u);
}

TEST(BufferedFile, FailedReadKeepsTheLoadedBits) {
    Fixture f;
    f.machine.put("A:\\X", {0xF0});
    BufferedFile s = open_read("A:\\X");
    std::uint16_t v = 0;
    EXPECT_EQ(buffered_file_read_bits(*s, 12, v), Status::cannot_read);
    // The one byte there was has been loaded, and the failed read has not used it up.
    EXPECT_EQ(s->high - s->low, 8);
    // Loaded bits stand at the top of the accumulator, so the first bit of the file is its
    // highest.
    EXPECT_EQ(s->accumulator >> 24, 0xF0u);
}

TEST(BufferedFile, ReadErrorFailsTheRead) {
    Fixture f;
    f.machine.put("A:\\X", {1, 2, 3});
    BufferedFile s = open_read("A:\\X");
    // Set after the open, which still succeeds, so the error strikes the first read.
    f.machine.faults.read_error = true;
    std::uint16_t v = 0;
    EXPECT_EQ(buffered_file_read_bits(*s, 8, v), Status::cannot_read);
}

TEST(BufferedFile, CodeSplitOverTwoPartsIsWholeWithTheReaderState) {
    Fixture f;
    // A 13-bit value 0x1ABC: its first 5 bits end part one, 8 bits begin part two.
    BitWriter w(0x0D);
    // The 3 bits and the 13 make the bytes 01111010 and 10111100. The value's first five bits,
    // 11010, end the second byte, and its other eight fill the third.
    w.code(0x3, 3).code(0x1ABC, 13);
    const Bytes whole = w.bytes();
    f.machine.put("A:\\P1", {whole[0], whole[1]});
    f.machine.put("A:\\P2", {whole.begin() + 2, whole.end()});
    BufferedFile one = open_read("A:\\P1");
    std::uint16_t v = 0;
    ASSERT_EQ(buffered_file_read_bits(*one, 8, v), Status::ok);
    ASSERT_EQ(buffered_file_read_bits(*one, 3, v), Status::ok);
    // Fails with five bits loaded. They stay in the stream, and this is what makes the saved state
    // useful.
    ASSERT_EQ(buffered_file_read_bits(*one, 13, v), Status::cannot_read);
    const ReaderState saved = buffered_file_reader_state(*one);
    BufferedFile two = open_read("A:\\P2");
    // The state goes in before the first read of the second part, so its five bits come ahead of
    // that part's first byte.
    buffered_file_set_reader_state(*two, saved);
    ASSERT_EQ(buffered_file_read_bits(*two, 13, v), Status::ok);
    EXPECT_EQ(v, 0x1ABC);
}

TEST(BufferedFile, FullBufferIsWrittenByTheNextPut) {
    Fixture f;
    LimitedMemory memory;
    memory.largest = 300;
    ScopedWorkMemory scoped(memory);
    BufferedFile s = open_write("C:\\Y");
    for (int i = 0; i < 256; ++i) ASSERT_EQ(buffered_file_put_byte(*s, 7), Status::ok);
    // An index equal to the size means a full buffer. It is not written yet, because put makes
    // room before it stores a byte, not after.
    EXPECT_EQ(s->index, 256);
    EXPECT_TRUE(f.machine.get("C:\\Y").empty());
    ASSERT_EQ(buffered_file_put_byte(*s, 8), Status::ok);
    EXPECT_EQ(f.machine.get("C:\\Y").size(), 256u);
    // The full buffer went out first and the new byte took place 0.
    EXPECT_EQ(s->index, 1);
    EXPECT_EQ(s->count, 257u);
}

TEST(BufferedFile, ShortWriteFailsThePutAndChangesNothing) {
    Fixture f;
    LimitedMemory memory;
    memory.largest = 300;
    ScopedWorkMemory scoped(memory);
    BufferedFile s = open_write("C:\\Y");
    for (int i = 0; i < 256; ++i) ASSERT_EQ(buffered_file_put_byte(*s, 7), Status::ok);
    // Less than the 256 bytes waiting, so the write forced by the next put comes up short.
    f.machine.faults.write_room = 100;
    EXPECT_EQ(buffered_file_put_byte(*s, 8), Status::cannot_write);
    // The byte that failed is neither stored nor counted, so the buffer is as full as before.
    EXPECT_EQ(s->index, 256);
    EXPECT_EQ(s->count, 256u);
}

TEST(BufferedFile, CloseWritesTheRestOrReportsCannotWrite) {
    struct Case {
        const char* what;
        int bytes;
        std::size_t room;
        bool close_error;
        Status expected;
        std::size_t written;
    } cases[] = {
        {"empty buffer", 0, 0, false, Status::ok, 0},
        {"rest written", 10, 100, false, Status::ok, 10},
        {"disk full", 10, 5, false, Status::cannot_write, 5},
        {"close fails", 10, 100, true, Status::cannot_write, 10},
    };
    for (const Case& c : cases) {
        Fixture f;
        LimitedMemory memory;
        ScopedWorkMemory scoped(memory);
        BufferedFile s = open_write("C:\\Y");
        for (int i = 0; i < c.bytes; ++i) ASSERT_EQ(buffered_file_put_byte(*s, 1), Status::ok);
        // Set after the puts. At most ten bytes wait in a large buffer, so the close is the first
        // to meet the limit.
        f.machine.faults.write_room = c.room;
        f.machine.faults.close_error = c.close_error;
        // A short write fails the close though 5 of the 10 bytes are in the file, and so does an
        // error from closing when all 10 are.
        EXPECT_EQ(buffered_file_close(s, 1), c.expected) << c.what;
        // The stream is gone after a failed close too, so there is nothing left to close again.
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(f.machine.get("C:\\Y").size(), c.written) << c.what;
        EXPECT_EQ(memory.outstanding, 0) << c.what;
    }
    BufferedFile none;
    // Closing a stream that was never opened counts as success, so a caller need not test for it.
    EXPECT_EQ(buffered_file_close(none, 0), Status::ok);
}

}  // namespace
}  // namespace zrk::test
