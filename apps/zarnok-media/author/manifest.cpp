// The manifest's line format: a keyword and its words, # to the end of the
// line a comment, blank lines ignored.
#include "author/manifest.hpp"

#include <sstream>
#include <vector>

#include "author/stored_names.hpp"
#include "media/map_line.hpp"

namespace zrk::media::author {

namespace {

// Reads the manifest text line by line into the caller's Manifest. parse_manifest counts the line,
// cuts its comment and passes the remainder to Reader::line, which splits it into words and
// branches on the first. File names go through Reader::file_name, which checks them, puts them in
// upper case and records the line that first named them. The first bad line ends the reading, and
// what earlier lines set stays in the Manifest.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// The text after the keyword, blanks around it dropped.
std::string rest_after_keyword(const std::string& line, const std::string& keyword) {
    // For "product  Big Tool " the search starts at 7, the name begins at 9 and ends at 16, so 8
    // characters are returned. A keyword alone finds no start and gives "".
    std::size_t at = line.find(keyword) + keyword.size();
    std::size_t end = line.find_last_not_of(" \t\r");
    at = line.find_first_not_of(" \t", at);
    return at == std::string::npos || end < at ? "" : line.substr(at, end - at + 1);
}

// Holds references, so the Manifest and the error text must outlive it.
struct Reader {
    Manifest& m;
    std::string& error;
    unsigned line_number = 0;

    bool refuse(const std::string& what) {
        error = std::to_string(line_number) + ": " + what;
        return false;
    }

    // An empty problem text means the name is acceptable; `out` is written only then.
    bool file_name(const std::string& word, std::string& out) {
        const std::string problem = name_problem(word);
        if (!problem.empty()) return refuse("cannot take the file name " + word + ": " + problem);
        out = upper(word);
        m.named.emplace(out, line_number);
        return true;
    }

    // Names before a bad one are already in the set when this fails; repeated names collapse into
    // one.
    bool names_into(const std::vector<std::string>& w, std::set<std::string>& into) {
        if (w.size() < 2) return refuse(w[0] + " needs at least one file name");
        for (std::size_t i = 1; i < w.size(); ++i) {
            std::string name;
            if (!file_name(w[i], name)) return false;
            into.insert(name);
        }
        return true;
    }

    bool line(const std::string& text) {
        const std::vector<std::string> w = words_of(text);
        // Blank lines and lines that held only a comment end up here without words.
        if (w.empty()) return true;
        const std::string& key = w[0];
        if (key == "installer") {
            if (w.size() != 2) return refuse("installer takes one file name");
            return file_name(w[1], m.installer);
        }
        if (key == "target") {
            if (w.size() != 3) return refuse("target takes a file name and the name to stage it under");
            std::string source, staged;
            if (!file_name(w[1], source)) return false;
            // The staged name is checked but keeps its case, and it is not recorded in `named`,
            // which holds source names only.
            const std::string problem = name_problem(w[2]);
            if (!problem.empty()) return refuse("cannot stage under the name " + w[2] + ": " + problem);
            // A later target line for the same source replaces the earlier one, as start_disk does
            // below.
            m.targets[source] = w[2];
            return true;
        }
        if (key == "whole") return names_into(w, m.whole);
        if (key == "plain") return names_into(w, m.plain);
        if (key == "loose") return names_into(w, m.loose);
        if (key == "disk") {
            if (w.size() != 3) return refuse("disk takes a file name and a disk number");
            std::string name;
            if (!file_name(w[1], name)) return false;
            std::uint32_t disk = 0;
            // The digit and length tests come first, so stoul cannot throw or overflow. "007"
            // gives 7, while "000" gives 0 and is refused.
            if (w[2].find_first_not_of("0123456789") != std::string::npos || w[2].size() > 3 ||
                (disk = static_cast<std::uint32_t>(std::stoul(w[2]))) == 0)
                return refuse("the disk number must be from 1 to 999, not " + w[2]);
            m.start_disk[name] = disk;
            return true;
        }
        if (key == "size") {
            // The parsed value only serves as a check; the field is kept as written. A word
            // without any digit, such as "K", is refused whatever parse_size says.
            std::uint32_t value = 0;
            if (w.size() != 2 || !parse_size(w[1].c_str(), value) || w[1].empty() ||
                w[1].find_first_of("0123456789") == std::string::npos)
                return refuse("size takes one size field such as 1500K, 2M or 700000");
            m.size_field = w[1];
            return true;
        }
        if (key == "product") {
            // Taken from the line, not the words, so the spacing inside the name survives.
            const std::string name = rest_after_keyword(text, key);
            if (name.empty()) return refuse("product needs the product's name");
            if (name.find('"') != std::string::npos)
                return refuse("the product's name cannot hold a double quote");
            m.product = name;
            return true;
        }
        return refuse("unknown keyword '" + key +
                      "' (installer, target, whole, plain, disk, loose, size, product)");
    }
};

}  // namespace

bool parse_manifest(const std::string& text, Manifest& out, std::string& error) {
    Reader reader{out, error};
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Counted before anything is skipped, so blank and comment lines keep the numbers in
        // messages true to the text.
        ++reader.line_number;
        // A comment starts with a # that begins a word (DOS names may hold #).
        for (std::size_t at = line.find('#'); at != std::string::npos; at = line.find('#', at + 1)) {
            // In "A#1.EXE # note" the first # follows a letter and stays; the second follows a
            // blank, and the line is cut there.
            if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') {
                line.erase(at);
                break;
            }
        }
        if (!reader.line(line)) return false;
    }
    return true;
}

}  // namespace zrk::media::author
