// A small DOS machine for the fuzz targets that read files: one temporary
// directory made once per process (drives A and C, C:\TEMP, C:\WINDOWS), a
// quiet user interface on a manual clock, and a way to put the input in a
// file. Removed again when the process ends normally.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos/dos_machine.hpp"
#include "platform/platform.hpp"
#include "platform/dos/manual_clock.hpp"
#include "platform/dos/queue_ui.hpp"

namespace zrk::fuzz {

// Draws nothing and answers every box with OK; a disk prompt nobody answers.
class QuietUi final : public platform::QueueUi {
public:
    void draw_image(platform::WindowHandle, const platform::Image&, int, int) override {}
    void draw_text(platform::WindowHandle, const std::string&, const platform::Rect&, unsigned,
                   platform::Colour) override {}
    int message_box(platform::WindowHandle, const std::string&, const std::string&,
                    unsigned) override {
        return platform::IDOK;
    }
    platform::DiskPromptAnswer disk_prompt(platform::WindowHandle, const std::string&,
                                           const std::string&, int, std::uint32_t) override {
        return platform::DiskPromptAnswer::nobody_answers;
    }
};

class World {
public:
    // `extra` is appended to the machine text (more drives, sections).
    explicit World(const std::string& extra = {}) {
        std::string pattern = "/tmp/zrk-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = std::filesystem::canonical(pattern).string();
        for (const char* dir : {"A", "C/TEMP", "C/WINDOWS/SYSTEM", "D"})
            std::filesystem::create_directories(root_ + "/" + dir);
        const std::string text = "[drive A]\ntype = fixed\npath = \"" + root_ + "/A\"\n" +
                                 "[drive C]\ntype = fixed\npath = \"" + root_ + "/C\"\n" +
                                 "[drive D]\ntype = fixed\npath = \"" + root_ + "/D\"\n" +
                                 "[environment]\nTMP = C:\\TEMP\n"
                                 "[windows]\ndirectory = C:\\WINDOWS\n"
                                 "[program]\npath = A:\\BOOT.EXE\n"
                                 "[memory]\nfree = 16777216\n" +
                                 extra;
        std::string error;
        machine_ = platform::dos::machine_from_text(text, root_, "fuzz machine", error);
        if (!machine_) {
            std::fprintf(stderr, "fuzz world: %s\n", error.c_str());
            std::abort();
        }
        platform::install<platform::Machine>(machine_.get());
        platform::install<platform::Clock>(&clock_);
        platform::install<platform::Ui>(&ui_);
    }
    ~World() {
        platform::install<platform::Ui>(nullptr);
        platform::install<platform::Clock>(nullptr);
        platform::install<platform::Machine>(nullptr);
        machine_.reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    const std::string& root() const { return root_; }
    // The host path of a path below the root, such as "A/WINDOWS.STP".
    std::string host(const std::string& relative) const { return root_ + "/" + relative; }
    platform::Machine& machine() { return *machine_; }

    // Writes a file below the root; the input of one run.
    void write(const std::string& relative, std::string_view bytes) const {
        std::ofstream f(host(relative), std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!f) std::abort();
    }

    std::string read(const std::string& relative) const {
        std::ifstream f(host(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

private:
    std::string root_;
    std::unique_ptr<platform::Machine> machine_;
    platform::ManualClock clock_{1000};
    QuietUi ui_;
};

}  // namespace zrk::fuzz
