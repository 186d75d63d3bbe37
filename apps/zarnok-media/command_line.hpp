// A verb's command line, parsed with CLI11 in the ways of gzip and tar:
// options before, between or after the operands; -ofile, -o file, --output=file
// and --output file; short flags together (-qf); "--" ends the options, and "-"
// is an operand. Every verb takes --help (-h) and --version.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zrk::media {

class VerbLine {
public:
    // `print_help` writes the verb's help to standard output.
    VerbLine(const char* verb, void (*print_help)());
    ~VerbLine();
    VerbLine(const VerbLine&) = delete;
    VerbLine& operator=(const VerbLine&) = delete;

    // names: "-o,--output"; a flag is set when given.
    void flag(const std::string& names, bool& into);
    // An option with a value; `value_name` is what messages call it (FILE).
    void option(const std::string& names, const std::string& value_name,
                std::optional<std::string>& into);
    // Every operand, in order.
    void operands(std::vector<std::string>& into);
    // For verbs whose operands come in two lists (DISK... -- NAME...): the
    // words after the first "--". Without this, "--" only ends the options.
    void names_after_separator(std::vector<std::string>& into);

    // nullopt: the verb goes on. Else the exit code: 0 after the help or the
    // version was shown, exit_usage after one line on standard error.
    std::optional<int> parse(const std::vector<std::string>& args);

private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
};

}  // namespace zrk::media
