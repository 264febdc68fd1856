// Server side of the framing: turns a byte stream back into requests.
#pragma once

#include "wire/framing.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

struct ConnectRequest
{
    std::string address;
    int port = 0;
    std::string hostName;

    bool operator==(const ConnectRequest &) const = default;
};

struct CallRequest
{
    std::string rpcVersion;
    std::string remoteProcedure;
    std::vector<Param> params; // list lines are given to the first List parameter

    bool operator==(const CallRequest &) const = default;
};

struct Request
{
    enum class Kind
    {
        Connect,
        Call,
        Disconnect
    };
    Kind kind = Kind::Call;
    ConnectRequest connect;
    CallRequest call;

    bool operator==(const Request &) const = default;
};

class ParseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Incremental parser. Feed bytes as they arrive; next() yields each complete
// request. Whether list lines follow a call body is decided from the length
// field, so the parser never waits for bytes the client did not send.
// Throws ParseError on a malformed stream or one larger than maxRequestBytes;
// after that the stream cannot be resynchronised and the link should close.
//
// List values arrive as sent: an empty value reads as the single byte 1.
// Caps of a million bytes or more would let a list of about a million bytes
// leave the length field unchanged (it keeps only five digits of L div 10),
// so the default stays below that.
class RequestParser
{
public:
    explicit RequestParser(std::size_t maxRequestBytes = 999999) : m_max(maxRequestBytes) {}

    void feed(std::string_view bytes);
    std::optional<Request> next();
    // Bytes held that belong to no complete request yet.
    std::size_t pending() const { return m_buffer.size() - m_offset; }
    // Bytes of buffer held, in use or not.
    std::size_t capacity() const { return m_buffer.capacity(); }

private:
    std::optional<Request> readHead();
    std::optional<Request> readListLines();
    Request finish(Request request, std::size_t end);
    bool available(std::size_t count) const { return pending() >= count; }
    void requireWithinCap(std::size_t requestBytes) const;

    std::string m_buffer;
    std::size_t m_offset = 0; // where the request being read begins
    std::size_t m_max;
    // A call whose body is read while its list lines are still arriving.
    std::optional<Request> m_partial;
    std::size_t m_listScan = 0; // offset of its next list line
    std::size_t m_lengthField = 0;
};

} // namespace wire
