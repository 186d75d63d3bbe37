// Stop requests on Windows: Ctrl+C, Ctrl+Break and the console closing reach
// a console control handler, which Windows calls on a thread of its own. It
// notes the request and posts the wake message to the thread that runs the
// message queue (the window's queue wakes at once; the console's notices at
// its next timer or input). A closing console ends the process once the
// handler returns, whatever it answers: the run gets that long to end its way.
// Our own headers first: <windows.h> has macros of their names (WM_CREATE).
#include "platform/process.hpp"

#include <windows.h>

#include <atomic>

namespace zrk::platform {

namespace {

// The queue's thread and its wake message while a watch lives (0: none).
std::atomic<DWORD> queue_thread{0};
std::atomic<UINT> wake_message{0};

BOOL WINAPI on_console_event(DWORD event) {
    // Asked again while the first is honoured: Windows's own handler ends it.
    if (stop_request() != nullptr) return FALSE;
    switch (event) {
    case CTRL_C_EVENT: request_stop("Ctrl+C"); return TRUE;
    case CTRL_BREAK_EVENT: request_stop("Ctrl+Break"); return TRUE;
    case CTRL_CLOSE_EVENT: request_stop("the console closing"); return TRUE;
    default: return FALSE;  // logoff and shutdown: not this program's to hold up
    }
}

class ConsoleStopWatch final : public StopWatch {
public:
    explicit ConsoleStopWatch(Ui& ui) {
        wake_message.store(ui.register_window_message(wake_message_name));
        queue_thread.store(GetCurrentThreadId());
        SetConsoleCtrlHandler(on_console_event, TRUE);
    }
    ~ConsoleStopWatch() override {
        SetConsoleCtrlHandler(on_console_event, FALSE);
        queue_thread.store(0);
    }
};

}  // namespace

std::unique_ptr<StopWatch> watch_for_stop_requests(Ui& ui, std::string&) {
    return std::make_unique<ConsoleStopWatch>(ui);
}

void wake_queue() {
    const DWORD thread = queue_thread.load();
    if (thread != 0) PostThreadMessageW(thread, wake_message.load(), 0, 0);
}

}  // namespace zrk::platform
