// Date and time input, internal and external forms.
#include "server/data/date_time.h"

#include <gtest/gtest.h>

namespace server::data {
namespace {

// Parses date text, turns it into the internal and external forms and back, and compares times,
// all without a server. parseDateInput takes the moment to count from as an argument, so this
// fixed kNow makes inputs such as NOW and T-3 give the same answer on any day. A parse result
// carries either a value or an error text, and the tests check both sides.
const CivilTime kNow{2005, 8, 3, 10, 45, true};

TEST(DateInput, AcceptedFormsGiveTheInternalDate)
{
    // The first three digits of an internal date are the year less 1700: 2005 gives 305, so kNow
    // is 3050803.1045. T-3 counts back over the month's end to 31 July, and 5/3/45 is read as 1945
    // because 2045 lies after 2005.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"NOW", "3050803.1045"},
        {"t", "3050803"},
        {"T+1", "3050804"},
        {"T-3", "3050731"},
        {"T-365", "3040803"},
        {"T@1045", "3050803.1045"},
        {"T@9", "3050803.0900"},
        {"T@12a", "3050803.0000"},
        {"T@12p", "3050803.1200"},
        {"5/3/02@1:45p", "3020503.1345"},
        {"5/3/02@1:45am", "3020503.0145"},
        {"5/3/2002", "3020503"},
        {"12-31-1999", "2991231"},
        {"MAY 3,2002@13:45", "3020503.1345"},
        {"may 03, 2002", "3020503"},
        {"AUG 03, 2005@10:45", "3050803.1045"},
        {"FEB 29, 2004", "3040229"},
        {"3050803.1045", "3050803.1045"},
        {"3050803.1", "3050803.1000"},
        {"2450101", "2450101"},
        {"5/3/45", "2450503"}, // a two-digit year is never a later year
        {"8/4/05", "3050804"},
    };
    for (const auto &[input, internal] : cases) {
        const DateInput parsed = parseDateInput(input, kNow);
        ASSERT_TRUE(parsed.value) << input << ": " << parsed.error;
        EXPECT_EQ(toInternal(*parsed.value), internal) << input;
    }
}

TEST(DateInput, OtherTextIsRefusedWithAMessage)
{
    for (const char *input :
         {"", "YESTERDAY", "13/1/02", "2/30/2004", "FEB 29, 2005", "5/3/02@25:00", "T@1:60", "T@13p",
          "5/3/02/7", "T+", "T*2", "MAY", "XYZ 3,2002", "3051301", "5/3/02@", "1/1/1600"}) {
        const DateInput parsed = parseDateInput(input, kNow);
        EXPECT_FALSE(parsed.value) << input;
        EXPECT_FALSE(parsed.error.empty()) << input;
    }
}

TEST(DateForms, ExternalFormAndBackAgain)
{
    const CivilTime visit{2005, 8, 3, 10, 45, true};
    EXPECT_EQ(toExternal(visit), "AUG 03, 2005@10:45");
    EXPECT_EQ(toExternal(CivilTime{1945, 1, 1}), "JAN 01, 1945");
    EXPECT_EQ(fromInternal("3050803.1045"), visit);
    // Internal text that is too short, or that has an impossible time, gives no value.
    EXPECT_FALSE(fromInternal("30508"));
    EXPECT_FALSE(fromInternal("3050803.2460"));
}

TEST(DateForms, FutureComparison)
{
    EXPECT_TRUE(isAfter(CivilTime{2005, 8, 3, 10, 46, true}, kNow));
    EXPECT_FALSE(isAfter(CivilTime{2005, 8, 3}, kNow)); // today, no time
    EXPECT_TRUE(isAfter(CivilTime{2005, 8, 4}, kNow));
}

} // namespace
} // namespace server::data
