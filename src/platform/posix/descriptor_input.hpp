// A descriptor as an input of the message queue (a socket, a pipe, a
// terminal), owned or only watched.
#pragma once

#include "platform/posix/unique_fd.hpp"
#include "platform/ui.hpp"

namespace zrk::platform::posix {

class DescriptorInput final : public Input {
public:
    // Watches `fd`; closes it at the end when `owned`.
    DescriptorInput(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~DescriptorInput() override {
        if (!owned_) (void)fd_.release();
    }
    DescriptorInput(const DescriptorInput&) = delete;
    DescriptorInput& operator=(const DescriptorInput&) = delete;

    int descriptor() const { return fd_.get(); }
    std::intptr_t native() const override { return fd_.get(); }
    Errno read(void* buffer, std::size_t n, std::size_t& got) override;

private:
    UniqueFd fd_;
    bool owned_;
};

}  // namespace zrk::platform::posix
