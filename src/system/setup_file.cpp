// The setup-file reader: picks WIN.INI, a private profile or the system's own
// key/separator/value line format by the file argument, and for the latter
// reads the file field by field into the caller's buffer.
#include "system/setup_file.hpp"

#include "system/input_file.hpp"

#include <cstring>
#include <memory>
#include <string>

#include "platform/platform.hpp"
#include "system/text.hpp"

namespace zrk {

namespace {

using platform::machine;

constexpr const char* default_section = "Zarnok";
constexpr const char* default_separator = "=";
constexpr int ctrl_z = 0x1A;

// Byte-at-a-time reading over the machine's file, through a small local
// buffer, with one character of push-back.
class ByteReader {
public:
    static constexpr int end_of_file = -1;
    static constexpr int read_error = -2;

    explicit ByteReader(platform::File& file) : file_(file) {}

    int get() {
        if (pushed_ >= 0) {
            const int c = pushed_;
            pushed_ = -1;
            return c;
        }
        if (ended_) return end_of_file;
        if (position_ == length_) {
            std::size_t got = 0;
            if (file_.read(bytes_, sizeof bytes_, got) != 0) return read_error;
            if (got == 0) {
                ended_ = true;
                return end_of_file;
            }
            position_ = 0;
            length_ = got;
        }
        const int c = static_cast<unsigned char>(bytes_[position_++]);
        if (c == ctrl_z) {  // text mode already stops here; kept for any machine
            ended_ = true;
            return end_of_file;
        }
        return c;
    }

    void put_back(int c) { pushed_ = c; }

private:
    platform::File& file_;
    char bytes_[512];
    std::size_t position_ = 0;
    std::size_t length_ = 0;
    int pushed_ = -1;
    bool ended_ = false;
};

constexpr int no_separator = -1;

// How the separator pattern reads the lines.
struct LineRules {
    int separator = no_separator;
    bool drop_key_blanks = false;
    bool drop_value_blanks = false;
};

// The separator patterns: "", "c", " c", "c ", " c "; the rest is refused.
bool interpret_separator(const char* pattern, LineRules& rules) {
    const std::size_t n = std::strlen(pattern);
    const auto ch = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(pattern[i])); };
    switch (n) {
        case 0:
            rules = {no_separator, false, true};
            return true;
        case 1:
            rules = {ch(0), false, false};
            return true;
        case 2:
            if (pattern[0] == ' ') {
                rules = {ch(1), true, false};
                return true;
            }
            if (pattern[1] == ' ') {
                rules = {ch(0), false, true};
                return true;
            }
            return false;
        case 3:
            if (pattern[0] == ' ' && pattern[2] == ' ') {
                rules = {ch(1), true, true};
                return true;
            }
            return false;
        default:
            return false;
    }
}

enum class FieldEnd { ok, end_of_file, too_long, read_error };

// Reads one field into buffer (size >= 1). `separator` is no_separator for a
// value; `drop_blanks` is the field's blank rule. Every end leaves the buffer
// terminated; a read error leaves it empty.
FieldEnd read_field(ByteReader& in, int separator, bool drop_blanks, bool drop_key_blanks,
                    char* buffer, std::size_t size) {
    const std::size_t limit = size - 1;
    std::size_t count = 0;
    const auto finish = [&](FieldEnd end) {
        buffer[count] = '\0';
        return end;
    };
    for (;;) {
        const int c = in.get();
        if (c == ByteReader::end_of_file) return finish(FieldEnd::end_of_file);
        if (c == ByteReader::read_error) {
            buffer[0] = '\0';
            return FieldEnd::read_error;
        }
        if (c == '\n') {
            in.put_back(c);  // the skip that follows consumes it
            return finish(FieldEnd::ok);
        }
        // A buffer of one byte holds no character: whatever comes before the
        // line end, even a skipped separator or a dropped blank, is too long.
        if (limit == 0) return finish(FieldEnd::too_long);
        const bool tab_as_space = separator == ' ' && c == '\t';
        if (separator != no_separator && (c == separator || tab_as_space)) {
            if (count == 0) continue;  // separators before the key are skipped
            if (tab_as_space && drop_key_blanks) {
                // key<TAB>   value: the blanks after the tab are not part of the value
                int next = in.get();
                while (next == ' ' || next == '\t') next = in.get();
                if (next == ByteReader::read_error) {
                    buffer[0] = '\0';
                    return FieldEnd::read_error;
                }
                if (next != ByteReader::end_of_file) in.put_back(next);
            }
            return finish(FieldEnd::ok);
        }
        if ((c == ' ' || c == '\t') && drop_blanks) continue;
        // One byte short of the buffer is too long: size - 1 characters stop the lookup.
        buffer[count++] = static_cast<char>(c);
        if (count == limit) return finish(FieldEnd::too_long);
    }
}

Status status_of(FieldEnd end) {
    switch (end) {
        case FieldEnd::ok: return Status::ok;
        case FieldEnd::end_of_file: return Status::key_missing;
        case FieldEnd::too_long: return Status::field_too_long;
        case FieldEnd::read_error: return Status::failed;
    }
    return Status::failed;
}

// WIN.INI or a private profile: an empty value is a missing key.
Status read_profile(const char* key, const char* file, const char* section, char* buffer,
                    std::uint16_t buffer_size) {
    if (buffer_size == 0) return Status::key_missing;
    const std::string name = section != nullptr ? section : default_section;
    const std::string value =
        file == nullptr
            ? machine().profile_string(name, key, "", buffer_size)
            : machine().private_profile_string(name, key, "", buffer_size, file);
    copy_text(buffer, value.c_str(), static_cast<std::uint16_t>(buffer_size - 1));
    return buffer[0] == '\0' ? Status::key_missing : Status::ok;
}

Status read_setup_file(const char* key, const char* file, const char* separator, char* buffer,
                       std::uint16_t buffer_size) {
    std::unique_ptr<platform::File> handle;
    if (open_input(file, true, handle) != 0 || !handle) return Status::cannot_read;

    LineRules rules;
    if (!interpret_separator(separator != nullptr ? separator : default_separator, rules))
        return Status::field_too_long;
    // Not even the NUL fits: every field is too long.
    if (buffer_size == 0) return Status::field_too_long;

    std::string wanted = key;
    if (rules.drop_key_blanks) remove_blanks(wanted);
    if (wanted.empty()) return Status::key_missing;  // would match blank lines

    ByteReader in(*handle);
    for (;;) {
        const FieldEnd key_end = read_field(in, rules.separator, rules.drop_key_blanks,
                                            rules.drop_key_blanks, buffer, buffer_size);
        if (key_end != FieldEnd::ok) return status_of(key_end);

        if (same_text_nocase(buffer, wanted.c_str(), no_limit) == 1) {
            const FieldEnd value_end = read_field(in, no_separator, rules.drop_value_blanks,
                                                  rules.drop_key_blanks, buffer, buffer_size);
            if (value_end == FieldEnd::too_long || value_end == FieldEnd::read_error)
                return status_of(value_end);
            if (rules.drop_value_blanks) remove_blanks(buffer);
            return Status::ok;  // the file may well end in the value
        }

        // Not this line: skip it, value unread and unbounded.
        for (;;) {
            const int c = in.get();
            if (c == '\n') break;
            if (c == ByteReader::end_of_file) return Status::key_missing;
            if (c == ByteReader::read_error) return Status::failed;
        }
    }
}

}  // namespace

Status read_setup_value(const char* key, const char* file, const char* third, char* buffer,
                        std::uint16_t buffer_size) {
    // No caller asks with an empty key; it is refused rather than listing keys.
    if (key == nullptr || key[0] == '\0') return Status::key_missing;

    if (file == nullptr || file[0] == '\0')
        return read_profile(key, nullptr, third, buffer, buffer_size);

    const PathPieces pieces = split_path(std::string(file));
    if (pieces.name.empty()) return Status::no_file_name;
    if (same_text_nocase(pieces.extension, "ini"))
        return read_profile(key, file, third, buffer, buffer_size);
    return read_setup_file(key, file, third, buffer, buffer_size);
}

}  // namespace zrk
