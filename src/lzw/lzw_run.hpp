// Inside the decoder: the record of one lzw_decode call, the modes it passes
// through, the byte writer of the careful path, and the fast path's entry.
#pragma once

#include <cstdint>

#include "lzw/buffered_file.hpp"
#include "lzw/lzw_decoder.hpp"

namespace zrk::lzw_detail {

// Where the call stands. Each careful step names the next; the exits store
// the state back and end in `done`.
enum class Mode : std::uint8_t {
    begin,              // look at the state the last call left
    start,              // the selector, the dictionary, the first code
    next_part,          // a fresh source part goes on with the saved bits
    read_code,          // the fast path, else one code read carefully
    have_code,          // a code read: clear code, corrupt, or a string to walk back
    read_after_clear,   // the code after a clear code
    write_after_clear,  // its byte (pause point 2)
    write_string,       // the bytes before the last, restoring links (pause point 3)
    last_byte,          // the string's last byte (pause point 1)
    last_byte_at_once,  // the same, resumed: no new look at the limit
    first_byte_again,   // the repeated first byte of a pending code (pause point 4)
    assign,             // the new entry, then the next code
    paused,             // exits
    part_ended,
    failed,
    done,
};

enum class Put { done, pause, failed };

// The write side of the careful path: the target's buffer held in locals,
// with one comparison per byte against the nearer of the output limit and
// the end of the buffer.
class Output {
public:
    Output(buffered_file& target, std::uint32_t limit)
        : target_(target), limit_(limit), buffer_(target.buffer) {
        load();
    }

    // A write that first compares the target's count with the limit.
    Put put(std::uint8_t byte) {
        if (index_ == stop_) {
            const Put slow = make_room(true);
            if (slow != Put::done) return slow;
        }
        buffer_[index_++] = byte;
        return Put::done;
    }

    // A write without the limit check (the first byte of a run, and the byte
    // due when a run goes on in state 1).
    Put put_unchecked(std::uint8_t byte) {
        if (index_ == stop_) {
            const Put slow = make_room(false);
            if (slow != Put::done) return slow;
        }
        buffer_[index_++] = byte;
        // Past the limit now: later writes must see it at once.
        if (stop_ < index_) stop_ = index_;
        return Put::done;
    }

    // Writes the locals back into the stream; the target's count.
    std::uint32_t store() {
        target_.count = base_count_ + (index_ - base_index_);
        target_.index = static_cast<std::uint16_t>(index_);
        base_count_ = target_.count;
        base_index_ = index_;
        return target_.count;
    }

    // Takes the stream's fields again after someone else wrote to it.
    void load() {
        index_ = target_.index;
        base_index_ = index_;
        base_count_ = target_.count;
        const std::uint32_t room_to_limit = base_count_ >= limit_ ? 0 : limit_ - base_count_;
        const std::uint32_t room_in_buffer = target_.size - index_;
        stop_ = index_ + (room_to_limit < room_in_buffer ? room_to_limit : room_in_buffer);
    }

    std::uint32_t limit() const { return limit_; }
    // Full buffers join the dictionary's window before they are written.
    void keep_history_in(lzw_table* table) { table_ = table; }

private:
    Put make_room(bool check_limit) {
        store();
        if (check_limit && target_.count >= limit_) return Put::pause;
        if (target_.index == target_.size) {
            if (table_ != nullptr) {
                lzw_keep_in_window(*table_, target_.buffer, target_.size, target_.count - target_.size);
            }
            if (!detail::buffered_file_flush_full(target_)) return Put::failed;
        }
        load();
        // Unchecked: the byte goes in even at the limit.
        if (stop_ == index_) stop_ = index_ + 1;
        return Put::done;
    }

    buffered_file& target_;
    std::uint32_t limit_;
    std::uint8_t* buffer_;
    lzw_table* table_ = nullptr;
    std::uint32_t index_ = 0;
    std::uint32_t stop_ = 0;
    std::uint32_t base_index_ = 0;
    std::uint32_t base_count_ = 0;
};

// Everything one call works with: the streams, the state it goes on from
// and stores back, and the dictionary's hot fields in locals.
struct Run {
    Run(buffered_file& source_stream, buffered_file& target_stream, lzw_decoder_state& decoder,
        std::uint32_t limit);

    buffered_file& source;
    buffered_file& target;
    lzw_decoder_state& state;
    Output out;
    lzw_table* table = nullptr;
    std::uint32_t* entries = nullptr;
    std::uint16_t last = 0;
    std::uint16_t width = lzw_start_width;
    std::uint16_t highest = 0;

    std::uint16_t code = 0;
    std::uint16_t previous = 0;
    std::uint16_t pending = 0;
    std::uint16_t next_link = 0;
    std::uint8_t first_byte = 0;
    std::uint8_t current_byte = 0;
    std::uint16_t after_clear = 0;
    std::uint16_t pause_state = lzw_state_start;
    Status status = Status::ok;
    Mode mode = Mode::begin;
};

// Expands codes for as long as each one is an entry (or the pending code)
// whose string fits before the limit and the end of the buffer, and the
// source buffer holds a whole code more. True: run.code holds a code read
// that the careful path must handle; false: none was read. The streams and
// the run are left exactly as the careful path would have left them.
bool lzw_fast_codes(Run& run);

// Whether the fast path may run now (string records, whole bytes ahead).
bool lzw_fast_ready(const Run& run);

}  // namespace zrk::lzw_detail
