// A stand-in for the installer (TAVIK.EXE) in the Windows end-to-end tests.
// It runs in the staging directory, as the real one does, and writes a report
// to the file ZRK_TEST_REPORT names:
//   arg[WORD]            each of its argument words after its own name
//   cwd[DIRECTORY]       where it was started
//   same[NAME]           a staged file equal, byte for byte, to ZRK_TEST_ORIGINALS\NAME
//   differs[NAME]        a staged file that is not
// It leaves what an installer leaves: zrkinst.map (the staged BOOT.MAP,
// renamed: the cleanup's list) and, when ZRK_TEST_FOLLOWUP names a program, boot.zrk
// naming it. Then it ends the bootstrap's wait as an installer does: it
// registers WM_ZARNOK_EXIT_INSTALL and posts it to the window of class
// BootClass.
// Started under the name FOLLOWUP.EXE it is the follow-up program instead,
// and only writes "followup" into ZRK_TEST_REPORT.followup.
// With ZRK_TEST_LAUNCH=1 it is a launcher, as a small setup.exe is: it starts
// itself again with the same words and ends at once. The setup it started
// waits a second (a bootstrap that took the launcher's end for the
// installer's would clean up meanwhile), then does all of the above.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string variable(const char* name) {
    char value[1024] = {};
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value) : std::string();
}

bool read_whole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::vector<std::string> names_in(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((directory + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return names;
}

}  // namespace

bool started_as_followup() {
    char own[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, own, MAX_PATH);
    const std::string path = own;
    const std::string name = path.substr(path.find_last_of('\\') + 1);
    return _stricmp(name.c_str(), "FOLLOWUP.EXE") == 0;
}

int start_setup() {
    SetEnvironmentVariableA("ZRK_TEST_LAUNCH", "setup");
    char own[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, own, MAX_PATH);
    std::string line = GetCommandLineA();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(own, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return 5;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return 0;
}

int main(int argc, char** argv) {
    const std::string launch = variable("ZRK_TEST_LAUNCH");
    if (launch == "1") return start_setup();
    if (launch == "setup") Sleep(1000);
    const std::string report_path = variable("ZRK_TEST_REPORT");
    if (started_as_followup()) {
        std::ofstream(report_path + ".followup", std::ios::binary) << "followup\n";
        return 0;
    }
    const std::string originals = variable("ZRK_TEST_ORIGINALS");
    std::FILE* report = std::fopen(report_path.c_str(), "wb");
    if (report == nullptr) return 3;
    for (int i = 1; i < argc; ++i) std::fprintf(report, "arg[%s]\n", argv[i]);
    char here[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, here);
    std::fprintf(report, "cwd[%s]\n", here);
    for (const std::string& name : names_in(originals)) {
        std::string expected, staged;
        if (!read_whole(originals + "\\" + name, expected)) continue;
        if (!read_whole(name, staged)) continue;  // not part of this set
        std::fprintf(report, "%s[%s]\n", staged == expected ? "same" : "differs", name.c_str());
    }
    std::fclose(report);

    MoveFileA("BOOT.MAP", "zrkinst.map");
    const std::string followup = variable("ZRK_TEST_FOLLOWUP");
    if (!followup.empty()) std::ofstream("boot.zrk", std::ios::binary) << "BOOT=" << followup << "\r\n";

    const UINT exit_message = RegisterWindowMessageA("WM_ZARNOK_EXIT_INSTALL");
    HWND bootstrap = FindWindowA("BootClass", nullptr);
    if (bootstrap == nullptr || !PostMessageA(bootstrap, exit_message, 0, 0)) return 4;
    return 0;
}
