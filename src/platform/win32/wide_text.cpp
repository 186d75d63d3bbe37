// ANSI code page conversions for the Windows calls.
#include "platform/win32/wide_text.hpp"

#include <windows.h>

namespace zrk::platform::win32 {

// Converts through the ANSI code page with two calls in each direction: the first is given no
// buffer and returns the length needed, the second fills a string of that length. Empty text, a
// null pointer or a failed conversion gives an empty string.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    // The length is passed explicitly, so embedded nulls are converted too and no terminator is
    // counted.
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), size, out.data(), n);
    return out;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::string narrow(const wchar_t* text) { return text != nullptr ? narrow(std::wstring(text)) : ""; }

}  // namespace zrk::platform::win32
