// The values a new exam takes from its patient: the short social security
// number of the title and the age its .05 is filed with.
#include "editor/exam/new_exam.h"

#include <gtest/gtest.h>

TEST(NewExamValues, ShortSsnTakesTheLastFourDigitsOfEitherStoredForm)
{
    const std::pair<const char *, const char *> cases[] = {
        {"123-45-6789", "6789"}, // with dashes
        {"123456789", "6789"},   // nine digits
        {"12345678", ""},        // neither form
        {"123-45-67890", ""},    // too long for the dashed form
        {"", ""},                // none stored
    };
    for (const auto &[ssn, expected] : cases) {
        EXPECT_EQ(ShortSsn(QString::fromLatin1(ssn)), QString::fromLatin1(expected)) << ssn;
    }
}

TEST(NewExamValues, AgeIsTheWholeYearsBetweenTheDates)
{
    const struct
    {
        const char *visit, *birth, *age;
    } cases[] = {
        {"3050803", "2450101", "60"}, // birthday passed this year
        {"3050803", "2450901", "59"}, // birthday still to come
        {"3050803", "3040803", "1"},  // on the birthday
        {"3050803", "3050101", ""},   // under a year: no whole year to give
        {"3050803", "245010", ""},    // not a seven-digit birth date
        {"3050803", "", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AgeBetween(QString::fromLatin1(c.visit), QString::fromLatin1(c.birth)),
                  QString::fromLatin1(c.age))
            << c.visit << " " << c.birth;
    }
}
