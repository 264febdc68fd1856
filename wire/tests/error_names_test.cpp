/*
 * Checks the two lookups of error_names.h: ErrorName(), from a numeric code to its text, and
 * SocketCodeFromErrno(), from an errno value to a Winsock code. Both are driven by tables of
 * pairs, and each failure prints the input that caused it. A further test sweeps a whole range of
 * codes to catch gaps that the chosen pairs would miss.
 */
#include "wire/error_names.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace wire {
namespace {

TEST(ErrorNamesTest, NamesByCode)
{
    // The unknown codes sit next to or between known ones, such as 10072 just after 10071 and
    // 20003 just after 20002, so a range treated as full when it has holes would show. The text
    // for 20006 contains a bare CR, which must be kept.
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
    for (const auto &[code, name] : cases) {
        EXPECT_EQ(ErrorName(code), name) << code;
    }
}

TEST(ErrorNamesTest, EverySocketCodeInTheRangeHasAMnemonic)
{
    // A code absent from the table would come back as its decimal number and fail the prefix
    // check. Both ends, 10035 and 10071, are included.
    for (int code = 10035; code <= 10071; ++code) {
        EXPECT_TRUE(ErrorName(code).starts_with("WSAE")) << code;
    }
}

TEST(ErrorNamesTest, ErrnoMapsOntoTheSocketCodeOfTheSameMeaning)
{
    // EPIPE shares 10054 with ECONNRESET, so the mapping cannot be reversed. EAGAIN and
    // EWOULDBLOCK are the same number on Linux and must agree wherever they differ. Errors with no
    // socket counterpart, such as ENOENT, give 0, the same as no error.
    const std::pair<int, int> cases[] = {
        {EINTR, 10004},
        {EFAULT, 10014},
        {EINVAL, 10022},
        {EMFILE, 10024},
        {EWOULDBLOCK, 10035},
        {EAGAIN, 10035},
        {EINPROGRESS, 10036},
        {EALREADY, 10037},
        {ENOTSOCK, 10038},
        {EDESTADDRREQ, 10039},
        {EMSGSIZE, 10040},
        {EPROTOTYPE, 10041},
        {ENOPROTOOPT, 10042},
        {EPROTONOSUPPORT, 10043},
        {ESOCKTNOSUPPORT, 10044},
        {EOPNOTSUPP, 10045},
        {EPFNOSUPPORT, 10046},
        {EAFNOSUPPORT, 10047},
        {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049},
        {ENETDOWN, 10050},
        {ENETUNREACH, 10051},
        {ENETRESET, 10052},
        {ECONNABORTED, 10053},
        {ECONNRESET, 10054},
        {ENOBUFS, 10055},
        {EISCONN, 10056},
        {ENOTCONN, 10057},
        {ESHUTDOWN, 10058},
        {ETOOMANYREFS, 10059},
        {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061},
        {ELOOP, 10062},
        {ENAMETOOLONG, 10063},
        {EHOSTDOWN, 10064},
        {EHOSTUNREACH, 10065},
        {ENOTEMPTY, 10066},
        {EUSERS, 10068},
        {EDQUOT, 10069},
        {ESTALE, 10070},
        {EREMOTE, 10071},
        {EPIPE, 10054},
        {0, 0},
        {EPERM, 0},
        {ENOENT, 0},
    };
    for (const auto &[err, code] : cases) {
        EXPECT_EQ(SocketCodeFromErrno(err), code) << err;
    }
}

} // namespace
} // namespace wire
