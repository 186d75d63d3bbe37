// Command lines and environment blocks for CreateProcessW.
#include "platform/win32/command_line.hpp"

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "platform/win32/wide_text.hpp"

namespace zrk::platform::win32 {

namespace {

// Appends one word so that the splitting rules give it back unchanged. A word without blanks or
// quotes goes in as it is, backslashes included, since they are literal unless a double quote
// follows.
void append_quoted(std::wstring& out, const std::wstring& word) {
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        out += word;
        return;
    }
    out += L'"';
    // A run of backslashes is held back until the next character shows how many to write: one
    // before a quote becomes three and the quote, one before a letter stays one.
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Before the closing quote, backslashes are doubled too.
    out.append(backslashes * 2, L'\\');
    out += L'"';
}

std::wstring upper(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

// The variable's name, for sorting and replacing; "=C:" entries keep their
// leading "=".
std::wstring name_of(const std::wstring& entry) {
    // The search starts at 1 to pass over a leading "=": "=C:=C:\dir" gives "=C:". Without a
    // further "=" the whole entry is the name.
    const std::size_t equals = entry.find(L'=', 1);
    return upper(entry.substr(0, equals));
}

}  // namespace

std::wstring quote_command_line(const std::vector<std::wstring>& words) {
    std::wstring out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += L' ';
        append_quoted(out, words[i]);
    }
    return out;
}

std::wstring environment_block(const std::map<std::string, std::string>& extra) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // Each entry ends in a NUL and an empty one ends the list; the strings are copied before
        // the block is freed.
        for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : extra) {
        const std::wstring wide_name = widen(name);
        const std::wstring key = upper(wide_name);
        // Entries of the same name go first, whatever their case, so "PATH" in `extra` replaces an
        // inherited "Path" instead of standing beside it.
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const std::wstring& e) { return name_of(e) == key; }),
                      entries.end());
        entries.push_back(wide_name + L"=" + widen(value));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::wstring& a, const std::wstring& b) {
                         return name_of(a) < name_of(b);
                     });
    std::wstring out;
    for (const std::wstring& e : entries) {
        out += e;
        out += L'\0';
    }
    out += L'\0';
    // With no entries, the NUL above is the only one, and the block must still end in two.
    if (entries.empty()) out += L'\0';
    return out;
}

}  // namespace zrk::platform::win32
