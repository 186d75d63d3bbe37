// Buffered file streams of the decompression layer (module zibf): a read
// stream that delivers codes of 1 to 16 bits, most significant bit first,
// from a bit reservoir, and a write stream that collects bytes in a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.hpp"
#include "system/status.hpp"

namespace zrk {

class WorkMemory;

// Largest and smallest buffer a stream asks for; the size halves in between.
constexpr std::uint16_t buffered_file_largest_buffer = 0xC000;  // 49152
constexpr std::uint16_t buffered_file_smallest_buffer = 256;

constexpr std::uint16_t buffered_file_read = 1;
constexpr std::uint16_t buffered_file_write = 0;

struct buffered_file {
    std::unique_ptr<platform::File> file;
    std::uint8_t* buffer = nullptr;  // size bytes, owned
    std::uint32_t count = 0;         // bytes taken (read) or put (write) since the open
    std::uint32_t accumulator = 0;   // undelivered bits stand at the top
    std::uint16_t direction = 0;     // 1 read, 0 write
    std::uint16_t packed = 0;        // carries a code stream; informational
    std::int16_t high = 31;          // highest undelivered bit; 31 between operations
    std::int16_t low = 31;           // 31 minus the bits held
    std::uint16_t last = 0;          // last valid byte of the buffer after the latest refill
    std::uint16_t size = 0;          // buffer size in bytes
    std::uint16_t index = 0;         // next byte to take (read) or to fill (write)

    // Once a load has failed the stream stays at its end until it is closed.
    bool at_end = false;
    // The end came from a read error, not from the end of the file: the data
    // are cut short, which the decoder must not take for the end of a part.
    bool read_failed = false;
    // The memory the record and its buffer came from, to give them back.
    WorkMemory* memory = nullptr;

    buffered_file() = default;
    buffered_file(const buffered_file&) = delete;
    buffered_file& operator=(const buffered_file&) = delete;
    ~buffered_file();
};

// Owns an open stream; letting it go closes the stream and ignores the result.
struct buffered_file_closer {
    void operator()(buffered_file* stream) const;
};
using BufferedFile = std::unique_ptr<buffered_file, buffered_file_closer>;

// The reader state of a read stream: saved when a part of a compressed file
// ends, put into the stream of the next part.
struct ReaderState {
    std::int16_t high = 31;
    std::int16_t low = 31;
    std::uint32_t accumulator = 0;
};

// Opens make_path(rooted, relative, name, extension) through the machine,
// "rb" for direction 1 and "wb" for direction 0. None when the file cannot
// be opened or there is no memory; `error`, when given, then holds the errno
// (ENOMEM for memory).
BufferedFile buffered_file_open(const std::string& rooted, const std::string& relative,
                                const std::string& name, const std::string& extension,
                                std::uint16_t direction, std::uint16_t packed,
                                platform::Errno* error = nullptr);

// Closes the stream (none: nothing happens, ok). A write stream first writes
// what its buffer still holds; cannot_write when the file takes fewer bytes
// or cannot be closed. Everything is released on every way out.
Status buffered_file_close(BufferedFile& stream, std::uint16_t final);

// Out-of-line parts of the two hot operations below.
namespace detail {
bool buffered_file_refill(buffered_file& stream);
bool buffered_file_flush_full(buffered_file& stream);
}  // namespace detail

// Puts one more byte of a read stream into the accumulator; false at the end.
inline bool buffered_file_load_byte(buffered_file& stream) {
    if (stream.index > stream.last || stream.count == 0) {
        if (!detail::buffered_file_refill(stream)) return false;
    }
    const std::uint32_t byte = stream.buffer[stream.index];
    stream.index += 1;
    stream.count += 1;
    const int low = stream.low;
    // Bits low down to low - 7 take the byte, its bit 7 at bit low.
    const std::uint32_t mask = 0xFFu << (low - 7);
    stream.accumulator = (stream.accumulator & ~mask) | (byte << (low - 7));
    stream.low = static_cast<std::int16_t>(low - 8);
    return true;
}

// Reads an n-bit unsigned value, n from 1 to 16. At the end of the data the
// read fails with cannot_read; the bits loaded so far stay in the accumulator.
inline Status buffered_file_read_bits(buffered_file& stream, unsigned n, std::uint16_t& value) {
    if (static_cast<int>(n) > stream.high - stream.low) {
        if (!buffered_file_load_byte(stream)) return Status::cannot_read;
        if (static_cast<int>(n) > stream.high - stream.low) {
            if (!buffered_file_load_byte(stream)) return Status::cannot_read;
        }
    }
    value = static_cast<std::uint16_t>(stream.accumulator >> (32 - n));
    stream.accumulator <<= n;
    stream.low = static_cast<std::int16_t>(stream.low + n);
    stream.high = 31;
    return Status::ok;
}

// Puts one byte into a write stream; a full buffer is written first. Fails
// with cannot_write, changing nothing, when the file takes fewer bytes.
inline Status buffered_file_put_byte(buffered_file& stream, std::uint8_t byte) {
    if (stream.index == stream.size) {
        if (!detail::buffered_file_flush_full(stream)) return Status::cannot_write;
    }
    stream.buffer[stream.index] = byte;
    stream.index += 1;
    stream.count += 1;
    return Status::ok;
}

inline ReaderState buffered_file_reader_state(const buffered_file& stream) {
    return ReaderState{stream.high, stream.low, stream.accumulator};
}

inline void buffered_file_set_reader_state(buffered_file& stream, const ReaderState& state) {
    stream.high = state.high;
    stream.low = state.low;
    stream.accumulator = state.accumulator;
}

}  // namespace zrk
