// Texts between the system's 8-bit strings and the wide strings of the
// Windows calls. The 8-bit side is the ANSI code page, as the 16-bit
// original's calls had it; nothing is assumed to be UTF-8.
#pragma once

#include <string>

namespace zrk::platform::win32 {

std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);
std::string narrow(const wchar_t* text);

}  // namespace zrk::platform::win32
