// Follows the programs the tests start: a watch of the host's starter, kept
// for the whole test program (the collecting threads report to it when the
// programs end, also after the start's scope is over).
#include "support/started_programs.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

namespace zrk::test {

namespace {

class Followed final : public platform::ProgramWatch {
public:
    void started(int process_id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        programs_[process_id] = std::nullopt;
        last_started_ = process_id;
    }
    void ended(int process_id, int exit_code) override {
        std::lock_guard<std::mutex> lock(mutex_);
        programs_[process_id] = exit_code;
        // Under the lock: the waiter may go on as soon as it has it.
        ended_.notify_all();
    }
    int take_last_started() {
        std::lock_guard<std::mutex> lock(mutex_);
        const int pid = last_started_;
        last_started_ = 0;
        return pid;
    }
    bool wait(int process_id, int& exit_code) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto it = programs_.find(process_id);
        if (it == programs_.end()) return false;
        ended_.wait(lock, [&] { return programs_[process_id].has_value(); });
        exit_code = *programs_[process_id];
        programs_.erase(process_id);
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::map<int, std::optional<int>> programs_;  // pid -> exit code once collected
    int last_started_ = 0;
};

// Never destroyed: collecting threads may report to it while the process exits.
Followed& followed() {
    static Followed* f = new Followed;
    return *f;
}

}  // namespace

unsigned start_host_program(const std::string& dos_path, const std::vector<std::string>& words,
                            const platform::StartOptions& options, int* process_id) {
    platform::ScopedProgramWatch watch(followed());
    (void)followed().take_last_started();
    const unsigned code = platform::host_program_starter().start(dos_path, words, options);
    const int pid = followed().take_last_started();
    if (process_id != nullptr) *process_id = code >= platform::exec_success_floor ? pid : 0;
    return code;
}

bool wait_for_started_program(int process_id, int& exit_code) {
    return followed().wait(process_id, exit_code);
}

}  // namespace zrk::test
