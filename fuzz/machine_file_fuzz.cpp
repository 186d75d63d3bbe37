// Fuzzes the machine file: the input is machine text, read with relative
// paths taken from a scratch directory that holds a few directories. A bad
// text gives one error line naming the file and, past the first line, the
// line; a good one gives a machine whose read-only questions all answer.
// Nothing here writes, deletes or changes the working directory.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dos/dos_machine.hpp"
#include "platform/platform.hpp"

namespace {

struct Scratch {
    std::string root;
    Scratch() {
        std::string pattern = "/tmp/zrk-fuzz-machine-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root = std::filesystem::canonical(pattern).string();
        for (const char* d : {"a", "b", "c", "disk1", "disk2", "c/WINDOWS"})
            std::filesystem::create_directories(root + "/" + d);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

const Scratch& scratch() {
    static Scratch s;
    return s;
}

constexpr const char* name = "machine.ini";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::unique_ptr<zrk::platform::dos::DosMachine> m =
        zrk::platform::dos::machine_from_text(text, scratch().root, name, error);
    if (!m) {
        // One line, naming the file.
        if (error.empty() || error.rfind(name, 0) != 0) std::abort();
        if (error.find('\n') != std::string::npos) std::abort();
        return 0;
    }

    // Every question a program asks before it does anything.
    const int current = m->current_drive();
    if (current < 0 || current >= zrk::platform::drive_count) std::abort();
    bool any = false;
    for (int d = 0; d < zrk::platform::drive_count; ++d) {
        const unsigned type = m->drive_type(d);
        if (type > zrk::platform::drive_ramdisk) std::abort();
        if (type == zrk::platform::drive_no_root) continue;
        any = true;
        std::string directory;
        if (m->get_current_directory(d, directory) != 0) std::abort();
        if (directory.size() < 3 || directory[0] != 'A' + d || directory[1] != ':') std::abort();
        std::string host;
        const std::string path = std::string(1, static_cast<char>('A' + d)) + ":\\X.TXT";
        if (m->host_path(path, host) != 0 || host.empty() || host[0] != '/') std::abort();
        const std::size_t media = m->medium_count(d);
        if (media != 0 && m->current_medium(d) >= media) std::abort();
    }
    if (!any) std::abort();  // a machine has at least one drive
    (void)m->environment("TMP");
    (void)m->environment("TEMP");
    const std::string program = m->module_file_name();
    if (program.size() < 3 || program[1] != ':') std::abort();
    std::string directory;
    if (m->windows_directory(directory) && directory.size() < 3) std::abort();
    (void)m->system_directory(directory);
    (void)m->free_memory();
    (void)m->windows_runner();
    return 0;
}
