// What the verbs of zarnok-media share: the verb table entry, host paths
// turned into paths of the tool's DOS machine (one drive over the host's
// root), error lines and the progress bar.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/printable.hpp"

namespace zrk::media {

constexpr const char* program_name = "zarnok-media";

// Exit codes: done, failed, wrong command line.
constexpr int exit_ok = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

struct Verb {
    const char* name;
    const char* synopsis;  // the line in the overview
    const char* summary;
    int (*run)(const std::vector<std::string>& args);
};

// The verbs, in the order the help lists them; each lives in its own file.
const std::vector<Verb>& verbs();
int run_expand(const std::vector<std::string>& args);
int run_compress(const std::vector<std::string>& args);
int run_list(const std::vector<std::string>& args);
int run_extract(const std::vector<std::string>& args);
int run_test(const std::vector<std::string>& args);
int run_author(const std::vector<std::string>& args);
int run_verify(const std::vector<std::string>& args);

// Installs the machine whose drive Z is the host's root, with the devices CON
// and NUL; false and a line on standard error when it cannot be made.
bool install_host_machine();

// The machine's path of a host path (relative ones from the working
// directory); false for a name the DOS side cannot carry (a backslash).
bool dos_path(const std::string& host_path, std::string& out);

// A text for the terminal: the control characters of the names in it
// escaped. Every line the tool prints that carries a name goes through it.
using platform::printable;

// "zarnok-media: VERB: what" on standard error, printable; exit_failed.
int fail(const char* verb, const std::string& what);
// The same with "(try 'zarnok-media VERB --help')"; exit_usage.
int usage_error(const char* verb, const std::string& what);
std::string errno_text(int error);

// The host file's size; false when it is not a regular file or missing.
bool host_file_size(const std::string& host_path, std::uint64_t& size, int& error);
// Why a FILE operand cannot be read, for the error line: "X is a directory",
// "X is not a regular file (a FIFO)", "cannot open X: ...".
std::string input_problem(const std::string& host_path, int error);
// Whether two host paths name the same existing file.
bool same_file(const std::string& a, const std::string& b);
// The last component of a host path, and the directory before it ("" for none).
std::string base_name(const std::string& host_path);
std::string join(const std::string& directory, const std::string& name);

// A bar on standard error, drawn only when it is a terminal and the work is large.
// Work of a size not known beforehand (an expansion) shows a count of
// megabytes instead, once it has grown large.
class Progress {
public:
    Progress(const std::string& label, std::uint64_t total);
    static Progress of_unknown_size(const std::string& label, bool quiet);
    ~Progress();
    Progress(Progress&&) = default;
    void update(std::uint64_t done);
    void finish();

private:
    std::string label_;
    std::uint64_t total_;
    bool shown_;
    bool counting_ = false;
    int drawn_percent_ = -1;
    std::uint64_t drawn_megabytes_ = 0;
};

}  // namespace zrk::media
