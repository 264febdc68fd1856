// Request framing of the broker protocol: both directions, byte-exact.
// Standard C++ only; used by the broker client and the reference server.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

inline constexpr std::string_view kHeader = "{YLQ}";
inline constexpr char kEot = '\x04';
inline constexpr char kCan = '\x18';
inline constexpr std::string_view kProtocolVersion = "1.108";
inline constexpr std::string_view kEnvelope = "007YLQ;;;;";
inline constexpr std::string_view kDisconnectCommand = "#BYE#";
// The longest value one three-digit frame can carry.
inline constexpr std::size_t kMaxShortFrame = 999;
inline constexpr std::size_t kMaxLongFrame = 99999;

// Raised when a text does not fit its frame; nothing has been sent then.
class FrameError : public std::length_error
{
public:
    using std::length_error::length_error;
};

enum class ParamKind : std::uint8_t
{
    Literal = 0,
    Reference = 1,
    List = 2,
    Unset = 3
};

struct ListEntry
{
    std::string subscript;
    std::string value;

    bool operator==(const ListEntry &) const = default;
};

struct Param
{
    ParamKind kind = ParamKind::Unset;
    std::string value;
    std::vector<ListEntry> list; // a List parameter's entries, in their own order

    bool operator==(const Param &) const = default;
};

// Decimal length, zero-padded to `width` digits (only the last digits when
// longer), then the text.
std::string CountPrefix(std::string_view text, int width);

// "|", one byte holding the version's length, the version; empty sends "0".
std::string VersionChunk(std::string_view version);

// The whole connect request, "{YLQ}" included.
std::string BuildConnectRequest(std::string_view localAddress, int listeningPort, std::string_view hostName);

// The whole call request, "{YLQ}" included, to be sent in one send.
// - Unset parameters are skipped; the others go in index order.
// - Encoding a List parameter sets its value to ".x" and stores byte 1 back
//   into every empty list value; K is "1" when any List parameter was encoded.
// - List lines: every entry of the List parameters, in parameter order, then
//   one "000" line; they are sent only when there are two or more lines, that
//   is at least one entry. A List parameter without entries sends none.
// - The length field is (L div 10) mod 100000, L counting everything after it.
// Throws FrameError, naming the text, instead of truncating: a parameter item
// (type digit and value) or a list subscript or value over 999 bytes, the RPC
// name, the parameter block or both together over their five-digit frames, a
// version over 255 bytes, or an empty subscript (it would read as "000").
std::string BuildRequest(std::string_view remoteProcedure, std::string_view rpcVersion,
                         std::vector<Param> &params);

// The 20-byte disconnect message, "{YLQ}" included.
std::string DisconnectRequest();

// A reply as the server sends it: two counted segments, the data, EOT.
// Segments longer than 255 bytes are cut to 255.
std::string BuildReply(std::string_view data, std::string_view segment1 = {}, std::string_view segment2 = {});

// Data lines joined by CR LF, as replies carry them. A final empty line does
// not survive SplitLines; a single value needs no joining.
std::string JoinLines(const std::vector<std::string> &lines);

} // namespace wire
