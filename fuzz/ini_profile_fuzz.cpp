// Fuzzes the initialization-file reading: the input is WIN.INI, read through
// read_setup_value as WIN.INI (no file), as a private profile named without
// a directory and as one named in full, for several sections, keys and
// buffer sizes. All three must agree; a value found in a small buffer is the
// beginning of the one a large buffer gets; the machine's own lookup on the
// text gives the value the large buffer holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_world.hpp"
#include "platform/dos/dos_machine.hpp"
#include "system/setup_file.hpp"

namespace {

using zrk::Status;

zrk::fuzz::World& world() {
    static zrk::fuzz::World w;
    return w;
}

struct Outcome {
    Status status;
    std::string text;
    bool operator==(const Outcome&) const = default;
};

Outcome read(const char* key, const char* file, const char* section, std::uint16_t size) {
    const std::size_t real = size == 0 ? 1 : size;
    std::unique_ptr<char[]> buffer(new char[real]);
    std::memset(buffer.get(), 'Q', real);
    buffer[real - 1] = '\0';
    const Status s = zrk::read_setup_value(key, file, section, size == 0 ? nullptr : buffer.get(), size);
    if (size == 0) {
        if (s != Status::key_missing) std::abort();
        return {s, {}};
    }
    if (std::memchr(buffer.get(), '\0', size) == nullptr) std::abort();
    Outcome o{s, buffer.get()};
    if (s == Status::ok && (o.text.empty() || o.text.size() > static_cast<std::size_t>(size) - 1))
        std::abort();
    if (s == Status::key_missing && !o.text.empty()) std::abort();
    if (s != Status::ok && s != Status::key_missing) std::abort();
    return o;
}

constexpr std::uint16_t sizes[] = {0, 1, 2, 5, 255, 2048};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    zrk::fuzz::World& w = world();
    const std::string input(reinterpret_cast<const char*>(data), size);
    w.write("C/WINDOWS/WIN.INI", input);

    // Sections and keys: fixed ones, and the first [section] and key = of the input.
    std::vector<std::string> sections = {"Zarnok", "windows"};
    std::vector<std::string> keys = {"ZRK_CONFIG", "ZARNOK_HOME"};
    if (std::size_t open = input.find('['); open != std::string::npos) {
        std::size_t close = input.find(']', open);
        if (close != std::string::npos && close - open < 40)
            sections.push_back(input.substr(open + 1, close - open - 1));
        std::size_t line = input.find('\n', open);
        if (line != std::string::npos) {
            std::size_t eq = input.find('=', line);
            if (eq != std::string::npos && eq - line < 40) keys.push_back(input.substr(line + 1, eq - line - 1));
        }
    }

    for (const std::string& section_text : sections) {
        if (section_text.find('\0') != std::string::npos) continue;
        for (const std::string& key_text : keys) {
            if (key_text.find('\0') != std::string::npos || key_text.empty()) continue;
            const char* key = key_text.c_str();
            // Section "Zarnok" is also what an absent section means.
            const char* section = section_text == "Zarnok" ? nullptr : section_text.c_str();
            const Outcome large = read(key, nullptr, section, 4096);
            std::string value;
            const bool there = zrk::platform::dos::ini_lookup(input, section_text, key_text, value);
            value = value.substr(0, value.find('\0'));  // the caller sees a C text
            const bool expect_ok = there && !value.empty();
            if ((large.status == Status::ok) != expect_ok) std::abort();
            if (expect_ok && large.text != value.substr(0, 4095)) std::abort();
            for (std::uint16_t n : sizes) {
                const Outcome profile = read(key, nullptr, section, n);
                if (read(key, "WIN.INI", section, n) != profile) std::abort();
                if (read(key, "C:\\WINDOWS\\WIN.INI", section, n) != profile) std::abort();
                if (profile.status == Status::ok) {
                    if (large.status != Status::ok) std::abort();
                    if (profile.text != large.text.substr(0, static_cast<std::size_t>(n) - 1)) std::abort();
                }
            }
        }
    }
    return 0;
}
