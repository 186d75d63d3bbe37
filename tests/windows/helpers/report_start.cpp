// A started program for the process tests: writes what it was started with
// (its argument words, one a line, its working directory and the variable
// ZRK_TEST_VARIABLE) into the file its first argument names, and ends with
// the exit code its second argument gives, after as many milliseconds as a
// third one asks (an installer that takes a moment to end), or once the
// named event of a third argument "event:NAME" is set.
//
// "--launch EXIT REPORT CODE [WAIT]": a launcher, as a small setup.exe is:
// starts itself with REPORT CODE [WAIT] and ends at once with EXIT.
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

int launch(int argc, wchar_t** argv) {
    if (argc < 5) return 100;
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = std::wstring(L"\"") + self + L"\"";
    for (int i = 3; i < argc; ++i) command += std::wstring(L" \"") + argv[i] + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return 102;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return _wtoi(argv[2]);
}

void wait_as_asked(const std::wstring& how) {
    const std::wstring event_prefix = L"event:";
    if (how.compare(0, event_prefix.size(), event_prefix) != 0) {
        Sleep(static_cast<DWORD>(_wtoi(how.c_str())));
        return;
    }
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, how.substr(event_prefix.size()).c_str());
    if (event == nullptr) return;
    WaitForSingleObject(event, INFINITE);
    CloseHandle(event);
}

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wstring(argv[1]) == L"--launch") return launch(argc, argv);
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
    if (argc > 3) wait_as_asked(argv[3]);
    return _wtoi(argv[2]);
}
