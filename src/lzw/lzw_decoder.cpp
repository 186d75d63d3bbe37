// The LZW decoder (module zilz). One state record holds everything a call
// needs to go on; the body jumps to where the last call stopped and leaves
// through exits that write the state back. Strings are written without a
// stack: the prefix links are reversed on the way back to a string's first
// byte and restored on the way forward while its bytes are written.
#include "lzw/lzw_decoder.hpp"

namespace zrk {

namespace {

enum class Put { done, pause, failed };

// The write side of one call: the target's buffer held in locals, with one
// comparison per byte against the nearer of the output limit and the end of
// the buffer.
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

    // Bytes that can go in before the limit or the end of the buffer.
    std::uint32_t room() const { return stop_ - index_; }
    std::uint8_t* cursor() const { return buffer_ + index_; }
    void advance_to(const std::uint8_t* end) { index_ = static_cast<std::uint32_t>(end - buffer_); }

    // Writes the locals back into the stream; the target's count.
    std::uint32_t store() {
        target_.count = base_count_ + (index_ - base_index_);
        target_.index = static_cast<std::uint16_t>(index_);
        base_count_ = target_.count;
        base_index_ = index_;
        return target_.count;
    }

private:
    void load() {
        index_ = target_.index;
        base_index_ = index_;
        base_count_ = target_.count;
        const std::uint32_t room_to_limit =
            base_count_ >= limit_ ? 0 : limit_ - base_count_;
        const std::uint32_t room_in_buffer = target_.size - index_;
        stop_ = index_ + (room_to_limit < room_in_buffer ? room_to_limit : room_in_buffer);
    }

    Put make_room(bool check_limit) {
        store();
        if (check_limit && target_.count >= limit_) return Put::pause;
        if (target_.index == target_.size &&
            buffered_file_put_byte_room(target_) != Status::ok) {
            return Put::failed;
        }
        load();
        // Unchecked: the byte goes in even at the limit.
        if (stop_ == index_) stop_ = index_ + 1;
        return Put::done;
    }

    static Status buffered_file_put_byte_room(buffered_file& target) {
        return detail::buffered_file_flush_full(target) ? Status::ok : Status::cannot_write;
    }

    buffered_file& target_;
    std::uint32_t limit_;
    std::uint8_t* buffer_;
    std::uint32_t index_ = 0;
    std::uint32_t stop_ = 0;
    std::uint32_t base_index_ = 0;
    std::uint32_t base_count_ = 0;
};

// lzw_relink over the entries held in a local.
inline std::uint32_t relink(std::uint32_t* entries, std::uint16_t code, std::uint16_t link) {
    const std::uint32_t entry = entries[code];
    entries[code] = (entry & 0xFFFF0000u) | link;
    return entry;
}

inline bool is_single_byte(std::uint16_t code) {
    return code >= lzw_first_byte_code && code <= lzw_last_byte_code;
}

inline bool width_mark(const lzw_table& table, std::uint16_t code) {
    return (table.width_marks[code >> 3] >> (code & 7)) & 1u;
}

}  // namespace

Status lzw_decode(buffered_file& source, buffered_file& target, lzw_decoder_state& state,
                  std::uint32_t& limit) {
    Output out(target, limit);
    lzw_table* table = state.dictionary.get();
    std::uint32_t* entries = table != nullptr ? table->entries : nullptr;
    std::uint16_t last = table != nullptr ? table->last_code : 0;
    unsigned width = table != nullptr ? table->code_width : lzw_start_width;
    std::uint16_t highest = table != nullptr ? static_cast<std::uint16_t>(table->highest_code) : 0;

    std::uint16_t code = state.current_code;
    std::uint16_t previous = state.previous_code;
    std::uint16_t pending = state.pending_code;
    std::uint16_t next_link = state.next_link;
    std::uint8_t first_byte = state.first_byte;
    std::uint8_t current_byte = state.current_byte;
    std::uint16_t selector = 0;
    std::uint16_t resume_state = lzw_state_start;
    std::uint16_t after_clear = 0;
    std::uint32_t length = 0;  // bytes of the string being expanded
    Status failure = Status::ok;
    Put put = Put::done;

    // A run that has gone past its start always holds its dictionary.
    if (state.state != lzw_state_start && table == nullptr) return Status::cannot_read;
    // The run is at work (state 0) until an exit records where it stopped.
    const std::uint16_t resume_from = state.state;
    state.state = lzw_state_start;
    switch (resume_from) {
    case lzw_state_start: break;
    case lzw_state_last_byte: goto resume_last_byte;
    case lzw_state_after_clear: goto resume_after_clear;
    case lzw_state_inner_byte: goto resume_inner_byte;
    case lzw_state_first_byte: goto resume_first_byte;
    case lzw_state_next_part: goto resume_next_part;
    default: return Status::cannot_read;
    }

    // --- Start: the selector, the dictionary, the first code ---
    if (buffered_file_read_bits(source, 8, selector) != Status::ok) return Status::cannot_read;
    // A state is made for one file; one that still holds a dictionary gets a fresh one.
    lzw_table_destroy(state.dictionary);
    state.dictionary = lzw_table_create(static_cast<std::uint8_t>(selector));
    if (state.dictionary == nullptr) {
        return lzw_highest_code(static_cast<std::uint8_t>(selector)) == 0 ? Status::cannot_read
                                                                           : Status::no_memory;
    }
    table = state.dictionary.get();
    entries = table->entries;
    last = table->last_code;
    width = table->code_width;
    highest = static_cast<std::uint16_t>(table->highest_code);

    if (buffered_file_read_bits(source, width, previous) != Status::ok) return Status::cannot_read;
    if (!is_single_byte(previous)) return Status::cannot_read;
    if (out.put_unchecked(lzw_byte(entries[previous])) != Put::done) {
        out.store();
        return Status::cannot_write;
    }
    if (buffered_file_read_bits(source, width, code) != Status::ok) goto part_ended;
    goto have_code;

resume_next_part:
    // The fresh stream of the next part goes on with the bits the last one left.
    buffered_file_set_reader_state(
        source, ReaderState{state.saved_high, state.saved_low, state.saved_accumulator});
    previous = state.previous_code;
    if (state.after_clear != 0) goto read_after_clear;
    if (buffered_file_read_bits(source, width, code) != Status::ok) goto part_ended;
    goto have_code;

have_code:
    for (;;) {
        if (code == lzw_clear_code) {
            lzw_table_reset(*table);
            last = table->last_code;
            width = table->code_width;
        read_after_clear:
            if (buffered_file_read_bits(source, width, previous) != Status::ok) {
                after_clear = 1;
                goto part_ended;
            }
            if (!is_single_byte(previous)) goto corrupt;
            current_byte = lzw_byte(entries[previous]);
            put = out.put(current_byte);
            if (put != Put::done) {
                resume_state = lzw_state_after_clear;
                goto write_stopped;
            }
        after_clear_written:
            if (buffered_file_read_bits(source, width, code) != Status::ok) goto part_ended;
            continue;
        }

        // Only codes the dictionary holds, or the one it is about to assign.
        if (code == 0 || code > last + 1 || (code == last + 1 && last + 1 >= highest)) {
            goto corrupt;
        }
        if (code > last) {
            pending = code;
            code = previous;
        } else {
            pending = 0;
        }

        // A single byte has no links to walk: write it straight away when it fits.
        if (code <= lzw_last_byte_code && out.room() >= (pending != 0 ? 2u : 1u)) {
            std::uint8_t* at = out.cursor();
            first_byte = lzw_byte(entries[code]);
            *at++ = first_byte;
            if (pending != 0) {
                *at++ = first_byte;
                code = pending;
            }
            out.advance_to(at);
            goto assign;
        }

        // Walk back to the first byte, turning each link to point forward.
        length = 1;
        {
            std::uint16_t back = lzw_link(relink(entries, code, 0));
            while (back != 0) {
                const std::uint16_t further = lzw_link(relink(entries, back, code));
                code = back;
                back = further;
                ++length;
            }
        }
        {
            const std::uint32_t entry = entries[code];
            first_byte = lzw_byte(entry);
            current_byte = first_byte;
            next_link = lzw_link(entry);
            entries[code] = entry & 0xFFFF0000u;
        }

        // When the whole string (and the repeated first byte) fits before the
        // limit and the end of the buffer, no write can pause or flush: write
        // it without the checks. Same bytes, same links, same state.
        if (out.room() >= length + (pending != 0 ? 1u : 0u)) {
            std::uint8_t* at = out.cursor();
            while (next_link != 0) {
                *at++ = current_byte;
                const std::uint16_t before = code;
                code = next_link;
                const std::uint32_t entry = entries[code];
                current_byte = lzw_byte(entry);
                next_link = lzw_link(entry);
                entries[code] = (entry & 0xFFFF0000u) | before;
            }
            *at++ = current_byte;
            if (pending != 0) {
                *at++ = first_byte;
                code = pending;
            }
            out.advance_to(at);
            goto assign;
        }

        // Walk forward, writing each byte and putting each link back.
        while (next_link != 0) {
            put = out.put(current_byte);
            if (put != Put::done) {
                resume_state = lzw_state_inner_byte;
                goto write_stopped;
            }
        after_inner_byte: {
            const std::uint16_t before = code;
            code = next_link;
            const std::uint32_t entry = entries[code];
            current_byte = lzw_byte(entry);
            next_link = lzw_link(entry);
            entries[code] = (entry & 0xFFFF0000u) | before;
        }
        }

        put = out.put(current_byte);
        if (put != Put::done) {
            resume_state = lzw_state_last_byte;
            goto write_stopped;
        }
    after_last_byte:
        if (pending != 0) {
            put = out.put(first_byte);
            if (put != Put::done) {
                resume_state = lzw_state_first_byte;
                goto write_stopped;
            }
        after_first_byte:
            code = pending;
        }

    assign:
        if (static_cast<std::uint16_t>(last + 1) < highest) {
            last += 1;
            entries[last] = lzw_entry(previous, first_byte);
            if (width_mark(*table, last)) width += 1;
        }

        previous = code;
        if (buffered_file_read_bits(source, width, code) != Status::ok) goto part_ended;
    }

    // --- Going on where the last call paused ---
resume_last_byte:
    // The byte due is written at once, without a new look at the limit.
    if (out.put_unchecked(current_byte) != Put::done) {
        put = Put::failed;
        resume_state = lzw_state_last_byte;
        goto write_stopped;
    }
    goto after_last_byte;

resume_after_clear:
    put = out.put(current_byte);
    if (put != Put::done) {
        resume_state = lzw_state_after_clear;
        goto write_stopped;
    }
    goto after_clear_written;

resume_inner_byte:
    put = out.put(current_byte);
    if (put != Put::done) {
        resume_state = lzw_state_inner_byte;
        goto write_stopped;
    }
    goto after_inner_byte;

resume_first_byte:
    put = out.put(first_byte);
    if (put != Put::done) {
        resume_state = lzw_state_first_byte;
        goto write_stopped;
    }
    goto after_first_byte;

    // --- The exits: each writes the state back ---
write_stopped:
    if (put == Put::failed) {
        failure = Status::cannot_write;
        goto failed;
    }
    state.state = resume_state;
    state.previous_code = previous;
    state.current_code = code;
    state.next_link = next_link;
    state.pending_code = pending;
    state.first_byte = first_byte;
    state.current_byte = current_byte;
    state.after_clear = 0;
    table->last_code = last;
    table->code_width = static_cast<std::uint16_t>(width);
    limit = out.store();
    return Status::ok;

part_ended: {
    // Only the end of the file ends a part; a read error leaves the file
    // short, and a short file reported as expanded would be lost data.
    if (source.read_failed) {
        failure = Status::cannot_read;
        goto failed;
    }
    const ReaderState reader = buffered_file_reader_state(source);
    state.saved_high = reader.high;
    state.saved_low = reader.low;
    state.saved_accumulator = reader.accumulator;
    state.previous_code = previous;
    state.pending_code = 0;
    state.after_clear = after_clear;
    state.state = lzw_state_next_part;
    table->last_code = last;
    table->code_width = static_cast<std::uint16_t>(width);
    limit = out.store();
    return Status::ok;
}

corrupt:
    failure = Status::cannot_read;
failed:
    table->last_code = last;
    table->code_width = static_cast<std::uint16_t>(width);
    out.store();
    return failure;
}

}  // namespace zrk
