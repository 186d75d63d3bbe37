// ASCII case rules and drive letters, the same in every layer. Names on the
// media are 8-bit and never assumed to be in any code page, so only A to Z
// and a to z have a case; bytes of 128 and above are never letters. Drives
// are numbered from 0 for A to 25 for Z.
#pragma once

#include <string>
#include <string_view>

namespace zrk::platform {

constexpr bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool same_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// 0 for A or a .. 25 for Z or z; -1 for anything that is no drive letter.
constexpr int drive_index(char letter) { return is_ascii_letter(letter) ? ascii_upper(letter) - 'A' : -1; }

// 'A' for 0 .. 'Z' for 25; the caller passes a drive number in that range.
constexpr char drive_letter(int drive) { return static_cast<char>('A' + drive); }

// The letter as a text of its own ("C"), for messages and paths.
inline std::string drive_name(int drive) { return std::string(1, drive_letter(drive)); }

}  // namespace zrk::platform
