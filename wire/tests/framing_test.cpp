/*
 * Pins down the exact bytes that the framing functions produce for requests and replies. Worked
 * examples compare whole messages, smaller tests cover one rule each, and a parameterised suite
 * probes the sizes at which a frame must be refused with FrameError. BuildRequest() writes into
 * the parameters it is given, so tests pass a named vector and some inspect it afterwards.
 */
#include "wire/framing.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace std::string_literals;

namespace wire {
namespace {

Param literal(std::string value)
{
    return Param{ParamKind::Literal, std::move(value), {}};
}

Param listOf(std::vector<ListEntry> entries)
{
    return Param{ParamKind::List, {}, std::move(entries)};
}

TEST(FramingTest, DivisionSetWorkedExample)
{
    // The counts nest. The block "0040500" is 7 bytes; the command is 1 + 16 + 1 + 5 + 7 = 30; the
    // body is 10 + 5 + 30 = 45. With the version chunk and the body count, 53 bytes follow the
    // head, and 53 / 10 gives 00005.
    std::vector<Param> params{literal("500")};
    const std::string request = BuildRequest("QDZ DIVISION SET", "1", params);
    // The literals are split after hex escapes because an escape takes in every hex digit that
    // follows: "\x01" and "1" written together would be one escape.
    EXPECT_EQ(request, "{YLQ}"
                       "00005"
                       "|\x01"
                       "1"
                       "00045"
                       "007YLQ;;;;"
                       "00030"
                       "0QDZ DIVISION SET^"
                       "00007"
                       "0040500"s);
    EXPECT_EQ(request.size(), 63u);
}

TEST(FramingTest, ListerWorkedExampleStoresByteOneAndMarksTheList)
{
    // The third entry has an empty value, which goes out as the single byte 1 with length 001.
    std::vector<Param> params{listOf({{"\"FILE\"", "509850.9"}, {"\"FIELDS\"", ".01"}, {"\"EMPTY\"", ""}})};
    const std::string request = BuildRequest("LMK LISTER", "0", params);
    EXPECT_EQ(request, "{YLQ}"
                       "00010"
                       "|\x01"
                       "0"
                       "00038"
                       "007YLQ;;;;"
                       "00023"
                       "1LMK LISTER^"
                       "00006"
                       "0032.x"
                       "006\"FILE\"008509850.9"
                       "008\"FIELDS\"003.01"
                       "007\"EMPTY\"001\x01"
                       "000"s);
    EXPECT_EQ(request.size(), 110u); // L = 100
    // The caller's own parameters are changed: the list gets the value ".x" and the empty entry
    // now holds byte 1.
    EXPECT_EQ(params[0].value, ".x");
    EXPECT_EQ(params[0].list[2].value, "\x01");
}

TEST(FramingTest, ConnectAndDisconnectWorkedExamples)
{
    // Here the length field is the full count, not a tenth: 2 + 5 for the version chunk, 5 for the
    // body count and 31 for the command make 43.
    EXPECT_EQ(BuildConnectRequest("10.1.2.3", 1041, "HOST1"), "{YLQ}00043|\x05"
                                                              "1.10800031TCPconnect^10.1.2.3^1041^HOST1^"s);
    EXPECT_EQ(DisconnectRequest(), "{YLQ}0001000005#BYE#");
    EXPECT_EQ(DisconnectRequest().size(), 20u);
}

TEST(FramingTest, CountPrefixAndVersionChunk)
{
    EXPECT_EQ(CountPrefix("abc", 3), "003abc");
    EXPECT_EQ(CountPrefix("", 5), "00000");
    // Only the count is reduced to its last three digits, 1234 to 234; the text itself is not cut.
    EXPECT_EQ(CountPrefix(std::string(1234, 'x'), 3), "234" + std::string(1234, 'x'));
    EXPECT_EQ(VersionChunk(""), "|\x01"
                                "0"s);
    EXPECT_EQ(VersionChunk("1.108"), "|\x05"
                                     "1.108"s);
}

TEST(FramingTest, EmptyVersionIsSentAsZero)
{
    std::vector<Param> params;
    EXPECT_EQ(BuildRequest("X", "", params), BuildRequest("X", "0", params));
}

TEST(FramingTest, EmptyListSendsItsItemButNoListLines)
{
    // With no entries, not even the closing "000" is sent, so the message ends with the parameter
    // block.
    std::vector<Param> params{listOf({})};
    const std::string request = BuildRequest("LMK LISTER", "0", params);
    // Fields 3 and 4 only: 3 + 38 bytes.
    EXPECT_EQ(request, "{YLQ}"
                       "00004"
                       "|\x01"
                       "0"
                       "00038"
                       "007YLQ;;;;"
                       "00023"
                       "1LMK LISTER^"
                       "00006"
                       "0032.x"s);
}

TEST(FramingTest, OneEntryListSendsTheEntryAndTheEndLine)
{
    std::vector<Param> params{listOf({{"A", "B"}})};
    const std::string request = BuildRequest("R", "0", params);
    EXPECT_TRUE(request.ends_with("0032.x001A001B000"));
    // Without the eleven bytes of list lines the field would be 00003. That difference is how
    // RequestParser knows that lines follow.
    EXPECT_EQ(request.substr(5, 5), "00004"); // 3 + 29 + 11 = 43
}

TEST(FramingTest, UnsetParamsAreSkippedAndOthersKeepTheirOrder)
{
    std::vector<Param> params{literal("A"), Param{}, Param{ParamKind::Reference, "B", {}}};
    const std::string request = BuildRequest("R", "0", params);
    // The default Param leaves no trace: the block count 00010 covers just "0020A" and "0021B",
    // five bytes each.
    EXPECT_TRUE(request.ends_with("R^000100020A0021B"));
}

TEST(FramingTest, ListLinesOfEveryListInParameterOrder)
{
    std::vector<Param> params{listOf({{"1", "a"}}), literal("x"), listOf({{"2", "b"}})};
    const std::string request = BuildRequest("R", "0", params);
    // The lines of both lists run together and share one closing "000", so the bytes no longer
    // show which list an entry came from.
    EXPECT_TRUE(request.ends_with("0032.x0020x0032.x0011001a0012001b000"));
    EXPECT_EQ(params[2].value, ".x");
}

TEST(FramingTest, LengthFieldKeepsFiveDigitsOfTheTenth)
{
    std::vector<ListEntry> entries;
    for (int i = 0; i < 700; ++i) {
        // Six digits plus 993 letters make a distinct subscript of 999 bytes, the longest that
        // three digits can count. A line takes 3 + 999 + 3 + 999 = 2004 bytes.
        entries.push_back({std::to_string(100000 + i) + std::string(993, 's'), std::string(999, 'v')});
    }
    std::vector<Param> params{listOf(std::move(entries))};
    const std::string request = BuildRequest("R", "0", params);
    // L is 1402840 here; a tenth of it, 140284, has six digits, and the field keeps 40284.
    const std::size_t length = request.size() - 10;
    ASSERT_GT(length, 1000000u);
    char expected[24];
    std::snprintf(expected, sizeof expected, "%05zu", (length / 10) % 100000);
    EXPECT_EQ(request.substr(5, 5), expected);
}

struct Refusal
{
    const char *name;
    std::string rpc;
    std::vector<Param> params;
    const char *mentions; // empty: must be accepted
};

class FramingLimitTest : public ::testing::TestWithParam<Refusal>
{
};

TEST_P(FramingLimitTest, RefusesWhatExceedsItsFrame)
{
    // A copy is needed because GetParam() gives a const reference and BuildRequest() modifies the
    // parameters.
    Refusal refusal = GetParam();
    if (std::string(refusal.mentions).empty()) {
        EXPECT_NO_THROW(BuildRequest(refusal.rpc, "0", refusal.params));
        return;
    }
    try {
        BuildRequest(refusal.rpc, "0", refusal.params);
        // FAIL() records the failure and returns; it throws nothing that the handler below could
        // catch.
        FAIL() << "accepted";
    } catch (const FrameError &error) {
        EXPECT_NE(std::string(error.what()).find(refusal.mentions), std::string::npos) << error.what();
    }
}

// Each literal of 990 bytes takes 3 + 1 + 990 = 994 bytes in the block, the figure behind the
// block cases below.
std::vector<Param> manyLiterals(int count, std::size_t length)
{
    return std::vector<Param>(static_cast<std::size_t>(count), literal(std::string(length, 'p')));
}

// Cases sit on both sides of a limit. A literal of 998 bytes fits because its type digit makes
// 999, while list subscripts and values have no type digit and may use all 999. 101 literals make
// 100394 bytes, too many for five digits; 100 make 99400 and fit. In "nameAndBlock" the name and
// the 49700-byte block each fit alone, but not in one command.
INSTANTIATE_TEST_SUITE_P(
    Frames, FramingLimitTest,
    ::testing::Values(
        Refusal{"literal998", "R", {literal(std::string(998, 'x'))}, ""},
        Refusal{"literal999", "R", {literal(std::string(999, 'x'))}, "parameter 0"},
        Refusal{"reference999", "R", {Param{ParamKind::Reference, std::string(999, 'x'), {}}}, "parameter 0"},
        Refusal{"subscript999", "R", {listOf({{std::string(999, 's'), std::string(999, 'v')}})}, ""},
        Refusal{"subscript1000", "R", {listOf({{std::string(1000, 's'), "v"}})}, "subscript"},
        Refusal{"value1000",
                "R",
                {literal("a"), listOf({{"s", std::string(1000, 'v')}})},
                "parameter 1 list value"},
        Refusal{"emptySubscript", "R", {listOf({{"", "v"}})}, "subscript is empty"},
        Refusal{"name", std::string(100000, 'n'), {}, "RPC name"},
        Refusal{"block", "R", manyLiterals(101, 990), "parameter block"},
        Refusal{"nameAndBlock", std::string(60000, 'n'), manyLiterals(50, 990), "together"},
        Refusal{"blockFits", std::string(100, 'n'), manyLiterals(100, 990), ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FramingTest, VersionLongerThanItsLengthByteIsRefused)
{
    std::vector<Param> params;
    // The version length travels in one byte, so 255 is the largest.
    EXPECT_THROW(BuildRequest("R", std::string(256, '1'), params), FrameError);
    EXPECT_NO_THROW(BuildRequest("R", std::string(255, '1'), params));
}

TEST(FramingTest, ReplyCarriesCountedSegmentsDataAndEot)
{
    // The s suffix keeps the NUL bytes; a plain literal would end at the first one.
    EXPECT_EQ(BuildReply(""), "\0\0\x04"s);
    EXPECT_EQ(BuildReply("a\r\nb", "err", "x"), "\x03"
                                                "err\x01x"
                                                "a\r\nb\x04"s);
    // A segment is cut to 255 bytes instead of being refused. The 259 bytes are the first count,
    // 255 letters, the second count, "d" and the EOT.
    const std::string reply = BuildReply("d", std::string(300, 'e'));
    EXPECT_EQ(static_cast<unsigned char>(reply[0]), 255);
    EXPECT_EQ(reply.size(), 1 + 255 + 1 + 1 + 1u);
    // CR LF goes between lines and not after the last; an empty line shows as two breaks in a row.
    EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb");
    EXPECT_EQ(JoinLines({}), "");
}

} // namespace
} // namespace wire
