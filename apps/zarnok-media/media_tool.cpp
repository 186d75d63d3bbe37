// Shared parts of zarnok-media: the host machine, host path helpers, error
// lines and the progress bar.
#include "media_tool.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "devices.hpp"
#include "platform/dos/dos_machine.hpp"
#include "platform/platform.hpp"

namespace zrk::media {

namespace fs = std::filesystem;

namespace {
// Sets up the DOS machine through which the verbs reach the host's files, with the path, error and
// progress helpers around it. install_host_machine has to succeed before a verb uses the machine;
// dos_path then builds names on the same drive letter, which is why both take it from here. The
// file checks ask the host directly and need no machine. A Progress draws in update and ends its
// line in finish, which its destructor also calls.
constexpr char host_drive = 'Z';
constexpr std::uint64_t large_work = 8u << 20;  // a bar from 8 MB on
// with_devices is built on this machine and stands after it: statics are destroyed in reverse
// order, so the wrapper goes first.
std::unique_ptr<platform::Machine> host_machine;
std::unique_ptr<DeviceMachine> with_devices;
}  // namespace

bool install_host_machine() {
    std::string error;
    const std::string text = std::string("[drive ") + host_drive + "]\ntype = fixed\npath = /\n";
    host_machine = platform::dos::machine_from_text(text, "/", "zarnok-media host machine", error);
    if (host_machine == nullptr) {
        std::fprintf(stderr, "%s: cannot set up the host drive: %s\n", program_name, printable(error).c_str());
        return false;
    }
    with_devices = std::make_unique<DeviceMachine>(*host_machine);
    platform::install<platform::Machine>(with_devices.get());
    return true;
}

bool dos_path(const std::string& host_path, std::string& out) {
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(host_path), ec);
    if (ec) return false;
    // Dots are resolved in the text alone, without following symbolic links: from /home/a, ../b/x
    // becomes /home/b/x and then Z:\home\b\x.
    const std::string normal = absolute.lexically_normal().string();
    // A backslash is an ordinary character in a host name but would turn into a separator on the
    // DOS side.
    if (normal.find('\\') != std::string::npos) return false;
    out = std::string(1, host_drive) + ":";
    for (char c : normal) out += c == '/' ? '\\' : c;
    if (out.size() == 2) out += '\\';
    return true;
}

int fail(const char* verb, const std::string& what) {
    std::fprintf(stderr, "%s: %s: %s\n", program_name, verb, printable(what).c_str());
    return exit_failed;
}

int usage_error(const char* verb, const std::string& what) {
    std::fprintf(stderr, "%s: %s: %s (try '%s %s --help')\n", program_name, verb, printable(what).c_str(),
                 program_name, verb);
    return exit_usage;
}

std::string errno_text(int error) { return std::strerror(error); }

bool host_file_size(const std::string& host_path, std::uint64_t& size, int& error) {
    std::error_code ec;
    const fs::file_status status = fs::status(host_path, ec);
    if (ec) {
        error = ec.value();
        return false;
    }
    if (fs::is_directory(status)) {
        // EISDIR here and EINVAL below are signals for input_problem, which words a directory and
        // other non-regular files from them.
        error = EISDIR;
        return false;
    }
    if (!fs::is_regular_file(status)) {
        error = EINVAL;
        return false;
    }
    size = fs::file_size(host_path, ec);
    if (ec) {
        error = ec.value();
        return false;
    }
    return true;
}

std::string input_problem(const std::string& host_path, int error) {
    if (error == EISDIR) return host_path + " is a directory";
    if (error != EINVAL) return "cannot open " + host_path + ": " + errno_text(error);
    std::error_code ec;
    const char* kind = "a device or other special file";
    // Looks the file up again for its kind; if that fails, the general wording set above stays.
    switch (fs::status(host_path, ec).type()) {
    case fs::file_type::fifo: kind = "a FIFO"; break;
    case fs::file_type::character: kind = "a character device"; break;
    case fs::file_type::block: kind = "a block device"; break;
    case fs::file_type::socket: kind = "a socket"; break;
    default: break;
    }
    return host_path + " is not a regular file (" + kind + ")";
}

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

std::string base_name(const std::string& host_path) {
    return fs::path(host_path).filename().string();
}

std::string join(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    return (fs::path(directory) / name).string();
}

Progress::Progress(const std::string& label, std::uint64_t total)
    : label_(printable(label)), total_(total), shown_(total >= large_work && ::isatty(2) == 1) {}

Progress Progress::of_unknown_size(const std::string& label, bool quiet) {
    // A total of 0 leaves shown_ false in the constructor, so it is decided afresh here, without
    // the size limit.
    Progress p(label, 0);
    p.shown_ = !quiet && ::isatty(2) == 1;
    p.counting_ = true;
    return p;
}

Progress::~Progress() { finish(); }

void Progress::update(std::uint64_t done) {
    if (shown_ && counting_) {
        const std::uint64_t megabytes = done >> 20;
        // Draws nothing below 8 MB and then once for each new megabyte count: 9,500,000 bytes
        // shift down to 9.
        if (done < large_work || megabytes == drawn_megabytes_) return;
        drawn_megabytes_ = megabytes;
        drawn_percent_ = 0;  // something is drawn: finish ends the line
        std::fprintf(stderr, "\r%s %llu MB", label_.c_str(), static_cast<unsigned long long>(megabytes));
        std::fflush(stderr);
        return;
    }
    if (!shown_ || total_ == 0) return;
    // Work past the total stays at 100. For 4 MB of 16 MB this gives 25, and 25 * 30 / 100 fills 7
    // of the 30 places.
    const int percent = static_cast<int>(done >= total_ ? 100 : done * 100 / total_);
    if (percent == drawn_percent_) return;
    drawn_percent_ = percent;
    constexpr int width = 30;
    char bar[width + 1];
    const int filled = percent * width / 100;
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = 0;
    std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar, percent);
    std::fflush(stderr);
}

void Progress::finish() {
    if (!shown_) return;
    if (drawn_percent_ >= 0) std::fputc('\n', stderr);
    // Makes a second call, such as the destructor's, do nothing, so the line is ended once.
    shown_ = false;
}

}  // namespace zrk::media
