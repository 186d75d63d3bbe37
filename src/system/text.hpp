// Text and path helpers shared by every subsystem: bounded copies of
// NUL-terminated texts, ASCII-only case rules, and the DOS path pieces
// (rooted directory, relative directory, name, extension).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zrk {

// A count of 0xFFFF (-1) means no limit.
constexpr std::uint16_t no_limit = 0xFFFF;
// Buffer sizes the system's behaviour depends on, NUL included.
constexpr std::size_t path_buffer_size = 532;
constexpr std::size_t line_buffer_size = 2048;

// --- texts in caller-owned buffers; absent texts are null pointers ---
std::uint16_t text_len(const char* text);
std::uint16_t copy_text(char* destination, const char* source, std::uint16_t count);
std::uint16_t append_text(char* destination, const char* source, std::uint16_t count);
std::uint16_t remove_blanks(char* text);
void upcase_text(char* text);
int text_is_empty(const char* text);
int same_text_nocase(const char* a, const char* b, std::uint16_t count);
void make_path(char* result, const char* rooted, const char* relative, const char* name,
               const char* extension);
void split_path(const char* path, char* rooted, char* relative, char* name, char* extension);
void compressed_name(char* name);
void tidy_path(char* text);
void normalize_directory(char* directory);

// --- the same rules on std::string, for code that holds its paths there ---
struct PathPieces {
    std::string rooted;
    std::string relative;
    std::string name;
    std::string extension;
};
PathPieces split_path(const std::string& path);
std::string make_path(std::string_view rooted, std::string_view relative, std::string_view name,
                      std::string_view extension);
void upcase_text(std::string& text);
std::uint16_t remove_blanks(std::string& text);
bool same_text_nocase(std::string_view a, std::string_view b);
// Whether `text` matches `pattern` without regard to ASCII case, where `*`
// stands for any run of characters (none too) and `?` for one: the only two
// wildcards, as DOS has them, so every other character means itself.
bool wildcard_match_nocase(std::string_view pattern, std::string_view text);
void compressed_name(std::string& name);
void tidy_path(std::string& text);
void normalize_directory(std::string& directory);

}  // namespace zrk
