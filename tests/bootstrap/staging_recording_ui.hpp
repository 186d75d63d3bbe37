// A user interface for the bootstrap tests: the message model on a manual
// clock (pauses pass at once), with every drawn text, message box and disk
// prompt kept for the test. A disk prompt is closed as nobody at the terminal
// would: a changer puts in its next disk until all were turned down.
#pragma once

#include <string>
#include <vector>

#include "bootstrap/shell.hpp"
#include "platform/dos/disk_changer.hpp"
#include "platform/dos/manual_clock.hpp"
#include "platform/dos/queue_ui.hpp"

namespace zrk::test {

class RecordingUi : public platform::QueueUi {
public:
    struct Box {
        std::string text;
        std::string title;
        unsigned style = 0;
    };
    struct Text {
        std::string text;
        unsigned flags = 0;
    };

    struct Picture {
        int x = 0, y = 0, width = 0, height = 0;
    };
    void draw_image(platform::WindowHandle, const platform::Image& image, int x, int y) override {
        pictures.push_back({x, y, image.width, image.height});
    }
    void draw_text(platform::WindowHandle, const std::string& text, const platform::Rect&,
                   unsigned flags, platform::Colour) override {
        texts.push_back({text, flags});
    }
    int message_box(platform::WindowHandle, const std::string& text, const std::string& title,
                    unsigned style) override {
        boxes.push_back({text, title, style});
        return platform::IDOK;
    }
    platform::DiskPromptAnswer disk_prompt(platform::WindowHandle, const std::string& text,
                                           const std::string&, int drive,
                                           std::uint32_t disk_number) override {
        prompts.push_back(text);
        return changer_.after_prompt(drive, disk_number, false);
    }

    std::vector<Text> texts;
    std::vector<Picture> pictures;
    std::vector<Box> boxes;
    std::vector<std::string> prompts;

private:
    platform::DiskChanger changer_;
};

// The recording interface and a manual clock, installed for a scope, with
// the shell's shared buffers emptied.
struct RecordedSession {
    RecordedSession() {
        boot::process_values().message_buffer[0] = '\0';
        boot::process_values().staging_text[0] = '\0';
    }
    platform::ManualClock clock{1000};
    platform::ScopedClock scoped_clock{clock};
    RecordingUi ui;
    platform::ScopedUi scoped_ui{ui};
};

}  // namespace zrk::test
