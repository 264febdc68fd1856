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
    reader.reset();
    reader.feed("\0\0ok\x04"s);
    EXPECT_EQ(reader.serverErrorText(), "");
}

TEST(ReplyReaderTest, StopsAtTheFirstEotAndCountsWhatFollows)
{
    ReplyReader reader;
    EXPECT_TRUE(reader.feed("\0\0one\x04two"s));
    EXPECT_EQ(reader.data(), "one");
    EXPECT_TRUE(reader.feed("\x04"));
    EXPECT_EQ(reader.trailingBytes(), 4u);
}

TEST(ReplyReaderTest, IncompleteUntilEotAndReusableAfterReset)
{
    ReplyReader reader;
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
