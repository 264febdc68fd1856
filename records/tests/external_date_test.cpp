/*
 * Checks how ExternalDateTime reads the server's displayed dates: "AUG 03, 2005@10:45" keeps its
 * time and a date alone becomes midnight, while hour 25, the numeric 3050803.1045 and an empty
 * string each give an invalid QDateTime.
 */
#include "records/external_date.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(ExternalDate, ReadsTheDateAsTheServerShowsIt)
{
    const std::vector<std::pair<QString, QDateTime>> cases = {
        {QStringLiteral("AUG 03, 2005@10:45"), QDateTime(QDate(2005, 8, 3), QTime(10, 45))},
        {QStringLiteral("JAN 10, 2012@14:15"), QDateTime(QDate(2012, 1, 10), QTime(14, 15))},
        {QStringLiteral("MAR 14, 2007"), QDateTime(QDate(2007, 3, 14), QTime(0, 0))},
        {QStringLiteral("AUG 03, 2005@25:00"), QDateTime()},
        {QStringLiteral("3050803.1045"), QDateTime()},
        {QString(), QDateTime()},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(ExternalDateTime(text), expected) << text.toStdString();
    }
}

} // namespace
