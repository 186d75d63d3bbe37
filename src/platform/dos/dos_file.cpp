// Buffered host files behind platform::File, with DOS text mode: reading turns
// CR LF into LF and stops at Ctrl-Z; writing turns LF into CR LF.
// Two plain binary files can also pass bytes inside the host (the seam's
// send_to). No knowledge of drives or DOS paths here.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dos/dos_machine.hpp"
#include "platform/dos/read_buffer.hpp"

namespace zrk::platform::dos {

namespace {

constexpr std::size_t buffer_size = 64 * 1024;
// Writes this large pass the buffer by (the decoder's streams and
// the copy's chunks are 48 KB).
constexpr std::size_t direct_size = 16 * 1024;

class DosFile final : public File {
public:
    DosFile(host::FileHandle file, bool readable, bool writable, bool text)
        : file_(std::move(file)), readable_(readable), writable_(writable), text_(text) {}
    ~DosFile() override {
        if (file_.is_open()) (void)close();
    }
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        got = 0;
        if (!file_.is_open() || !readable_) return EBADF;
        if (Errno e = flush_writes()) return e;
        return reads_.read(input_, buffer, n, got);
    }

    Errno write(const void* buffer, std::size_t n, std::size_t& put) override {
        put = 0;
        if (!file_.is_open() || !writable_) return EBADF;
        discard_reads();
        const auto* in = static_cast<const unsigned char*>(buffer);
        if (!text_) return write_binary(in, n, put);
        // Text: each run up to a line feed goes out as is, the line feed as CR LF.
        std::size_t i = 0;
        while (i < n) {
            const void* lf = std::memchr(in + i, '\n', n - i);
            std::size_t run = lf ? static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - (in + i))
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
        if (!file_.is_open() || !readable_) return EBADF;
        if (Errno e = flush_writes()) return e;
        return reads_.read_line(input_, buffer, size, got);
    }

    Errno close() override {
        if (!file_.is_open()) return EBADF;
        Errno e = flush_writes();
        const Errno closed = file_.close();
        return e != 0 ? e : closed;
    }

    Errno transfer_to(File& target, std::size_t n, std::size_t& moved) override {
        moved = 0;
        auto* to = dynamic_cast<DosFile*>(&target);
        if (to == nullptr || to == this || !can_send() || !to->can_receive()) return ENOSYS;
        // Bytes waiting in this file's buffers must not be overtaken.
        if (reads_.holds_bytes() || !wbuf_.empty()) return ENOSYS;
        // The target's buffered bytes go first; failing that is its write error.
        if (Errno e = to->flush_writes()) return e;
        while (moved < n) {
            std::size_t step = 0;
            const Errno e = file_.send_to(to->file_, n - moved, step);
            if (e == 0) {
                moved += step;
                continue;
            }
            // A full disk or a file grown too large is the target's; the
            // moved bytes count.
            if (e != ENOSYS) return e;
            // Anything else -- the end, a host that cannot, an I/O error whose
            // side is unknown -- is left to read and write from here on: they
            // confirm the end (some files claim a size of 0) and report errors
            // on the side they belong to.
            send_off_ = true;
            break;
        }
        return moved > 0 ? 0 : ENOSYS;
    }

    Errno facts(OpenFileFacts& out) override {
        out = OpenFileFacts{};
        host::EntryInfo info;
        if (Errno e = file_.stat(info)) return e;
        out.regular = info.kind == host::EntryKind::file;
        out.size = info.size + wbuf_.size();
        out.device = info.identity.device;
        out.node = info.identity.node;
        return 0;
    }

    Errno try_lock() override {
        return file_.try_lock();
    }

    Errno take_back(std::size_t n) override {
        if (!file_.is_open() || !writable_ || !can_receive()) return ENOSYS;
        if (Errno e = flush_writes()) return e;
        return file_.take_back(n);
    }

private:
    // Transfers only between plain binary host files, never into a file in
    // append mode (the host's side of it decides which those are).
    void probe_kernel_copy() {
        if (probed_) return;
        probed_ = true;
        if (text_ || !file_.is_open()) return;
        may_send_ = readable_ && file_.can_send();
        may_receive_ = writable_ && file_.can_receive();
    }
    bool can_send() {
        probe_kernel_copy();
        return file_.is_open() && may_send_ && !send_off_;
    }
    bool can_receive() {
        probe_kernel_copy();
        return file_.is_open() && may_receive_;
    }

    Errno write_all(const unsigned char* p, std::size_t n, std::size_t& done) {
        return file_.write(p, n, done);
    }

    Errno flush_writes() {
        if (wbuf_.empty()) return 0;
        std::size_t done = 0;
        Errno e = write_all(wbuf_.data(), wbuf_.size(), done);
        wbuf_.clear();  // what could not be written is lost; the error says so
        return e;
    }

    void discard_reads() {
        // "ab+": writes always go to the end (O_APPEND), so unread bytes can go.
        reads_.discard();
    }

    Errno write_binary(const unsigned char* p, std::size_t n, std::size_t& put) {
        put = 0;
        // A large write into an empty buffer goes straight out.
        if (wbuf_.empty() && n >= direct_size) return write_all(p, n, put);
        if (wbuf_.size() + n <= buffer_size) {
            wbuf_.insert(wbuf_.end(), p, p + n);
            put = n;
            return 0;
        }
        if (Errno e = flush_writes()) return e;
        if (n >= direct_size) return write_all(p, n, put);
        wbuf_.insert(wbuf_.end(), p, p + n);
        put = n;
        return 0;
    }

    // The host file as the read buffer's source.
    struct HostInput final : ByteInput {
        explicit HostInput(host::FileHandle& f) : file(f) {}
        Errno read_some(void* buffer, std::size_t n, std::size_t& got) override {
            return file.read(buffer, n, got);
        }
        host::FileHandle& file;
    };

    host::FileHandle file_;
    bool readable_;
    bool writable_;
    bool text_;
    HostInput input_{file_};
    ReadBuffer reads_{text_};
    bool probed_ = false;       // may_send_ and may_receive_ are known
    bool may_send_ = false;     // a kernel copy may read from this file
    bool may_receive_ = false;  // a kernel copy may write into it
    bool send_off_ = false;     // reads go the normal way from now on
    std::vector<unsigned char> wbuf_;
};

}  // namespace

std::unique_ptr<File> make_dos_file(host::FileHandle file, bool readable, bool writable,
                                    bool text) {
    return std::make_unique<DosFile>(std::move(file), readable, writable, text);
}

}  // namespace zrk::platform::dos
