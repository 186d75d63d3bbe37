// Buffered reading of a file as it is or in DOS text mode (CR LF read as LF,
// Ctrl-Z ends the file), shared by the files of host directories and the
// files of images: only where the bytes come from differs.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/errors.hpp"

namespace zrk::platform::dos {

// Where a ReadBuffer's bytes come from: up to n of them, 0 at the end.
class ByteInput {
public:
    virtual ~ByteInput() = default;
    virtual Errno read_some(void* buffer, std::size_t n, std::size_t& got) = 0;
};

class ReadBuffer {
public:
    explicit ReadBuffer(bool text) : text_(text) {}

    // As File::read: up to n bytes, fewer only at the end of the file.
    Errno read(ByteInput& input, void* buffer, std::size_t n, std::size_t& got);
    // As File::read_line: one line with its line feed, cut at size - 1.
    Errno read_line(ByteInput& input, char* buffer, std::size_t size, bool& got);

    // Whether bytes were read ahead that the caller has not had yet.
    bool holds_bytes() const { return position_ != length_; }
    // Forgets the bytes read ahead (the file position moved elsewhere).
    void discard() { position_ = length_ = 0; }

private:
    Errno fill(ByteInput& input);
    Errno next_raw(ByteInput& input, int& c);  // c = -1 at the end
    Errno next_text(ByteInput& input, int& c);
    Errno next(ByteInput& input, int& c) { return text_ ? next_text(input, c) : next_raw(input, c); }

    bool text_;
    bool ctrl_z_seen_ = false;
    std::vector<unsigned char> buffer_;
    std::size_t position_ = 0;
    std::size_t length_ = 0;
};

}  // namespace zrk::platform::dos
