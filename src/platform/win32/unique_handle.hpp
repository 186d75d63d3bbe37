// A Windows handle closed on every way out (null and INVALID_HANDLE_VALUE
// both mean none, as the calls that make handles give one or the other).
#pragma once

#include <windows.h>

namespace zrk::platform::win32 {

class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~UniqueHandle() {
        if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) CloseHandle(h_);
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    // Where a call that opens writes the handle it made.
    HANDLE& slot() { return h_; }
    HANDLE get() const { return h_; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }

private:
    HANDLE h_;
};

}  // namespace zrk::platform::win32
