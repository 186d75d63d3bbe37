// Buffered reading, as is or in DOS text mode.
#include "platform/dos/read_buffer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zrk::platform::dos {

namespace {

// Bytes come from a ByteInput through one buffer, of which the part from position_ to length_ is
// still unread. Binary reads copy from it in blocks or pass it by, while text reads go byte by
// byte through next_text, which sits on next_raw, which calls fill when the buffer is used up. The
// end of the input is no error: it shows as a short count, as got false, or as c = -1.
constexpr std::size_t buffer_size = 64 * 1024;
// Binary reads this large pass the buffer by: no second copy of their bytes
// (the decoder's streams and the copy's chunks are 48 KB).
constexpr std::size_t direct_size = 16 * 1024;
constexpr int ctrl_z = 0x1A;

}  // namespace

Errno ReadBuffer::read(ByteInput& input, void* buffer, std::size_t n, std::size_t& got) {
    got = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    if (text_) {
        while (got < n) {
            int c = 0;
            if (Errno e = next_text(input, c)) return e;
            if (c < 0) return 0;
            out[got++] = static_cast<unsigned char>(c);
        }
        return 0;
    }
    while (got < n) {
        if (position_ == length_) {
            // Reached only with the buffer drained, so the order of bytes holds. With 1000 bytes
            // buffered and 49152 asked for, those 1000 are copied first and the other 48152 are
            // read straight into the caller's memory.
            if (n - got >= direct_size) {
                std::size_t r = 0;
                const Errno e = input.read_some(out + got, n - got, r);
                got += r;
                if (e != 0) return e;
                if (r == 0) return 0;
                continue;
            }
            if (Errno e = fill(input)) return e;
            if (length_ == 0) return 0;
        }
        const std::size_t take = std::min(n - got, length_ - position_);
        std::memcpy(out + got, buffer_.data() + position_, take);
        position_ += take;
        got += take;
    }
    return 0;
}

Errno ReadBuffer::read_line(ByteInput& input, char* buffer, std::size_t size, bool& got) {
    got = false;
    if (size == 0) return EINVAL;
    if (size == 1) {
        buffer[0] = '\0';
        got = true;
        return 0;
    }
    std::vector<char> line;  // the caller's buffer stays untouched at the end of the file
    line.reserve(128);
    // One place is kept for the NUL. With size 5 the line "abcdef\n" comes as "abcd", and the next
    // call gives "ef\n".
    while (line.size() < size - 1) {
        int c = 0;
        if (Errno e = next(input, c)) return e;
        if (c < 0) break;
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    if (line.empty()) return 0;
    std::memcpy(buffer, line.data(), line.size());
    buffer[line.size()] = '\0';
    got = true;
    return 0;
}

Errno ReadBuffer::fill(ByteInput& input) {
    if (buffer_.empty()) buffer_.resize(buffer_size);
    // Emptied before the read, so that a failure leaves no old bytes to be taken for new ones.
    position_ = length_ = 0;
    std::size_t r = 0;
    if (Errno e = input.read_some(buffer_.data(), buffer_.size(), r)) return e;
    length_ = r;
    return 0;
}

Errno ReadBuffer::next_raw(ByteInput& input, int& c) {
    if (position_ == length_) {
        if (Errno e = fill(input)) return e;
        if (length_ == 0) {
            c = -1;
            return 0;
        }
    }
    c = buffer_[position_++];
    return 0;
}

Errno ReadBuffer::next_text(ByteInput& input, int& c) {
    // Ctrl-Z ends the text for good: later calls answer -1 without touching the input, even if
    // bytes follow it.
    if (ctrl_z_seen_) {
        c = -1;
        return 0;
    }
    if (Errno e = next_raw(input, c)) return e;
    if (c == ctrl_z) {
        ctrl_z_seen_ = true;
        c = -1;
        return 0;
    }
    if (c == '\r') {
        int d = 0;
        if (Errno e = next_raw(input, d)) return e;
        if (d == '\n') {
            c = '\n';
        } else if (d >= 0) {
            // A lone CR is passed on as it is, and the byte after it is given back for the next
            // call: "a\rb" stays three characters, while "a\r\nb" becomes "a\nb".
            --position_;  // next_raw just left it at position_ - 1, perhaps after a refill
        }
    }
    return 0;
}

}  // namespace zrk::platform::dos
