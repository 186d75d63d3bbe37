/*
 * Pins the number and the printed name of each listed status to literals, so that renumbering or
 * renaming one of them fails here instead of passing unnoticed.
 */
#include "system/status.hpp"

#include <gtest/gtest.h>

namespace zrk {
namespace {

TEST(Status, NumbersAreTheSharedVocabulary) {
    struct Case { Status status; unsigned number; const char* name; };
    const Case cases[] = {
        {Status::ok, 0, "ok"},
        {Status::no_memory, 5, "no_memory"},
        {Status::key_missing, 6, "key_missing"},
        {Status::field_too_long, 7, "field_too_long"},
        {Status::stopped, 8, "stopped"},
        {Status::cannot_read, 20, "cannot_read"},
        {Status::cannot_write, 21, "cannot_write"},
        {Status::not_found, 22, "not_found"},
        {Status::no_file_name, 23, "no_file_name"},
        {Status::invalid_drive, 26, "invalid_drive"},
        {Status::access_denied, 27, "access_denied"},
        {Status::failed, 29, "failed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status_number(c.status), c.number);
        EXPECT_STREQ(status_name(c.status), c.name);
    }
    // 42 is outside the table above; a number without a name still gives printable text, made of
    // the word status and the number itself.
    EXPECT_STREQ(status_name(static_cast<Status>(42)), "status 42");
}

}  // namespace
}  // namespace zrk
