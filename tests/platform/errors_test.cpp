// The closed set of errno values (errors.hpp): every row of every errno table
// of the services names a value of it, so that a backend that maps its host's
// errors onto the set gives every table something it knows. The tables are
// found in the sources, so a new one is held to the rule without a list here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors.hpp"

namespace zrk::platform {
namespace {

namespace fs = std::filesystem;

struct Table {
    std::string file;
    std::string name;
    std::vector<std::string> errors;  // the first field of each row
    bool asserted = false;            // names_only_consumed_errors checks it where it stands
};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every constant array whose rows start with an errno name, in the services
// above the platform.
std::vector<Table> errno_tables() {
    const fs::path src = fs::path(ZRK_SOURCE_DIR) / "src";
    const std::regex table_start(R"(constexpr\s+\w+\s+(\w+)\[\]\s*=\s*\{)");
    const std::regex row(R"(\{\s*(E[A-Z0-9]+)\s*,)");
    std::vector<Table> tables;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
        const std::string relative = fs::relative(entry.path(), src).generic_string();
        if (relative.rfind("platform/", 0) == 0) continue;  // the side that produces them
        const std::string text = read_text(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), table_start), end; it != end; ++it) {
            const std::size_t body = static_cast<std::size_t>(it->position() + it->length());
            const std::size_t close = text.find("\n};", body);
            const std::string rows = text.substr(body, close - body);
            Table table{relative, (*it)[1].str(), {}, false};
            for (std::sregex_iterator r(rows.begin(), rows.end(), row), none; r != none; ++r)
                table.errors.push_back((*r)[1].str());
            if (table.errors.empty()) continue;  // not an errno table
            table.asserted = text.find("names_only_consumed_errors(" + table.name + ")") !=
                             std::string::npos;
            tables.push_back(table);
        }
    }
    return tables;
}

TEST(ErrnoSet, EveryRowOfEveryErrnoTableNamesAValueOfTheSet) {
    std::set<std::string> known;
    for (const ErrnoName& e : consumed_errors) known.insert(e.name);
    const std::vector<Table> tables = errno_tables();
    // The file-system services, the time stamp and the move each have theirs.
    ASSERT_GE(tables.size(), 3u) << "the tables were not found under " << ZRK_SOURCE_DIR;
    for (const Table& table : tables) {
        for (const std::string& error : table.errors)
            EXPECT_TRUE(known.count(error)) << table.file << ": " << table.name << " names " << error
                                            << ", which errors.hpp does not";
        EXPECT_TRUE(table.asserted) << table.file << ": " << table.name
                                    << " has no static_assert(names_only_consumed_errors(...))";
    }
}

TEST(ErrnoSet, NamesAndValuesAreDistinctAndNoneIsSuccess) {
    std::set<Errno> values;
    std::set<std::string> names;
    for (const ErrnoName& e : consumed_errors) {
        EXPECT_NE(e.value, 0) << e.name;
        EXPECT_TRUE(values.insert(e.value).second) << e.name << " repeats a value";
        EXPECT_TRUE(names.insert(e.name).second) << e.name << " is there twice";
        EXPECT_TRUE(is_consumed_error(e.value)) << e.name;
    }
    EXPECT_FALSE(is_consumed_error(0));
    EXPECT_FALSE(is_consumed_error(ELOOP)) << "a link in the way is a plain failure above";
}

struct Row {
    Errno error;
    int meaning;
};
constexpr Row sample_table[] = {{ENOENT, 1}, {EACCES, 2}, {ENOENT, 3}};
static_assert(names_only_consumed_errors(sample_table));
constexpr Row outside_table[] = {{ENOENT, 1}, {ELOOP, 2}};
static_assert(!names_only_consumed_errors(outside_table));

TEST(ErrnoSet, TheLookupTakesTheFirstRowOfAnErrorAndNothingForOthers) {
    ASSERT_NE(find_errno_row(sample_table, ENOENT), nullptr);
    EXPECT_EQ(find_errno_row(sample_table, ENOENT)->meaning, 1);
    EXPECT_EQ(find_errno_row(sample_table, EACCES)->meaning, 2);
    EXPECT_EQ(find_errno_row(sample_table, EIO), nullptr);
    EXPECT_EQ(find_errno_row(sample_table, 0), nullptr);
}

}  // namespace
}  // namespace zrk::platform
