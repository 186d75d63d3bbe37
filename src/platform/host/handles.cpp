// Ownership of the host's directories and files: one owner at a time, the
// native handle closed when its owner goes. The closing itself is the
// backend's (native_handle.hpp).
#include "platform/host/host.hpp"
#include "platform/host/native_handle.hpp"

namespace zrk::platform::host {

namespace {

// A destructor or an assignment has nobody to tell of a failed close.
void close_if_open(std::intptr_t native) {
    if (native != Directory::closed) (void)close_native(native);
}

}  // namespace

Directory::~Directory() { close_if_open(native_); }

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        close_if_open(native_);
        native_ = other.release();
    }
    return *this;
}

std::intptr_t Directory::release() {
    const std::intptr_t native = native_;
    native_ = closed;
    return native;
}

FileHandle::~FileHandle() { close_if_open(native_); }

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        close_if_open(native_);
        native_ = other.release();
    }
    return *this;
}

std::intptr_t FileHandle::release() {
    const std::intptr_t native = native_;
    native_ = closed;
    return native;
}

Errno FileHandle::close() {
    if (!is_open()) return EBADF;
    return close_native(release());
}

}  // namespace zrk::platform::host
