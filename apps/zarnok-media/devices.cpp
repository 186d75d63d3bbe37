// CON and NUL over any machine.
#include "devices.hpp"

#include <cerrno>
#include <cstdio>

#include "platform/host_files.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace zrk::media {

namespace {

// Takes every byte; reads find the end at once.
class NullFile final : public platform::File {
public:
    // Zero bytes without an error is how a read reports the end of the file.
    platform::Errno read(void*, std::size_t, std::size_t& got) override {
        got = 0;
        return 0;
    }
    // Reports all n bytes as taken; a smaller count would look like a full disk to a caller that
    // compares the two.
    platform::Errno write(const void*, std::size_t n, std::size_t& put) override {
        put = n;
        return 0;
    }
    platform::Errno read_line(char*, std::size_t, bool& got) override {
        got = false;
        return 0;
    }
    platform::Errno close() override { return 0; }
};

// Standard input as raw bytes (a pipe, a file, a terminal): what "-" reads.
class StandardInputFile final : public platform::File {
public:
    // On Windows, text mode would turn CR LF into LF and stop at Ctrl-Z, so binary mode is set
    // before the first read.
    StandardInputFile() {
#ifdef _WIN32
        (void)_setmode(_fileno(stdin), _O_BINARY);
#endif
    }
    platform::Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        got = std::fread(buffer, 1, n, stdin);
        // A short count alone is just the end of the input; ferror tells a failure apart. EIO
        // stands in when errno is 0, since returning 0 would mean success.
        if (got < n && std::ferror(stdin)) return errno != 0 ? errno : EIO;
        return 0;
    }
    platform::Errno write(const void*, std::size_t, std::size_t& put) override {
        put = 0;
        return EBADF;
    }
    platform::Errno read_line(char*, std::size_t, bool& got) override {
        got = false;
        return EBADF;
    }
    // The stream belongs to the whole process, so closing this object leaves stdin open.
    platform::Errno close() override { return 0; }
};

}  // namespace

// The match is exact and case counts: "CON" is a device, "C:\CON" is not.
bool is_device(const std::string& dos_path) {
    return dos_path == console_device || dos_path == null_device;
}

platform::Errno DeviceMachine::open_file(const std::string& path, platform::OpenMode mode, bool text,
                                         std::unique_ptr<platform::File>& out) {
    if (path == null_device) {
        out = std::make_unique<NullFile>();
        return 0;
    }
    // The mode picks the stream: read gives standard input, any other mode standard output. The
    // text flag plays no part for either device.
    if (path == console_device) {
        if (mode == platform::OpenMode::read) {
            out = std::make_unique<StandardInputFile>();
            return 0;
        }
        out = platform::standard_output_file();
        return out ? 0 : EBADF;
    }
    return ForwardingMachine::open_file(path, mode, text, out);
}

platform::Errno DeviceMachine::get_attributes(const std::string& path, platform::FileAttributes& out) {
    if (!is_device(path)) return ForwardingMachine::get_attributes(path, out);
    // Resets whatever the caller's structure held before.
    out = platform::FileAttributes{};
    return 0;
}

platform::Errno DeviceMachine::set_read_only(const std::string& path, bool read_only) {
    return is_device(path) ? 0 : ForwardingMachine::set_read_only(path, read_only);
}

platform::Errno DeviceMachine::check_access(const std::string& path, bool write) {
    return is_device(path) ? 0 : ForwardingMachine::check_access(path, write);
}

platform::Errno DeviceMachine::delete_file(const std::string& path) {
    return is_device(path) ? 0 : ForwardingMachine::delete_file(path);
}

platform::Errno DeviceMachine::set_file_times(const std::string& path, const platform::FileTimes& times) {
    return is_device(path) ? 0 : ForwardingMachine::set_file_times(path, times);
}

platform::Errno DeviceMachine::host_path(const std::string& path, std::string& out) {
    // The one call here that fails for a device: it has no path on the host, and `out` is left as
    // it was.
    return is_device(path) ? ENOENT : ForwardingMachine::host_path(path, out);
}

}  // namespace zrk::media
