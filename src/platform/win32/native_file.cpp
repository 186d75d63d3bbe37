// Buffered Windows files with DOS text mode. ReadFile and WriteFile only; no
// knowledge of drives or paths here.
#include "platform/win32/native_file.hpp"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/win32/windows_errors.hpp"

namespace zrk::platform::win32 {

namespace {

// Also the size from which one read or write goes straight to the handle instead of through a
// buffer.
constexpr std::size_t buffer_size = 64 * 1024;
constexpr int ctrl_z = 0x1A;
// ReadFile and WriteFile take a DWORD count.
constexpr std::size_t largest_call = 1u << 30;

// Keeps one buffer for each direction over a single handle. Reads take the bytes between rpos_ and
// rlen_ and refill when the two meet; writes gather in wbuf_ until the next piece no longer fits.
// Both read calls flush pending writes first, so the file holds them before it is read. Text mode
// is translated above the buffers: next_text on the way in, write on the way out.
class NativeFile final : public File {
public:
    NativeFile(HANDLE handle, bool readable, bool writable, bool text)
        : handle_(handle), readable_(readable), writable_(writable), text_(text) {}
    ~NativeFile() override {
        // An error from this last flush is dropped here; a caller who must know that the data
        // arrived has to call close itself.
        if (handle_ != INVALID_HANDLE_VALUE) (void)close();
    }
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        got = 0;
        if (!open() || !readable_) return EBADF;
        if (Errno e = flush_writes()) return e;
        auto* out = static_cast<unsigned char*>(buffer);
        if (!text_) {
            while (got < n) {
                if (rpos_ == rlen_) {
                    // Only reached with the buffer empty, so the order of bytes holds. With 10,000
                    // bytes buffered and 200,000 asked for, those 10,000 are copied first and the
                    // other 190,000 are then read directly.
                    if (n - got >= buffer_size) {  // large reads skip the buffer
                        std::size_t r = 0;
                        if (Errno e = raw_read(out + got, n - got, r)) return e;
                        if (r == 0) return 0;
                        got += r;
                        continue;
                    }
                    if (Errno e = fill()) return e;
                    if (rlen_ == 0) return 0;
                }
                const std::size_t take = std::min(n - got, rlen_ - rpos_);
                std::memcpy(out + got, rbuf_.data() + rpos_, take);
                rpos_ += take;
                got += take;
            }
            return 0;
        }
        while (got < n) {
            int c = 0;
            if (Errno e = next_text(c)) return e;
            // The end of the file is no error: the call succeeds with got below n, or 0.
            if (c < 0) return 0;
            out[got++] = static_cast<unsigned char>(c);
        }
        return 0;
    }

    Errno write(const void* buffer, std::size_t n, std::size_t& put) override {
        put = 0;
        if (!open() || !writable_) return EBADF;
        rpos_ = rlen_ = 0;  // writes go to the end (append) or follow the reads' position
        const auto* in = static_cast<const unsigned char*>(buffer);
        if (!text_) return write_binary(in, n, put);
        // Text: each run up to a line feed goes out as is, the line feed as CR LF.
        std::size_t i = 0;
        // put counts the caller's bytes, not those sent: "a\nb" gives put = 3 although four bytes
        // go out, since the CR is not counted.
        while (i < n) {
            const void* lf = std::memchr(in + i, '\n', n - i);
            const std::size_t run =
                lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - (in + i))
                   : n - i;
            std::size_t done = 0;
            if (Errno e = write_binary(in + i, run, done)) {
                put += done;
                return e;
            }
            put += run;
            i += run;
            if (i < n) {
                static const unsigned char crlf[2] = {'\r', '\n'};
                if (Errno e = write_binary(crlf, 2, done)) return e;
                ++put;
                ++i;
            }
        }
        return 0;
    }

    Errno read_line(char* buffer, std::size_t size, bool& got) override {
        got = false;
        if (!open() || !readable_) return EBADF;
        if (size == 0) return EINVAL;
        // Room for the terminator only: an empty line is reported without reading anything, even
        // at the end of the file.
        if (size == 1) {
            buffer[0] = '\0';
            got = true;
            return 0;
        }
        if (Errno e = flush_writes()) return e;
        std::vector<char> line;  // the caller's buffer stays untouched at end of file
        // One place is kept for the terminating zero. With size 5, "abcdef\n" comes back as "abcd"
        // and then, on the next call, "ef\n". The line feed stays in the line.
        while (line.size() < size - 1) {
            int c = 0;
            if (Errno e = text_ ? next_text(c) : next_raw(c)) return e;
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

    Errno close() override {
        if (!open()) return EBADF;
        // The handle is closed even when this flush fails, and the flush error is the one
        // reported. handle_ is marked closed before CloseHandle, so neither the destructor nor a
        // second close can close it again.
        Errno e = flush_writes();
        HANDLE h = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        if (!CloseHandle(h) && e == 0) e = last_errno();
        return e;
    }

private:
    bool open() const { return handle_ != INVALID_HANDLE_VALUE; }

    Errno raw_read(void* p, std::size_t n, std::size_t& got) {
        DWORD r = 0;
        const DWORD ask = static_cast<DWORD>(std::min(n, largest_call));
        if (!ReadFile(handle_, p, ask, &r, nullptr)) {
            got = 0;
            // A pipe whose writer has gone is at its end.
            return GetLastError() == ERROR_BROKEN_PIPE ? 0 : last_errno();
        }
        got = r;
        return 0;
    }

    Errno fill() {
        // Allocated at the first buffered read, so a file that is only written never pays for it.
        if (rbuf_.empty()) rbuf_.resize(buffer_size);
        rpos_ = rlen_ = 0;
        // raw_read sets rlen_ to 0 on failure too, so the buffer is then empty rather than stale.
        // Success with rlen_ at 0 means the end of the file.
        return raw_read(rbuf_.data(), rbuf_.size(), rlen_);
    }

    // c = next byte, or -1 at the end of the file.
    Errno next_raw(int& c) {
        if (rpos_ == rlen_) {
            if (Errno e = fill()) return e;
            if (rlen_ == 0) {
                c = -1;
                return 0;
            }
        }
        c = rbuf_[rpos_++];
        return 0;
    }

    Errno next_text(int& c) {
        // Once seen, Ctrl-Z ends text reading for good: nothing clears the flag, and bytes after
        // it are not delivered even if they are already buffered.
        if (ctrl_z_seen_) {
            c = -1;
            return 0;
        }
        if (Errno e = next_raw(c)) return e;
        if (c == ctrl_z) {
            ctrl_z_seen_ = true;
            c = -1;
            return 0;
        }
        // Only CR followed by LF becomes one LF. In "a\rb" the CR is delivered as it is and the b
        // is put back for the next call; a CR as the last byte also stays.
        if (c == '\r') {
            int d = 0;
            if (Errno e = next_raw(d)) return e;
            if (d == '\n') {
                c = '\n';
            } else if (d >= 0) {
                --rpos_;  // next_raw just put it at rpos_ - 1, possibly after a refill
            }
        }
        return 0;
    }

    Errno write_all(const unsigned char* p, std::size_t n, std::size_t& done) {
        done = 0;
        while (done < n) {
            DWORD w = 0;
            const DWORD ask = static_cast<DWORD>(std::min(n - done, largest_call));
            if (!WriteFile(handle_, p + done, ask, &w, nullptr)) return last_errno();
            // A successful write of nothing would otherwise repeat this loop without end.
            if (w == 0) return EIO;
            done += w;
        }
        return 0;
    }

    Errno flush_writes() {
        if (wbuf_.empty()) return 0;
        std::size_t done = 0;
        const Errno e = write_all(wbuf_.data(), wbuf_.size(), done);
        wbuf_.clear();  // what could not be written is lost; the error says so
        return e;
    }

    Errno write_binary(const unsigned char* p, std::size_t n, std::size_t& put) {
        put = 0;
        // Example: with 65,000 bytes waiting, 1,000 more would make 66,000, above 65,536; the
        // 65,000 are flushed and the 1,000 start a new buffer. Bytes counted in put may therefore
        // still be only in memory, and their write error appears at a later write, read or close.
        if (wbuf_.size() + n <= buffer_size) {
            wbuf_.insert(wbuf_.end(), p, p + n);
            put = n;
            return 0;
        }
        if (Errno e = flush_writes()) return e;
        // The flush above must come first, or this direct write would overtake older bytes.
        if (n >= buffer_size) return write_all(p, n, put);
        wbuf_.insert(wbuf_.end(), p, p + n);
        put = n;
        return 0;
    }

    HANDLE handle_;
    bool readable_;
    bool writable_;
    bool text_;
    bool ctrl_z_seen_ = false;
    std::vector<unsigned char> rbuf_;
    // Unread bytes are rbuf_[rpos_] up to but not including rbuf_[rlen_]; equal values mean that
    // nothing is buffered.
    std::size_t rpos_ = 0;
    std::size_t rlen_ = 0;
    // Accepted but not yet written; never longer than buffer_size.
    std::vector<unsigned char> wbuf_;
};

}  // namespace

std::unique_ptr<File> make_native_file(void* handle, bool readable, bool writable, bool text) {
    return std::make_unique<NativeFile>(static_cast<HANDLE>(handle), readable, writable, text);
}

}  // namespace zrk::platform::win32
