// Paths of the build tree as the Windows programs under test see them. Wine
// maps the host's root to drive Z:, so /work/build/x.exe is Z:\work\build\x.exe.
#pragma once

#include <windows.h>

#include <string>

namespace zrk::test {

inline std::string from_host(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return "Z:" + path;
}

// A fresh, empty directory under the Windows temporary directory.
inline std::string fresh_windows_directory(const char* what) {
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    static unsigned serial = 0;
    for (;;) {
        std::string path = std::string(base) + "zrk-" + what + "-" +
                           std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
        if (CreateDirectoryA(path.c_str(), nullptr)) return path;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
}

// Removes a directory tree made by a test.
inline void remove_tree(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            const std::string child = path + "\\" + name;
            SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) remove_tree(child);
            else DeleteFileA(child.c_str());
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
    RemoveDirectoryA(path.c_str());
}

}  // namespace zrk::test
