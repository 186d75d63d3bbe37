// Volume serial numbers, asked once per fixed volume (volume_serial.hpp).
#include "platform/win32/volume_serial.hpp"

#include <winternl.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zrk::platform::win32 {

namespace {

bool starts_with_nocase(const std::wstring& text, const wchar_t* prefix) {
    const std::size_t n = wcslen(prefix);
    return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

// The end of the first `count` names after `from` (a '\' before each).
std::size_t after_names(const std::wstring& path, std::size_t from, int count) {
    std::size_t at = from;
    for (int i = 0; i < count && at != std::wstring::npos; ++i)
        at = path.find(L'\\', at + 1);
    return at;
}

// The part of an object name that names the volume: "\Device\HarddiskVolume3",
// "\Device\Mup\server\share" (one per share), "\??\C:" (Wine). Empty where
// the volume's medium may change (floppies, CDs) or the name is not known:
// such volumes are asked every time.
std::wstring volume_key(const std::wstring& name) {
    if (starts_with_nocase(name, L"\\??\\") && name.size() >= 6 && name[5] == L':')
        return name.substr(0, 6);
    if (!starts_with_nocase(name, L"\\Device\\")) return {};
    if (starts_with_nocase(name, L"\\Device\\Floppy") || starts_with_nocase(name, L"\\Device\\CdRom"))
        return {};
    const std::size_t device_end = after_names(name, 7, 1);
    const bool network = starts_with_nocase(name, L"\\Device\\Mup\\") ||
                         starts_with_nocase(name, L"\\Device\\LanmanRedirector\\");
    const std::size_t end = network ? after_names(name, device_end, 2) : device_end;
    if (end == std::wstring::npos) return network ? std::wstring{} : name;
    return name.substr(0, end);
}

std::wstring object_name(HANDLE file) {
    std::vector<unsigned char> buffer(sizeof(UNICODE_STRING) + 2 * 32768);
    ULONG length = 0;
    if (NtQueryObject(file, ObjectNameInformation, buffer.data(),
                      static_cast<ULONG>(buffer.size()), &length) < 0)
        return {};
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

std::uint32_t ask_volume(HANDLE file) {
    DWORD serial = 0;
    if (!GetVolumeInformationByHandleW(file, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
        return 0;
    return serial;
}

}  // namespace

std::uint32_t volume_serial(HANDLE file) {
    static std::mutex guard;
    static std::map<std::wstring, std::uint32_t> known;
    const std::wstring key = volume_key(object_name(file));
    if (key.empty()) return ask_volume(file);
    {
        std::lock_guard<std::mutex> lock(guard);
        if (auto found = known.find(key); found != known.end()) return found->second;
    }
    const std::uint32_t serial = ask_volume(file);
    if (serial != 0) {
        std::lock_guard<std::mutex> lock(guard);
        known.emplace(key, serial);
    }
    return serial;
}

}  // namespace zrk::platform::win32
