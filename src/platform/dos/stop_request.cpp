// The note of a stop request, shared by the host's handlers (a signal
// handler, a console control handler on its own thread) and the run that
// looks at it: one atomic pointer to the request's name.
#include <atomic>

#include "platform/process.hpp"

namespace zrk::platform {

namespace {

std::atomic<const char*> requested{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free,
              "a signal handler may only store into a lock-free atomic");

}  // namespace

const char* stop_request() { return requested.load(); }

void request_stop(const char* name) {
    requested.store(name);
    wake_queue();
}

void clear_stop_request() { requested.store(nullptr); }

}  // namespace zrk::platform
