// A started program for the process tests: writes what it was started with
// (its argument words, one a line, its working directory and the variable
// ZRK_TEST_VARIABLE) into the file its first argument names, and ends with
// the exit code its second argument gives, after as many milliseconds as a
// third one asks (an installer that takes a moment to end).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// "what[text]" and a line feed, in the ANSI code page the tests read.
void line(FILE* out, const std::wstring& what, const std::wstring& text) {
    const std::wstring wide = what + L"[" + text + L"]\n";
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n,
                        nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 100;
    FILE* out = _wfopen(argv[1], L"wb");
    if (out == nullptr) return 101;
    for (int i = 0; i < argc; ++i) line(out, L"arg", argv[i]);
    wchar_t directory[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, directory);
    line(out, L"cwd", directory);
    wchar_t value[256] = {};
    if (GetEnvironmentVariableW(L"ZRK_TEST_VARIABLE", value, 256) > 0) line(out, L"env", value);
    std::fclose(out);
    if (argc > 3) Sleep(static_cast<DWORD>(_wtoi(argv[3])));
    return _wtoi(argv[2]);
}
