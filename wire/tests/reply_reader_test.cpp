/*
 * Feeds replies to ReplyReader in pieces of different sizes and checks the segments, data and
 * flags that come out. Some replies are written out byte by byte, others come from BuildReply(),
 * which ties the reader to the writer's format. The later tests cover the size limit, reuse after
 * reset() and bytes that follow the EOT.
 */
#include "wire/framing.h"
#include "wire/reply_reader.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace wire {
namespace {

struct ReplyCase
{
    const char *name;
    std::string bytes;
    std::string segment1;
    std::string segment2;
    std::string data;
    bool serverError;
};

// Two NULs are the counts of two empty segments. The cases cover the shortest reply and a segment
// of 255 bytes, the largest count one byte can hold. In "serverError" the CAN stays in the data.
const ReplyCase kReplies[] = {
    {"empty", "\0\0\x04"s, "", "", "", false},
    {"lines", "\0\0a\r\nb\r\n\x04"s, "", "", "a\r\nb\r\n", false},
    {"segments",
     "\x03"
     "err\x02xy"
     "data\x04"s,
     "err", "xy", "data", false},
    {"serverError", "\0\0\x18M ERROR=boom\x04"s, "", "", "\x18M ERROR=boom", true},
    {"fullSegment", "\xff"s + std::string(255, 's') + "\0\x04"s, std::string(255, 's'), "", "", false},
};

void expectReply(const ReplyReader &reader, const ReplyCase &reply, const std::string &how)
{
    // ASSERT_TRUE leaves only this helper, so the caller goes on to its next case.
    ASSERT_TRUE(reader.complete()) << how;
    EXPECT_EQ(reader.segment1(), reply.segment1) << how;
    EXPECT_EQ(reader.segment2(), reply.segment2) << how;
    EXPECT_EQ(reader.data(), reply.data) << how;
    EXPECT_EQ(reader.isServerError(), reply.serverError) << how;
    EXPECT_EQ(reader.trailingBytes(), 0u) << how;
}

TEST(ReplyReaderTest, SameResultWhereverTheStreamIsSplit)
{
    for (const ReplyCase &reply : kReplies) {
        // Cut 0 feeds nothing first and must not complete the reply. The last cut feeds everything
        // first; the empty feed after it must add no trailing bytes.
        for (std::size_t cut = 0; cut <= reply.bytes.size(); ++cut) {
            ReplyReader reader;
            const bool early = reader.feed(std::string_view(reply.bytes).substr(0, cut));
            EXPECT_EQ(early, cut == reply.bytes.size()) << reply.name << " cut " << cut;
            reader.feed(std::string_view(reply.bytes).substr(cut));
            expectReply(reader, reply, std::string(reply.name) + " cut " + std::to_string(cut));
        }
        ReplyReader byteByByte;
        for (const char c : reply.bytes) {
            byteByByte.feed(std::string_view(&c, 1));
        }
        expectReply(byteByByte, reply, std::string(reply.name) + " byte by byte");
    }
}

TEST(ReplyReaderTest, ServerErrorTextIsTheDataAfterCan)
{
    ReplyReader reader;
    reader.feed("\0\0\x18M ERROR=boom\x04"s);
    EXPECT_EQ(reader.serverErrorText(), "M ERROR=boom");
    // The error state must go with the old data, or the second reply would still look like an
    // error.
    reader.reset();
    reader.feed("\0\0ok\x04"s);
    EXPECT_EQ(reader.serverErrorText(), "");
}

TEST(ReplyReaderTest, StopsAtTheFirstEotAndCountsWhatFollows)
{
    ReplyReader reader;
    EXPECT_TRUE(reader.feed("\0\0one\x04two"s));
    EXPECT_EQ(reader.data(), "one");
    // A finished reader still returns true, and a second EOT is counted like any other byte: 3 for
    // "two" plus 1.
    EXPECT_TRUE(reader.feed("\x04"));
    EXPECT_EQ(reader.trailingBytes(), 4u);
}

TEST(ReplyReaderTest, IncompleteUntilEotAndReusableAfterReset)
{
    ReplyReader reader;
    // This stops inside the data, with segment 1 already set to "e". The fresh reply has empty
    // segments, so a leftover "e" would show after reset().
    EXPECT_FALSE(reader.feed("\x01"
                             "e\0partial"s));
    EXPECT_FALSE(reader.complete());
    reader.reset();
    EXPECT_TRUE(reader.feed(BuildReply("fresh")));
    EXPECT_EQ(reader.segment1(), "");
    EXPECT_EQ(reader.data(), "fresh");
}

} // namespace
} // namespace wire

namespace wire {
namespace {

// The limit counts bytes plus kLineCost a line; CR LF is one line break
// wherever the stream is split, and a reader over its limit takes nothing more.
TEST(ReplyReaderLimitTest, BytesAndLinesCountAgainstTheLimit)
{
    constexpr std::size_t kLine = ReplyReader::kLineCost;
    struct Case
    {
        const char *name;
        std::string data;
        std::size_t limit;
        bool taken;
    };
    // The two counts and the EOT do not use up the limit: 1000 bytes of data on one line fit
    // exactly 1000 + 64. The 2000 line feeds are small in bytes but make 2001 lines, far beyond
    // the cost of 20.
    const Case cases[] = {
        {"no limit", std::string(100000, 'x'), 0, true},
        {"bytes just fit", std::string(1000, 'x'), 1000 + kLine, true},
        {"one byte over", std::string(1001, 'x'), 1000 + kLine, false},
        // Three lines: "a", "b", and the empty rest after the last break.
        {"CR LF lines fit", "a\r\nb\r\n", 6 + 3 * kLine, true},
        {"lone CR and LF count too", "a\rb\nc", 5 + 3 * kLine, true},
        {"many short lines", std::string(2000, '\n'), 20 * kLine, false},
    };
    for (const Case &c : cases) {
        const std::string reply = BuildReply(c.data);
        // Chunks of one byte put CR and LF into separate feeds, where they must still count as one
        // break.
        for (std::size_t chunk : {std::size_t(1), std::size_t(3), reply.size()}) {
            ReplyReader reader;
            reader.setLimit(c.limit);
            for (std::size_t at = 0; at < reply.size(); at += chunk) {
                reader.feed(std::string_view(reply).substr(at, chunk));
            }
            EXPECT_EQ(reader.complete(), c.taken) << c.name << ", chunks of " << chunk;
            EXPECT_EQ(reader.overLimit(), !c.taken) << c.name << ", chunks of " << chunk;
            // Even a refused reply must not have stored more data than the limit.
            EXPECT_LE(reader.data().size(), c.limit == 0 ? c.data.size() : c.limit) << c.name;
        }
    }
}

TEST(ReplyReaderLimitTest, ResetKeepsTheLimit)
{
    ReplyReader reader;
    // Room for one line of ten bytes, so eleven are one too many. The ten bytes fed after reset()
    // fit only if the earlier byte and line counts were cleared as well.
    reader.setLimit(10 + ReplyReader::kLineCost);
    EXPECT_FALSE(reader.feed(BuildReply(std::string(11, 'x'))));
    EXPECT_TRUE(reader.overLimit());
    reader.reset();
    EXPECT_FALSE(reader.overLimit());
    EXPECT_TRUE(reader.feed(BuildReply(std::string(10, 'x'))));
    reader.reset();
    EXPECT_FALSE(reader.feed(BuildReply(std::string(11, 'x'))));
}

} // namespace
} // namespace wire
