// The DOS devices of the tools' machines: CON is standard output (expand -c)
// when written and standard input ("-") when read, and NUL takes every byte and keeps none (the test verb). Their names are
// never what dos_path makes of a host path, which always has a drive.
#pragma once

#include <string>

#include "platform/platform.hpp"

namespace zrk::media {

constexpr const char* console_device = "CON";
constexpr const char* null_device = "NUL";

bool is_device(const std::string& dos_path);

// Another machine with the two devices: they open for writing, and the copy
// engine's attribute and time calls on them do nothing and succeed.
class DeviceMachine final : public platform::ForwardingMachine {
public:
    using ForwardingMachine::ForwardingMachine;

    platform::Errno open_file(const std::string& path, platform::OpenMode mode, bool text,
                              std::unique_ptr<platform::File>& out) override;
    platform::Errno get_attributes(const std::string& path, platform::FileAttributes& out) override;
    platform::Errno set_read_only(const std::string& path, bool read_only) override;
    platform::Errno check_access(const std::string& path, bool write) override;
    platform::Errno delete_file(const std::string& path) override;
    platform::Errno set_file_times(const std::string& path, const platform::FileTimes& times) override;
    platform::Errno host_path(const std::string& path, std::string& out) override;
};

}  // namespace zrk::media
