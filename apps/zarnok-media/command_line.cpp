// The verbs' command lines over CLI11. Its own help and error texts are
// replaced by ours: each verb writes its help, and a wrong command line gets
// one line in the tool's form on standard error.
#include "command_line.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <map>

#include "media_tool.hpp"
#include "version_text.hpp"

namespace zrk::media {

struct VerbLine::Parser {
    const char* verb;
    void (*print_help)();
    CLI::App app;
    std::map<std::string, std::string> value_names;  // option name -> FILE
    std::vector<std::string>* names = nullptr;
};

VerbLine::VerbLine(const char* verb, void (*print_help)())
    : parser_(new Parser{verb, print_help, CLI::App(verb), {}, nullptr}) {
    parser_->app.set_help_flag();
    // Unknown options come back to us, to be named in our own words.
    parser_->app.allow_extras();
}

VerbLine::~VerbLine() = default;

void VerbLine::flag(const std::string& names, bool& into) { parser_->app.add_flag(names, into); }

void VerbLine::option(const std::string& names, const std::string& value_name,
                      std::optional<std::string>& into) {
    CLI::Option* o =
        parser_->app.add_option_function<std::string>(names, [&into](const std::string& v) { into = v; });
    o->type_name(value_name);
    parser_->value_names[o->get_name()] = value_name;
}

void VerbLine::operands(std::vector<std::string>& into) { parser_->app.add_option("operands", into); }

void VerbLine::names_after_separator(std::vector<std::string>& into) { parser_->names = &into; }

namespace {

// CLI11 starts such messages with the option's name: "--output: ...".
std::string option_named_in(const std::string& message) {
    const std::size_t colon = message.find(':');
    return colon == std::string::npos ? std::string() : message.substr(0, colon);
}

}  // namespace

std::optional<int> VerbLine::parse(const std::vector<std::string>& args) {
    Parser& p = *parser_;
    std::vector<std::string> words = args;
    if (p.names != nullptr) {
        const auto separator = std::find(words.begin(), words.end(), "--");
        if (separator != words.end()) {
            p.names->assign(separator + 1, words.end());
            words.erase(separator, words.end());
        }
    }
    // Help and version win over whatever else the line holds, as in gzip.
    for (const std::string& w : words) {
        if (w == "--") break;
        if (w == "-h" || w == "--help") {
            p.print_help();
            return exit_ok;
        }
        if (w == "--version") {
            std::printf("%s %s\n", program_name, zrk::version_text);
            return exit_ok;
        }
    }

    std::reverse(words.begin(), words.end());  // CLI11 takes them from the back
    try {
        p.app.parse(words);
    } catch (const CLI::ArgumentMismatch& e) {
        const std::string what = e.what();
        const std::string name = option_named_in(what);
        const auto known = p.value_names.find(name);
        if (known != p.value_names.end()) {
            if (what.find("missing") != std::string::npos) {
                return usage_error(p.verb, name + " needs " + known->second);
            }
            return usage_error(p.verb, name + " is given more than once");
        }
        return usage_error(p.verb, what);
    } catch (const CLI::ParseError& e) {
        return usage_error(p.verb, e.what());
    }
    // CLI11 hands back the "--" it took, besides the options it did not know.
    for (const std::string& word : p.app.remaining()) {
        if (word == "--") continue;
        return usage_error(p.verb, (word.size() > 1 && word[0] == '-' ? "unknown option " : "unexpected word ") + word);
    }
    return std::nullopt;
}

}  // namespace zrk::media
