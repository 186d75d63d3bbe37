// Where the output of expand and compress goes, by gzip's rules: standard
// output (-c, -o -); a character device written in place (/dev/null); or a
// file, written under a temporary name beside it and given its name only when
// whole. The output is compared with the inputs as files, after the DOS
// machine has matched the names, and is never one of them; an existing file
// is replaced only when asked (-f).
#pragma once

#include <string>
#include <vector>

namespace zrk::media {

// A temporary name in the directory of a DOS path that nothing uses yet;
// false when none is free.
bool scratch_beside(const std::string& dos_path, std::string& out);

// A file the verb reads, by its name as given and its DOS path.
struct Input {
    std::string name;
    std::string dos_path;
};

class Output {
public:
    enum class Kind { standard_output, device, file };

    // Decides where `named` (a host path, "-" for standard output) is
    // written. False with the reason in `why`: one of the inputs, a
    // directory, an existing file without `force`, a name the machine
    // cannot carry.
    bool prepare(const std::string& named, bool force, const std::vector<Input>& inputs,
                 std::string& why);
    // Removes a half-written file.
    ~Output();
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    Kind kind() const { return kind_; }
    // Where the bytes go, for opening through the machine.
    const std::string& dos_path() const { return write_path_; }
    // The output as the user named it, for messages.
    const std::string& name() const { return named_; }

    // The file output gets the permission bits and the modification time of
    // this host file when it takes its name, as gzip gives them.
    void keep_mode_and_time_of(const std::string& host_path) { facts_from_ = host_path; }

    // The whole output takes its name. False with the reason in `why`.
    bool finish(std::string& why);
    // The name it was written under, as the host spells it, for the report.
    std::string written_name() const;

private:
    bool refuse_input(std::string& why) const;

    Kind kind_ = Kind::file;
    std::string named_;
    std::string final_path_;
    std::string write_path_;
    std::vector<Input> inputs_;
    std::string facts_from_;
    bool replaces_ = false;
    bool finished_ = false;
};

}  // namespace zrk::media
