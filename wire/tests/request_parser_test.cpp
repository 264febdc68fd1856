/*
 * Checks the request parser against bytes from BuildRequest, BuildConnectRequest and
 * DisconnectRequest, and against frames put together by hand. A table of calls is encoded, fed to
 * a RequestParser whole or byte by byte, and taken out with next(), which gives nothing until a
 * request is complete and throws ParseError on a malformed one. Expected parameters come from the
 * encoded copy after asParsed has reshaped it, because the wire form does not keep everything the
 * caller passed. The remaining tests cover malformed frames and a parser with a size cap.
 */
#include "wire/framing.h"
#include "wire/request_parser.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace std::string_literals;

namespace wire {
namespace {

Param literal(std::string value)
{
    return Param{ParamKind::Literal, std::move(value), {}};
}

Param reference(std::string value)
{
    return Param{ParamKind::Reference, std::move(value), {}};
}

Param listOf(std::vector<ListEntry> entries)
{
    return Param{ParamKind::List, {}, std::move(entries)};
}

// What the server sees of params after encoding: no unset ones, and every
// list line on the first List parameter.
std::vector<Param> asParsed(std::vector<Param> encoded)
{
    std::vector<Param> seen;
    std::vector<ListEntry> lines;
    for (Param &param : encoded) {
        if (param.kind == ParamKind::Unset) {
            continue;
        }
        // Lines from every list are pooled in parameter order, and the parameter is emptied before
        // it is copied, so a second List compares as empty. For twoLists the result is a list of
        // a, b and c, then the literal m, then an empty list.
        lines.insert(lines.end(), param.list.begin(), param.list.end());
        param.list.clear();
        seen.push_back(param);
    }
    for (Param &param : seen) {
        if (param.kind == ParamKind::List) {
            param.list = lines;
            break;
        }
    }
    return seen;
}

struct CallCase
{
    const char *name;
    std::string rpc;
    std::string version;
    std::vector<Param> params;
};

const std::vector<CallCase> &callCases()
{
    // In longItems the literal has 998 characters because its three-digit item length also counts
    // the type digit, which makes 999; subscripts and values of list lines carry no type digit and
    // can use all 999.
    static const std::vector<CallCase> cases = {
        {"noParams", "YLQ IM HERE", "1.106", {}},
        {"emptyVersion", "X", "", {literal("a")}},
        {"literal", "QDZ DIVISION SET", "1", {literal("500")}},
        {"emptyLiteral", "R", "0", {literal("")}},
        {"reference", "R", "0", {reference("^TMP(\"X\")")}},
        {"unsetBetween", "R", "0", {literal("A"), Param{}, reference("B"), Param{}}},
        {"lister",
         "LMK LISTER",
         "0",
         {listOf({{"\"FILE\"", "509850.9"}, {"\"FIELDS\"", ".01"}, {"\"E\"", ""}})}},
        {"emptyList", "R", "0", {literal("x"), listOf({})}},
        {"oneEntryList", "R", "0", {listOf({{"1", "v"}})}},
        {"emptyValueList", "R", "0", {listOf({{"1", ""}, {"2", ""}})}},
        {"twoLists", "R", "0", {listOf({{"a", "1"}}), literal("m"), listOf({{"b", "2"}, {"c", ""}})}},
        {"caretInName", "A^B", "0", {literal("^00005")}},
        {"longItems",
         "R",
         "0",
         {literal(std::string(998, 'x')), listOf({{std::string(999, 's'), std::string(999, 'v')}})}},
        {"sizeNearTen", "RR", "0", {listOf({{"ab", "cd"}})}},
    };
    return cases;
}

// Copies the parameters because the shared cases are const, and leaves in encoded the very vector
// BuildRequest worked on, which the caller must hand to expectCall.
std::string encode(const CallCase &call, std::vector<Param> &encoded)
{
    encoded = call.params;
    return BuildRequest(call.rpc, call.version, encoded);
}

// A failed ASSERT ends only this function, so a caller's loop goes on to its next case. An empty
// version is expected back as "0".
void expectCall(const Request &request, const CallCase &call, const std::vector<Param> &encoded)
{
    ASSERT_EQ(request.kind, Request::Kind::Call) << call.name;
    EXPECT_EQ(request.call.remoteProcedure, call.rpc) << call.name;
    EXPECT_EQ(request.call.rpcVersion, call.version.empty() ? "0" : call.version) << call.name;
    EXPECT_EQ(request.call.params, asParsed(encoded)) << call.name;
}

TEST(RequestParserTest, CallsRoundTripInOneFeed)
{
    for (const CallCase &call : callCases()) {
        std::vector<Param> encoded;
        RequestParser parser;
        parser.feed(encode(call, encoded));
        const std::optional<Request> request = parser.next();
        ASSERT_TRUE(request) << call.name;
        expectCall(*request, call, encoded);
        EXPECT_EQ(parser.pending(), 0u) << call.name;
        EXPECT_FALSE(parser.next()) << call.name;
    }
}

TEST(RequestParserTest, BackToBackOrByteByByteParseTheSame)
{
    std::string stream = BuildConnectRequest("127.0.0.1", 40123, "HOST1");
    std::vector<std::vector<Param>> encoded(callCases().size());
    for (std::size_t i = 0; i < callCases().size(); ++i) {
        stream += encode(callCases()[i], encoded[i]);
    }
    stream += DisconnectRequest();

    auto check = [&](const std::vector<Request> &requests, const char *how) {
        // The extra two are the connect in front and the disconnect at the end, which is why case
        // i is found at index i + 1. The size must be asserted first, since front(), back() and
        // the indexing need those elements to exist.
        ASSERT_EQ(requests.size(), callCases().size() + 2) << how;
        EXPECT_EQ(requests.front().kind, Request::Kind::Connect) << how;
        EXPECT_EQ(requests.front().connect.address, "127.0.0.1") << how;
        EXPECT_EQ(requests.front().connect.port, 40123) << how;
        EXPECT_EQ(requests.front().connect.hostName, "HOST1") << how;
        for (std::size_t i = 0; i < callCases().size(); ++i) {
            expectCall(requests[i + 1], callCases()[i], encoded[i]);
        }
        EXPECT_EQ(requests.back().kind, Request::Kind::Disconnect) << how;
    };

    RequestParser whole;
    whole.feed(stream);
    std::vector<Request> fromWhole;
    while (auto request = whole.next()) {
        fromWhole.push_back(std::move(*request));
    }
    check(fromWhole, "one feed");

    RequestParser bytes;
    std::vector<Request> fromBytes;
    for (const char c : stream) {
        bytes.feed(std::string_view(&c, 1));
        // Asking after each byte makes next() face every possible cut of the stream, including
        // cuts inside length fields and items.
        while (auto request = bytes.next()) {
            fromBytes.push_back(std::move(*request));
        }
    }
    check(fromBytes, "byte by byte");
    EXPECT_EQ(bytes.pending(), 0u);
}

TEST(RequestParserTest, CompleteCallIsYieldedWithoutWaitingForMore)
{
    std::vector<Param> params{listOf({})};
    const std::string request = BuildRequest("R", "0", params);
    RequestParser parser;
    // Holds back the final byte: next() must give nothing and pending() must count all the bytes
    // fed, then that single byte must complete the call.
    parser.feed(request.substr(0, request.size() - 1));
    EXPECT_FALSE(parser.next());
    EXPECT_EQ(parser.pending(), request.size() - 1);
    parser.feed(request.substr(request.size() - 1));
    EXPECT_TRUE(parser.next());
}

// A well-framed call of body `body` (fields 3 and 4) with a correct length field.
std::string callWithBody(const std::string &body, const std::string &listLines = "")
{
    // The literal is split after \x01 because a hex escape takes in each hex digit that follows,
    // so \x010 would be read as one character.
    const std::string rest = "|\x01"
                             "0"s +
                             CountPrefix(body, 5) + listLines;
    char field[24];
    // The field holds the length of rest in tens, rounded down: 43 bytes are written as 00004.
    // With the five-character {YLQ} in front it fills the first ten characters, which
    // lengthFieldOff cuts away with substr(10).
    std::snprintf(field, sizeof field, "%05zu", rest.size() / 10);
    return "{YLQ}" + std::string(field) + rest;
}

struct Malformed
{
    const char *name;
    // A std::string and not a C string, because emptyVersionChunk holds a zero byte; the s suffix
    // on its literal keeps the bytes after it.
    std::string bytes;
};

TEST(RequestParserTest, MalformedRequestsAreRefused)
{
    const std::string envelope(kEnvelope);
    // In the connect frames the length field counts the bytes from the bar on. With 31 characters
    // of command that is 1 + 1 + 5 + 5 + 31 = 43, so connectBadPort has the right length and fails
    // on 10x1, while connectLengthOff says 42 for the same count. An edited case needs its counts
    // redone, or it is refused for another reason.
    const Malformed cases[] = {
        {"badHeader", "{YLX}00005|\x01"
                      "1"s},
        {"nonDigitLength", "{YLQ}00a05|\x01"
                           "1"s},
        {"emptyVersionChunk", "{YLQ}00004|\x00"
                              "00010007YLQ;;;;00000"s},
        {"nonDigitBodyLength", "{YLQ}00004|\x01"
                               "0000x0"s},
        {"unknownBody", callWithBody("008YLQ;;;;00000")},
        {"commandLongerThanBody", callWithBody(envelope + "000110R^00000")},
        {"blockLongerThanCommand", callWithBody(envelope + "000080R^00009")},
        {"noCaret", callWithBody(envelope + "000060R0000")},
        {"badK", callWithBody(envelope + "000082R^00000")},
        {"itemCutShort", callWithBody(envelope + "000130R^00005005ab")},
        {"itemWithoutType", callWithBody(envelope + "000110R^00003000")},
        {"unknownTypeDigit", callWithBody(envelope + "000140R^000060033.x")},
        {"listLinesWithoutList", callWithBody(envelope + "000120R^000040010", "001a001b000")},
        {"badListLine", callWithBody(envelope + "000141R^000060032.x", "00xa001b000")},
        {"lengthFieldOff",
         "{YLQ}00007" + callWithBody(envelope + "000141R^000060032.x", "001a001b000").substr(10)},
        {"notTheDisconnect", "{YLQ}0001000005#BYX#"s},
        {"connectBadPort", "{YLQ}00043|\x05"
                           "1.10800031TCPconnect^10.1.2.3^10x1^HOST1^"s},
        {"connectPortTooLarge", "{YLQ}00044|\x05"
                                "1.10800032TCPconnect^10.1.2.3^70000^HOST1^"s},
        {"connectMissingField", "{YLQ}00037|\x05"
                                "1.10800025TCPconnect^10.1.2.3^1041^"s},
        {"connectLengthOff", "{YLQ}00042|\x05"
                             "1.10800031TCPconnect^10.1.2.3^1041^HOST1^"s},
    };
    for (const Malformed &c : cases) {
        RequestParser whole;
        EXPECT_THROW(
            {
                whole.feed(c.bytes);
                whole.next();
            },
            ParseError)
            << c.name;
        RequestParser bytes;
        EXPECT_THROW(
            {
                for (const char b : c.bytes) {
                    bytes.feed(std::string_view(&b, 1));
                    bytes.next();
                }
            },
            ParseError)
            << c.name << " byte by byte";
    }
}

TEST(RequestParserTest, WellFormedHandBuiltRequestsParse)
{
    // The hand-built frames above differ from these only in the fault.
    const std::string envelope(kEnvelope);
    // In the first body 00008 counts 0R^00000, eight characters; commandLongerThanBody has the
    // same eight but claims 11. If these two did not parse, the refusals above could come from the
    // shared parts of the frames and not from the fault named.
    for (const std::string &bytes : {callWithBody(envelope + "000080R^00000"),
                                     callWithBody(envelope + "000141R^000060032.x", "001a001b000")}) {
        RequestParser parser;
        parser.feed(bytes);
        EXPECT_TRUE(parser.next()) << bytes;
    }
}

TEST(RequestParserTest, RequestsLargerThanTheCapAreRefused)
{
    std::vector<Param> small{literal(std::string(50, 'x'))};
    std::vector<Param> big{literal(std::string(150, 'x'))};
    // Neither 60-character value reaches the cap of 120 alone, but with their framing the two pass
    // it, so list lines must count as well.
    std::vector<Param> longList{listOf({{"a", std::string(60, 'v')}, {"b", std::string(60, 'v')}})};

    RequestParser parser(120);
    parser.feed(BuildRequest("R", "0", small));
    EXPECT_TRUE(parser.next());
    parser.feed(BuildRequest("R", "0", big).substr(0, 30)); // refused before the body arrives
    EXPECT_THROW(parser.next(), ParseError);

    RequestParser listParser(120);
    listParser.feed(BuildRequest("R", "0", longList));
    EXPECT_THROW(listParser.next(), ParseError);

    RequestParser garbage(120);
    garbage.feed("{YLQ}99999");
    // Ten bytes are not enough to refuse: the byte after the length field decides what kind of
    // frame it is, and the 0 fed next, where a call has its bar, makes 99999 count as too large.
    EXPECT_FALSE(garbage.next());
    garbage.feed("0"); // no version chunk: a frame of 99999 bytes follows
    EXPECT_THROW(garbage.next(), ParseError);
}

} // namespace
} // namespace wire
