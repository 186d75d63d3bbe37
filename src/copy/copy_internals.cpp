// The per-file machinery of the copy engine: set-up and release of a
// copy_state, the opens and closes of each mode, the transfer loop, the plain
// chunk copy, the token substitution and the time stamp.
#include "copy/copy_internals.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <numeric>

#include "copy/sized_source.hpp"
#include "lzw/work_memory.hpp"
#include "system/text.hpp"

namespace zrk {

using platform::Errno;
using platform::machine;

// --- the work area ---

bool WorkArea::allocate_buffer(std::size_t bytes) {
    reset();
    block_ = work_memory().allocate(bytes);
    if (block_ == nullptr) return false;
    bytes_ = bytes;
    destroy_ = nullptr;
    return true;
}

template <class Record>
bool WorkArea::allocate_record() {
    reset();
    void* block = work_memory().allocate(sizeof(Record));
    if (block == nullptr) return false;
    new (block) Record();
    block_ = block;
    bytes_ = sizeof(Record);
    destroy_ = [](void* p) { static_cast<Record*>(p)->~Record(); };
    return true;
}

template bool WorkArea::allocate_record<lzw_decoder_state>();
template bool WorkArea::allocate_record<substitution_area>();

void WorkArea::reset() {
    if (block_ == nullptr) return;
    if (destroy_ != nullptr) destroy_(block_);
    work_memory().release(block_, bytes_);
    block_ = nullptr;
    bytes_ = 0;
    destroy_ = nullptr;
}

// --- set-up and release ---

copy_state::~copy_state() { release_copy_state(*this); }

Status setup_copy_state(copy_state& state, std::uint16_t append, std::uint16_t compress,
                        std::uint16_t expand, std::uint16_t substitute, std::uint32_t context1,
                        std::uint32_t context2, ExpandCallback expand_callback) {
    release_copy_state(state);
    state.reported = 0;
    state.source_ended = false;
    state.source_bytes = 0;
    state.source_sizes_known = true;
    state.target_start = 0;
    state.buffer_size = 0;
    state.append = append;
    state.compress = compress;
    state.substitute = substitute;
    // Substitution reads the file as text: it never expands at the same time.
    state.expand = substitute != 0 ? 0 : expand;

    // No compressed files are written.
    if (compress != 0) return Status::failed;

    if (state.expand != 0) {
        if (!state.work_area.allocate_record<lzw_decoder_state>()) return Status::no_memory;
        return Status::ok;
    }
    if (state.substitute != 0) {
        if (!state.work_area.allocate_record<substitution_area>()) return Status::no_memory;
        substitution_area& area = *state.work_area.record<substitution_area>();
        area.context1 = context1;
        area.context2 = context2;
        area.expand = expand_callback;
        return Status::ok;
    }
    // Plain: the largest buffer there is memory for, halving down to 384 bytes.
    for (std::uint32_t size = copy_buffer_largest; size >= copy_buffer_smallest; size /= 2) {
        if (state.work_area.allocate_buffer(size)) {
            state.buffer_size = static_cast<std::uint16_t>(size);
            return Status::ok;
        }
    }
    return Status::no_memory;
}

void release_copy_state(copy_state& state) {
    if (state.expand != 0 && !state.work_area.empty()) {
        lzw_decoder_state* decoder = state.work_area.record<lzw_decoder_state>();
        if (decoder->dictionary) lzw_table_destroy(decoder->dictionary);
    }
    if (state.source.is_open()) (void)close_source(state);
    if (state.target.is_open()) (void)close_target(state, 0);
    state.work_area.reset();
    state.buffer_size = 0;
}

// --- opening and closing ---

namespace {

// The path of the compressed counterpart: the name piece through compressed_name.
PathPieces compressed_pieces(const std::string& path) {
    PathPieces pieces = split_path(path);
    compressed_name(pieces.name);
    return pieces;
}

}  // namespace

namespace {

// The source's size from its open on; a source no copy may read is closed again.
Status watch_source(copy_state& state, std::unique_ptr<platform::File>& file) {
    std::uint64_t size = 0;
    bool known = false;
    const Status status = watch_source_size(file, size, known);
    if (status != Status::ok) {
        (void)close_source(state);
        return status;
    }
    state.source_bytes += size;
    if (!known) state.source_sizes_known = false;
    return Status::ok;
}

}  // namespace

Status open_source(copy_state& state, const std::string& path) {
    if (state.expand != 0) {
        const PathPieces pieces = compressed_pieces(path);
        state.source.stream = buffered_file_open(pieces.rooted, pieces.relative, pieces.name,
                                                 pieces.extension, buffered_file_read, 1);
        if (!state.source.stream) return Status::not_found;
        return watch_source(state, state.source.stream->file);
    }
    std::unique_ptr<platform::File> file;
    if (machine().open_file(path, platform::OpenMode::read, false, file) != 0 || !file)
        return Status::not_found;
    state.source.file = std::move(file);
    return watch_source(state, state.source.file);
}

Status open_target(copy_state& state, const std::string& path) {
    if (state.expand != 0) {
        // An expanded file is always written anew, whatever the append flag says.
        state.target.stream = buffered_file_open(path, "", "", "", buffered_file_write, 0);
        if (!state.target.stream) return Status::cannot_write;
    } else {
        const platform::OpenMode mode =
            state.append != 0 ? platform::OpenMode::append_update : platform::OpenMode::write;
        std::unique_ptr<platform::File> file;
        if (machine().open_file(path, mode, false, file) != 0 || !file) return Status::cannot_write;
        state.target.file = std::move(file);
        platform::OpenFileFacts facts;
        state.target_start = state.target.file->facts(facts) == 0 ? facts.size : 0;
    }
    state.reported = 0;
    return Status::ok;
}

Status close_source(copy_state& state) {
    if (state.source.stream) (void)buffered_file_close(state.source.stream, 0);
    if (state.source.file) {
        (void)state.source.file->close();
        state.source.file.reset();
    }
    return Status::ok;
}

Status close_target(copy_state& state, std::uint16_t final) {
    Status status = Status::ok;
    if (state.target.stream) status = buffered_file_close(state.target.stream, final);
    if (state.target.file) {
        if (state.target.file->close() != 0) status = Status::cannot_write;
        state.target.file.reset();
    }
    return status;
}

Status make_writable(copy_state&, const std::string&, const std::string& target_path) {
    // Only an existing read-only target matters; anything else is left to open_target.
    (void)machine().set_read_only(target_path, false);
    return Status::ok;
}

namespace {
struct ErrnoRow {
    Errno error;
    Status status;
};
constexpr ErrnoRow stamp_table[] = {
    {EPERM, Status::access_denied},
    {ENOENT, Status::not_found},
    {ENOTDIR, Status::not_found},
    {EIO, Status::cannot_write},
    {EACCES, Status::cannot_write},
    {EROFS, Status::cannot_write},
};
static_assert(platform::names_only_consumed_errors(stamp_table));
}  // namespace

Status stamp_status(Errno error) {
    const ErrnoRow* row = platform::find_errno_row(stamp_table, error);
    return row != nullptr ? row->status : Status::failed;
}

Status stamp_target(copy_state& state, const std::string& source_path,
                    const std::string& target_path) {
    // An expanded file takes the time of the compressed file it came from.
    std::string from = source_path;
    if (state.expand != 0) {
        const PathPieces pieces = compressed_pieces(source_path);
        from = make_path(pieces.rooted, pieces.relative, pieces.name, pieces.extension);
    }
    platform::FileTimes times;
    Errno error = machine().get_file_times(from, times);
    if (error == 0) error = machine().set_file_times(target_path, times);
    return error == 0 ? Status::ok : stamp_status(error);
}

// --- moving the bytes ---

Status copy_chunk(platform::File& source, platform::File& target, std::uint8_t* buffer,
                  std::uint32_t& count) {
    // Where the host can, the bytes pass from file to file in the kernel;
    // whatever it does not move, and the end of the file, go the normal way.
    std::size_t moved = 0;
    while (moved < count) {
        std::size_t step = 0;
        const Errno error = source.transfer_to(target, count - moved, step);
        moved += step;
        if (error == ENOSYS) break;
        if (error != 0) return Status::cannot_write;
        if (step == 0) break;
    }
    // A short read means the end of the file, so read until the count is full.
    std::size_t n = 0;
    while (moved + n < count) {
        std::size_t got = 0;
        const Errno error = source.read(buffer + n, count - moved - n, got);
        if (error != 0) return Status::cannot_read;
        if (got == 0) break;
        n += got;
    }
    if (n > 0) {
        std::size_t put = 0;
        if (target.write(buffer, n, put) != 0 || put != n) return Status::cannot_write;
    }
    count = static_cast<std::uint32_t>(moved + n);
    return Status::ok;
}

namespace {

// Byte-at-a-time reading and writing for the substitution, over a small
// buffer of our own so that a byte costs no call into the machine.
class ByteReader {
public:
    explicit ByteReader(platform::File& file) : file_(file) {}
    // The next byte, or -1 at the end of the file or on a read error.
    int next() {
        if (position_ == length_) {
            if (ended_) return -1;
            std::size_t got = 0;
            if (file_.read(buffer_, sizeof buffer_, got) != 0) {
                failed_ = true;
                ended_ = true;
                return -1;
            }
            if (got == 0) {
                ended_ = true;
                return -1;
            }
            position_ = 0;
            length_ = got;
        }
        return buffer_[position_++];
    }
    bool failed() const { return failed_; }

private:
    platform::File& file_;
    unsigned char buffer_[4096];
    std::size_t position_ = 0;
    std::size_t length_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

class ByteWriter {
public:
    explicit ByteWriter(platform::File& file) : file_(file) {}
    bool put(char c) {
        if (length_ == sizeof buffer_ && !flush()) return false;
        buffer_[length_++] = c;
        return true;
    }
    bool put(const char* text, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!put(text[i])) return false;
        }
        return true;
    }
    bool flush() {
        if (failed_) return false;
        if (length_ == 0) return true;
        std::size_t put = 0;
        if (file_.write(buffer_, length_, put) != 0 || put != length_) failed_ = true;
        length_ = 0;
        return !failed_;
    }

private:
    platform::File& file_;
    char buffer_[4096];
    std::size_t length_ = 0;
    bool failed_ = false;
};

}  // namespace

Status substitute_copy(platform::File& source, platform::File& target, substitution_area& area,
                       std::uint32_t& count) {
    count = 0;
    ByteReader in(source);
    ByteWriter out(target);
    // The token text: the opening percent sign, up to 1023 more characters,
    // the closing percent sign and a NUL.
    char token[substitution_token_limit + 2];
    std::size_t length = 0;
    bool resumed = false;

    // Whatever the outcome, what was written so far reaches the target; a
    // target that does not take it all is a write failure.
    auto finish = [&](Status status) {
        const bool flushed = out.flush();
        if (status == Status::ok && !flushed) return Status::cannot_write;
        return status;
    };

    if (area.pending != 0) {
        length = std::strlen(area.pending_text);
        std::memcpy(token, area.pending_text, length);
        area.pending_text[0] = '\0';
        resumed = true;
    }

    for (;;) {
        if (!resumed) {
            // Plain text up to the next percent sign.
            const int c = in.next();
            if (c < 0) return finish(in.failed() ? Status::cannot_read : Status::ok);
            ++count;
            if (c != '%') {
                if (!out.put(static_cast<char>(c))) return finish(Status::cannot_write);
                continue;
            }
            token[0] = '%';
            length = 1;
        }
        // Collect the token up to its closing percent sign.
        for (;;) {
            const int c = in.next();
            if (c < 0) {
                if (in.failed()) return finish(Status::cannot_read);
                // A token continued from the previous piece must close in this one.
                if (resumed) return finish(Status::cannot_read);
                std::memcpy(area.pending_text, token, length);
                area.pending_text[length] = '\0';
                area.pending = 1;
                return finish(Status::ok);
            }
            ++count;
            if (c == '%') {
                if (length == 1) {
                    // %% stands for one percent sign.
                    if (!out.put('%')) return finish(Status::cannot_write);
                } else {
                    token[length++] = '%';
                    token[length] = '\0';
                    if (area.expand == nullptr) {
                        // Nothing to expand with: the token stays as it was.
                        if (!out.put(token, length)) return finish(Status::cannot_write);
                    } else {
                        char replacement[substitution_output_size + 1] = {};
                        const Status status = area.expand(area.context1, area.context2, token,
                                                          replacement, substitution_output_size,
                                                          0, 0, 0, "", "");
                        if (status != Status::ok) return finish(status);
                        // Never read past the buffer, even if the NUL is missing.
                        if (!out.put(replacement, strnlen(replacement, substitution_output_size)))
                            return finish(Status::cannot_write);
                    }
                }
                if (resumed) {
                    area.pending = 0;
                    resumed = false;
                }
                break;
            }
            if (length >= substitution_token_limit) return finish(Status::failed);
            token[length++] = static_cast<char>(c);
        }
    }
}

namespace {

// A kernel step moves about a megabyte or a few: the fixed cost of a call,
// not the bytes, is what a copy in chunks pays for. It is a whole number of
// chunks that, where it can, is also a whole number of mebibytes (64 chunks
// of 48 KB: 3 MiB): the host's page cache holds files in large pages, and a
// kernel copy that stops inside one costs the next step 5-10% more.
constexpr std::uint32_t far_step_bytes = 1u << 20;
constexpr std::uint32_t far_step_limit = 4u << 20;

std::uint32_t far_step_chunks(std::uint32_t chunk) {
    const std::uint32_t aligned = far_step_bytes / std::gcd(chunk, far_step_bytes);
    if (std::uint64_t{aligned} * chunk <= far_step_limit) return aligned;
    return (far_step_bytes + chunk - 1) / chunk;
}

struct Reports {
    ProgressCallback progress;
    PollCallback poll;
    void* context;
};

// What the caller hears after each chunk: its progress, then the poll.
Status report_chunk(copy_state& state, std::uint32_t count, const Reports& reports) {
    if (reports.progress != nullptr) {
        if (state.expand != 0) {
            // The decoder's count is its running total over all pieces.
            reports.progress(reports.context, count - state.reported);
            state.reported = count;
        } else {
            reports.progress(reports.context, count);
            state.reported += count;
        }
    }
    return reports.poll != nullptr ? reports.poll(reports.context) : Status::ok;
}

// Moves whole chunks in one kernel step, then reports them chunk by chunk
// as the chunk loop would. A poll that stops the copy gets the target cut
// back to the chunks reported. A step that comes up short (the end of the
// source, a host that cannot) turns `far` off: the chunk loop goes on from
// there, so that the end and read errors come at the same chunk as they
// would have; `head` is what the step already moved of that chunk. A write
// error of the target fails the copy after the whole chunks before it, as
// the chunk loop's own transfer would: the bytes are not offered again.
Status far_step(copy_state& state, std::uint32_t& remaining, const Reports& reports, bool& far,
                std::uint32_t& head) {
    const std::uint32_t chunk = state.buffer_size;
    const std::uint32_t chunks = far_step_chunks(chunk);
    const std::uint32_t want = remaining / chunk >= chunks ? chunks * chunk : remaining;
    std::size_t moved = 0;
    const platform::Errno error = state.source.file->transfer_to(*state.target.file, want, moved);
    const bool whole = error == 0 && moved == want;
    if (!whole) far = false;
    const auto reportable = static_cast<std::uint32_t>(whole ? moved : moved / chunk * chunk);
    for (std::uint32_t at = 0; at < reportable;) {
        const std::uint32_t count = std::min(chunk, reportable - at);
        at += count;
        remaining -= count;
        const Status polled = report_chunk(state, count, reports);
        if (polled != Status::ok) {
            (void)state.target.file->take_back(moved - at);
            return polled;
        }
    }
    if (error != 0 && error != ENOSYS) return Status::cannot_write;
    head = static_cast<std::uint32_t>(moved) - reportable;
    return Status::ok;
}

// One step of the chunk loop; `asked` and `count` as transfer_data uses them.
Status chunk_step(copy_state& state, std::uint32_t remaining, std::uint32_t head,
                  std::uint32_t& asked, std::uint32_t& count) {
    asked = remaining;
    if (state.substitute != 0) {
        return substitute_copy(*state.source.file, *state.target.file,
                               *state.work_area.record<substitution_area>(), count);
    }
    if (state.expand != 0) {
        count = remaining;
        return lzw_decode(*state.source.stream, *state.target.stream,
                          *state.work_area.record<lzw_decoder_state>(), count);
    }
    asked = std::min<std::uint32_t>(remaining, state.buffer_size);
    count = asked - head;
    const Status status =
        copy_chunk(*state.source.file, *state.target.file, state.work_area.buffer(), count);
    count += head;
    return status;
}

}  // namespace

Status transfer_data(copy_state& state, std::uint32_t limit, ProgressCallback progress,
                     PollCallback poll, void* context) {
    state.source_ended = false;
    const Reports reports{progress, poll, context};
    std::uint32_t remaining = limit;
    // Large kernel steps for plain copies, as long as a stopped copy can be
    // cut back to what was reported.
    bool far = state.substitute == 0 && state.expand == 0 && state.buffer_size > 0 &&
               (poll == nullptr || state.target.file->take_back(0) == 0);
    std::uint32_t head = 0;
    while (remaining > 0) {
        if (far && remaining >= 2u * state.buffer_size) {
            const Status status = far_step(state, remaining, reports, far, head);
            if (status != Status::ok) return status;
            continue;
        }
        std::uint32_t asked = 0;
        std::uint32_t count = 0;
        const Status status = chunk_step(state, remaining, head, asked, count);
        head = 0;
        if (status != Status::ok) return status;
        const Status polled = report_chunk(state, count, reports);
        if (polled != Status::ok) return polled;
        if (count < asked) {
            state.source_ended = true;
            return Status::ok;
        }
        remaining -= count;
    }
    return Status::ok;
}

}  // namespace zrk
