// Opening, refilling, flushing and closing buffered file streams.
#include "lzw/buffered_file.hpp"

#include <new>

#include "lzw/work_memory.hpp"
#include "system/text.hpp"

namespace zrk {

buffered_file::~buffered_file() {
    if (buffer != nullptr) memory->release(buffer, size);
    // The file, if still open, closes itself; its result is of no use here.
}

void buffered_file_closer::operator()(buffered_file* stream) const {
    WorkMemory* memory = stream->memory;
    stream->~buffered_file();
    memory->release(stream, sizeof(buffered_file));
}

BufferedFile buffered_file_open(const std::string& rooted, const std::string& relative,
                                const std::string& name, const std::string& extension,
                                std::uint16_t direction, std::uint16_t packed,
                                platform::Errno* error) {
    WorkMemory& memory = work_memory();
    void* record = memory.allocate(sizeof(buffered_file));
    if (record == nullptr) {
        if (error != nullptr) *error = ENOMEM;
        return nullptr;
    }
    BufferedFile stream(new (record) buffered_file);
    stream->memory = &memory;

    const std::string path = make_path(rooted, relative, name, extension);
    const auto mode = direction == buffered_file_read ? platform::OpenMode::read
                                                      : platform::OpenMode::write;
    const platform::Errno opened = platform::machine().open_file(path, mode, false, stream->file);
    if (opened != 0 || stream->file == nullptr) {
        if (error != nullptr) *error = opened != 0 ? opened : EIO;
        return nullptr;
    }

    stream->count = 0;
    stream->high = 31;
    stream->low = 31;
    stream->last = 0;
    stream->index = 0;
    stream->direction = direction;
    stream->packed = packed;

    // Ask for less and less: halving 49152 gives 384 as the last size of at
    // least 256, so 256 itself is tried last, as the floor.
    std::uint32_t size = buffered_file_largest_buffer;
    for (;;) {
        stream->buffer = static_cast<std::uint8_t*>(memory.allocate(size));
        if (stream->buffer != nullptr || size == buffered_file_smallest_buffer) break;
        size /= 2;
        if (size < buffered_file_smallest_buffer) size = buffered_file_smallest_buffer;
    }
    if (stream->buffer == nullptr) {
        if (error != nullptr) *error = ENOMEM;
        return nullptr;  // the closer closes the file and releases the record
    }
    stream->size = static_cast<std::uint16_t>(size);
    if (error != nullptr) *error = 0;
    return stream;
}

namespace detail {

bool buffered_file_refill(buffered_file& stream) {
    if (stream.at_end) return false;
    std::size_t got = 0;
    const platform::Errno read = stream.file->read(stream.buffer, stream.size, got);
    if (read != 0 || got == 0) {
        // Never hand out the old buffer contents again.
        stream.at_end = true;
        if (read != 0) stream.read_failed = true;
        return false;
    }
    stream.last = static_cast<std::uint16_t>(got - 1);
    stream.index = 0;
    return true;
}

bool buffered_file_flush_full(buffered_file& stream) {
    std::size_t put = 0;
    const platform::Errno written = stream.file->write(stream.buffer, stream.size, put);
    if (written != 0 || put != stream.size) return false;
    stream.index = 0;
    return true;
}

}  // namespace detail

Status buffered_file_close(BufferedFile& stream, std::uint16_t final) {
    (void)final;  // the last close and a clean-up close do the same
    if (stream == nullptr) return Status::ok;
    Status result = Status::ok;
    if (stream->direction == buffered_file_write) {
        if (stream->index > 0) {
            std::size_t put = 0;
            const platform::Errno written = stream->file->write(stream->buffer, stream->index, put);
            if (written != 0 || put != stream->index) result = Status::cannot_write;
        }
        // The platform buffers too: bytes that never reach the disk are a
        // failed write, not a success.
        if (stream->file->close() != 0) result = Status::cannot_write;
    } else {
        (void)stream->file->close();
    }
    stream.reset();
    return result;
}

}  // namespace zrk
