/*
 * Checks the text ErrorName gives for a code: a socket mnemonic, the broker's own wording, or the
 * decimal number when neither applies. One test compares exact texts, including codes just outside
 * the known ones; the other sweeps a range of socket codes for gaps.
 */
#include "wire/error_names.h"

#include <gtest/gtest.h>

namespace wire {
namespace {

TEST(ErrorNamesTest, NamesByCode)
{
    const std::pair<int, const char *> cases[] = {
        {10004, "WSAEINTR"},
        {10014, "WSAEFAULT"},
        {10022, "WSAEINVAL"},
        {10024, "WSAEMFILE"},
        {10035, "WSAEWOULDBLOCK"},
        {10054, "WSAECONNRESET"},
        {10061, "WSAECONNREFUSED"},
        {10067, "WSAEPROCLIM"},
        {10071, "WSAEREMOTE"},
        {10091, "WSASYSNOTREADY"},
        {10092, "WSAVERNOTSUPPORTED"},
        {10093, "WSANOTINITIALISED"},
        {11001, "WSAHOST_NOT_FOUND"},
        {11004, "WSANO_DATA"},
        {20001, "Insufficient Heap"},
        {20002, "M Error - Use ^MUVOB"},
        {20006, "RpcVersion cannot be empty.\rDefault is 0 (zero)."},
        {20111,
         "Executable file was invalid. Either it was not a Windows application or there was an error in "
         "the .EXE image."},
        {20201, "Remote procedure not registered to application."},
        // Outside both tables: the decimal number.
        {0, "0"},
        {-5, "-5"},
        {10013, "10013"},
        {10072, "10072"},
        {10090, "10090"},
        {11005, "11005"},
        {20003, "20003"},
        {20101, "20101"},
    };
    // ErrorName returns a std::string, so the comparison with the table's C string goes by
    // content; the code is printed to identify a failing row.
    for (const auto &[code, name] : cases) {
        EXPECT_EQ(ErrorName(code), name) << code;
    }
}

// Both ends count, 37 codes in all; 10072, just past the end, is expected as a plain number in the
// test above.
TEST(ErrorNamesTest, EverySocketCodeInTheRangeHasAMnemonic)
{
    for (int code = 10035; code <= 10071; ++code) {
        EXPECT_TRUE(ErrorName(code).starts_with("WSAE")) << code;
    }
}

} // namespace
} // namespace wire
