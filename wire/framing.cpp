/*
 * Builds the byte strings of requests and replies by nesting length-prefixed pieces from the
 * inside out. BuildRequest encodes the parameters first, collecting list entries separately, then
 * wraps the command in its frames and appends the list lines after them. Lengths are checked
 * before a prefix is written, since zeroPadded silently drops high digits. The functions share no
 * state, but BuildRequest rewrites parts of the caller's parameters.
 */
#include "wire/framing.h"

namespace wire {

namespace {

constexpr std::size_t kMaxVersion = 255; // its length travels in one byte

// The last `width` decimal digits of number, zero-padded.
std::string zeroPadded(std::size_t number, int width)
{
    std::string digits(static_cast<std::size_t>(width), '0');
    // Digits are filled from the right until the number or the width runs out: at width 5, 42
    // gives "00042" and 1234567 gives "34567".
    for (auto it = digits.rbegin(); it != digits.rend() && number > 0; ++it, number /= 10) {
        *it = static_cast<char>('0' + number % 10);
    }
    return digits;
}

[[noreturn]] void throwTooLong(const std::string &what, std::size_t length, std::size_t limit)
{
    throw FrameError(what + " is too long: " + std::to_string(length) + " bytes, at most " +
                     std::to_string(limit) + " fit its frame");
}

void requireFits(std::string_view what, std::size_t length, std::size_t limit)
{
    if (length > limit) {
        throwTooLong(std::string(what), length, limit);
    }
}

// One item of the parameter block: the type digit, then the value.
std::string encodeParam(Param &param, std::size_t index)
{
    std::string item;
    switch (param.kind) {
    case ParamKind::Literal:
        item = "0" + param.value;
        break;
    case ParamKind::Reference:
        item = "1" + param.value;
        break;
    case ParamKind::List:
        // The caller's value is overwritten too, so after the call the parameter matches what was
        // sent.
        param.value = ".x";
        item = "2.x";
        break;
    case ParamKind::Unset:
        // An empty result adds nothing to the block, not even a count, so later parameters move
        // up.
        return {};
    }
    // The type digit counts towards the limit, which leaves 998 bytes for a value.
    if (item.size() > kMaxShortFrame) {
        throwTooLong("parameter " + std::to_string(index) + " (type digit and value)", item.size(),
                     kMaxShortFrame);
    }
    // A Literal "abc" becomes "0abc" and then "0040abc"; a List is always "0032.x".
    return CountPrefix(item, 3);
}

// The entries of one List parameter as list lines; empty values become byte 1.
void appendListLines(Param &param, std::size_t index, std::string &lines)
{
    const auto where = [index] { return "parameter " + std::to_string(index) + " list "; };
    for (ListEntry &entry : param.list) {
        // An empty subscript would read as the end-of-list line.
        if (entry.subscript.empty()) {
            throw FrameError(where() + "subscript is empty");
        }
        if (entry.value.empty()) {
            // The replacement is stored in the caller's entry as well as sent.
            entry.value = "\x01";
        }
        if (entry.subscript.size() > kMaxShortFrame) {
            // Only the first 20 bytes are quoted, which keeps the message short when the subscript
            // itself is oversized.
            throwTooLong(where() + "subscript \"" + entry.subscript.substr(0, 20) + "...\"",
                         entry.subscript.size(), kMaxShortFrame);
        }
        if (entry.value.size() > kMaxShortFrame) {
            throwTooLong(where() + "value of \"" + entry.subscript.substr(0, 20) + "\"", entry.value.size(),
                         kMaxShortFrame);
        }
        // Subscript and value go out as two separate counted lines: "1" and "x" give "0011" and
        // "001x".
        lines += CountPrefix(entry.subscript, 3);
        lines += CountPrefix(entry.value, 3);
    }
}

} // namespace

std::string CountPrefix(std::string_view text, int width)
{
    std::string result = zeroPadded(text.size(), width);
    result += text;
    return result;
}

std::string VersionChunk(std::string_view version)
{
    if (version.empty()) {
        version = "0";
    }
    requireFits("RPC version", version.size(), kMaxVersion);
    std::string chunk = "|";
    // The limit of 255 checked above lets the length fit this single byte; "1.108" gives "|", byte
    // 5 and the text.
    chunk.push_back(static_cast<char>(version.size()));
    chunk += version;
    return chunk;
}

std::string BuildConnectRequest(std::string_view localAddress, int listeningPort, std::string_view hostName)
{
    std::string command = "TCPconnect^";
    command += localAddress;
    command += '^';
    command += std::to_string(listeningPort);
    command += '^';
    command += hostName;
    command += '^';
    requireFits("connect command", command.size(), kMaxLongFrame);
    const std::string rest = VersionChunk(kProtocolVersion) + CountPrefix(command, 5);
    return std::string(kHeader) + CountPrefix(rest, 5);
}

std::string BuildRequest(std::string_view remoteProcedure, std::string_view rpcVersion,
                         std::vector<Param> &params)
{
    // The name is checked before any parameter is encoded, so this error leaves params unchanged.
    // A later throw can leave some already rewritten.
    requireFits("RPC name", remoteProcedure.size(), kMaxLongFrame);
    std::string block;
    std::string listLines;
    bool anyList = false;
    for (std::size_t i = 0; i < params.size(); ++i) {
        block += encodeParam(params[i], i);
        if (params[i].kind == ParamKind::List) {
            // The flag follows the kind, not the entries, so an empty List still sends "1"
            // although it adds no list lines.
            anyList = true;
            appendListLines(params[i], i, listLines);
        }
    }
    requireFits("parameter block", block.size(), kMaxLongFrame);

    std::string command = anyList ? "1" : "0";
    command += remoteProcedure;
    command += '^';
    command += CountPrefix(block, 5);
    // The envelope and the command's own count share an outer five-digit frame, so the command may
    // hold 99999 - 10 - 5 = 99984 bytes.
    requireFits("RPC name and parameter block together", command.size(),
                kMaxLongFrame - kEnvelope.size() - 5);

    std::string rest = VersionChunk(rpcVersion);
    rest += CountPrefix(std::string(kEnvelope) + CountPrefix(command, 5), 5);
    // The lone end line "000" is not sent when no list line precedes it.
    if (!listLines.empty()) {
        rest += listLines;
        rest += "000";
    }
    // The call's length field is the length divided by ten.
    std::string request(kHeader);
    // Integer division drops the remainder: 87 bytes after the field are announced as "00008".
    request += zeroPadded(rest.size() / 10, 5);
    request += rest;
    return request;
}

std::string DisconnectRequest()
{
    // The inner frame "00005#BYE#" is 10 bytes long, so the result is "{YLQ}0001000005#BYE#".
    return std::string(kHeader) + CountPrefix(CountPrefix(kDisconnectCommand, 5), 5);
}

std::string BuildReply(std::string_view data, std::string_view segment1, std::string_view segment2)
{
    std::string reply;
    for (std::string_view segment : {segment1, segment2}) {
        segment = segment.substr(0, 255);
        // The cut to 255 makes the size fit one byte. An empty segment still sends its zero count,
        // which the reader needs to find the data.
        reply.push_back(static_cast<char>(segment.size()));
        reply += segment;
    }
    reply += data;
    // ReplyReader stops at the first such byte, so the data must not contain one.
    reply.push_back(kEot);
    return reply;
}

std::string JoinLines(const std::vector<std::string> &lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += "\r\n";
        }
        // Separators go only between lines: "a" and an empty line give "a" plus CR LF, while no
        // lines and one empty line both give an empty string.
        text += lines[i];
    }
    return text;
}

} // namespace wire
