// FAT's local times converted without a zone lookup per entry give what
// mktime gives, in zones with and without summer time (POSIX zone strings,
// which need no zone files), at the changes of offset and for the field
// values DOS leaves unchecked (month 0 and 13 to 15, day 0, 31 February,
// hour 24 to 31, minute 60 to 63, 60 and 62 seconds).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "image/fat_directory.hpp"

namespace zrk::test {
namespace {

struct Zone {
    const char* name;
    const char* tz;
};

const Zone zones[] = {
    {"utc", "UTC0"},
    {"central_europe", "CET-1CEST,M3.5.0,M10.5.0/3"},
    {"us_eastern", "EST5EDT,M3.2.0,M11.1.0"},
    {"lord_howe_half_hour", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"},
    {"southern_brazil_midnight", "<-03>3<-02>,M10.3.0/0,M2.3.0/0"},
};

std::uint16_t dos_date(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
std::uint16_t dos_time(int hour, int minute, int two_seconds) {
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | two_seconds);
}

class FatTimes : public ::testing::TestWithParam<Zone> {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        had_tz_ = old != nullptr;
        if (had_tz_) old_tz_ = old;
        ::setenv("TZ", GetParam().tz, 1);
        ::tzset();
    }
    void TearDown() override {
        if (had_tz_)
            ::setenv("TZ", old_tz_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool had_tz_ = false;
    std::string old_tz_;
};

TEST_P(FatTimes, AreWhatMktimeGives) {
    image::LocalTimes times;
    int checked = 0;
    const auto check = [&](std::uint16_t date, std::uint16_t time) {
        ASSERT_EQ(times.seconds(date, time), image::dos_time_to_seconds(date, time))
            << "date " << date << " time " << time;
        ++checked;
    };
    // Every fifth day of the FAT years at times around the usual changes.
    for (int year = 1980; year <= 2107; ++year)
        for (int month = 1; month <= 12; ++month)
            for (int day = 1; day <= 28; day += 5)
                for (const std::uint16_t time :
                     {dos_time(0, 0, 0), dos_time(0, 30, 0), dos_time(1, 59, 29), dos_time(2, 0, 0),
                      dos_time(2, 30, 0), dos_time(3, 0, 0), dos_time(12, 34, 28), dos_time(23, 59, 29)})
                    check(dos_date(year, month, day), time);
    // Every half hour of the days a zone changes in 2020 (and the days around).
    for (int month : {2, 3, 4, 10, 11})
        for (int day = 1; day <= 31; ++day)
            for (int half = 0; half < 48; ++half) check(dos_date(2020, month, day), dos_time(half / 2, (half % 2) * 30, 0));
    // Fields DOS does not check.
    for (int month : {0, 13, 14, 15})
        for (int day : {0, 1, 31}) check(dos_date(1999, month, day), dos_time(10, 0, 0));
    check(dos_date(2001, 2, 31), dos_time(5, 6, 7));
    check(dos_date(2107, 12, 31), dos_time(31, 63, 31));
    for (int hour : {24, 27, 31}) check(dos_date(2020, 3, 29), dos_time(hour, 61, 30));
    EXPECT_GT(checked, 50000);
}

INSTANTIATE_TEST_SUITE_P(Zones, FatTimes, ::testing::ValuesIn(zones),
                         [](const ::testing::TestParamInfo<Zone>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zrk::test
