// The entry and the main window on the console backend: the title, the
// staging and status lines on standard output, a box on standard error, and
// the exit code.
#include <gtest/gtest.h>

#include <cstdio>

#include "bootstrap/main_window.hpp"
#include "bootstrap/shell.hpp"
#include "platform/dos/console_ui.hpp"
#include "platform/dos/manual_clock.hpp"
#include "support/drive_tree.hpp"

namespace zrk::boot {
namespace {

using namespace zrk::platform;

constexpr unsigned flags = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

TEST(MainWindowConsole, ARunOnTheConsoleWritesTitleStagingAndStatusLines) {
    zrk::test::DriveTree tree;
    tree.drive('A', "cdrom").drive('C');
    tree.build();
    ManualClock clock;
    // The clock goes in before the run, so the wait before the bootstrap passes on the manual
    // clock and not in real time.
    ScopedClock scoped_clock(clock);
    // Separate temporary files keep the lines and the box apart, so each stream can be compared
    // whole.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    {
        // The block ends the console and its scope before the files are read and closed below.
        ConsoleUi console(out, err, false);
        ScopedUi scoped(console);
        EXPECT_EQ(run_boot_program({"A:\\BOOT.EXE"},
                                   [&](int, const std::vector<std::string>&) {
                                       format_staging_text("Staging Directory: C:\\TEMP");
                                       draw_staging_line(flags, 0);
                                       format_message("Copy TAVIK.EXE");
                                       draw_status_line(flags, 0);
                                       show_message("Something went wrong.", MB_ICONEXCLAMATION);
                                       // Hiding the window adds no line to either stream, as the
                                       // exact texts below show.
                                       ui().show_window(process_values().main_window, SW_HIDE);
                                       return Status::ok;
                                   }),
                  0);
    }
    // Reads a whole stream from its start and then closes it, so it can be called only once for
    // each file.
    auto text = [](std::FILE* f) {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        int c;
        while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
        std::fclose(f);
        return s;
    };
    // The title line comes from the run itself, as the body above writes only the two lines after
    // it.
    EXPECT_EQ(text(out), "Zarnok Installer\nStaging Directory: C:\\TEMP\nCopy TAVIK.EXE\n");
    EXPECT_EQ(text(err), "Zarnok Installer: Something went wrong.\n");
}

}  // namespace
}  // namespace zrk::boot
