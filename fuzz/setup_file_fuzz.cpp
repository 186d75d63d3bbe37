// Fuzzes the setup-file reader: the input is windows.stp, read for several
// keys (fixed ones and the input's own first word) under every separator
// pattern, refused ones too, and at buffer sizes from 0 up. The buffer is
// exactly as large as told, so any write past it is caught; what it holds
// after each status must be what the reader promises, and a value found in a
// small buffer must be found, the same, in a large one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_world.hpp"
#include "system/setup_file.hpp"

namespace {

using zrk::Status;

zrk::fuzz::World& world() {
    static zrk::fuzz::World w;
    return w;
}

constexpr const char* path = "A:\\WINDOWS.STP";
// Every accepted shape ("", "c", " c", "c ", " c ") and refused ones.
const char* const separators[] = {"", "=", " = ", " =", "= ", " ", ":", "ab", "= ="};
constexpr std::uint16_t sizes[] = {0, 1, 2, 7, 2048};

struct Outcome {
    Status status;
    std::string text;  // the buffer's text after the call
};

Outcome read(const std::string& key, const char* separator, std::uint16_t size) {
    // Filled with a mark, so that an untouched buffer can be told.
    std::unique_ptr<char[]> buffer(new char[size == 0 ? 1 : size]);
    const std::size_t real = size == 0 ? 1 : size;
    std::memset(buffer.get(), 'Q', real);
    buffer[real - 1] = '\0';
    Status s = zrk::read_setup_value(key.c_str(), path, separator, size == 0 ? nullptr : buffer.get(), size);
    if (size == 0) {
        if (s != Status::field_too_long && s != Status::key_missing && s != Status::cannot_read)
            std::abort();
        return {s, {}};
    }
    // Always a text inside the buffer.
    if (std::memchr(buffer.get(), '\0', size) == nullptr) std::abort();
    Outcome o{s, buffer.get()};
    switch (s) {
        case Status::ok:
        case Status::key_missing:
        case Status::failed:
            if (o.text.size() > static_cast<std::size_t>(size) - 1) std::abort();
            break;
        case Status::field_too_long:
            // A field cut to the buffer, its NUL in the last byte (a NUL
            // byte of the file may stand earlier), or a refused pattern
            // (untouched, and so ending there too).
            if (buffer[size - 1] != '\0') std::abort();
            break;
        default:
            std::abort();  // the file is there and has a name: nothing else may come
    }
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    zrk::fuzz::World& w = world();
    const std::string input(reinterpret_cast<const char*>(data), size);
    w.write("A/WINDOWS.STP", input);

    std::vector<std::string> keys = {"bootstrap", "BOOT"};
    // The input's first word (up to a separator sign) as a key too.
    const std::size_t end = input.find_first_of(" =\t\r\n:;");
    const std::string first = input.substr(0, std::min<std::size_t>(end, 40));
    if (!first.empty() && first.find('\0') == std::string::npos) keys.push_back(first);

    for (const std::string& key : keys) {
        for (const char* separator : separators) {
            const Outcome large = read(key, separator, 4096);
            for (std::uint16_t n : sizes) {
                const Outcome small = read(key, separator, n);
                if (small.status == Status::ok &&
                    (large.status != Status::ok || large.text != small.text))
                    std::abort();
            }
        }
    }
    // A key of blanks alone never matches a line.
    char buffer[64];
    if (zrk::read_setup_value("  ", path, " = ", buffer, sizeof buffer) != Status::key_missing)
        std::abort();
    return 0;
}
