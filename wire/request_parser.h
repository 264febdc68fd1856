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
};

struct CallRequest
{
    std::string rpcVersion;
    std::string remoteProcedure;
    std::vector<Param> params; // list lines are given to the first List parameter
};

struct Request
{
    enum class Kind { Connect, Call, Disconnect };
    Kind kind = Kind::Call;
    ConnectRequest connect;
    CallRequest call;
};

class ParseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Incremental parser. Feed bytes as they arrive; next() yields each complete
// request. Whether list lines follow a call body is decided from the length
// field, so the parser never waits for bytes the client did not send.
// Throws ParseError on a malformed stream or one larger than maxRequestBytes.
class RequestParser
{
public:
    explicit RequestParser(std::size_t maxRequestBytes = 1 << 20) : m_max(maxRequestBytes) {}

    void feed(std::string_view bytes);
    std::optional<Request> next();
    // Bytes held that belong to no complete request yet.
    std::size_t pending() const { return m_buffer.size() - m_offset; }

private:
    std::string m_buffer;
    std::size_t m_offset = 0;
    std::size_t m_max;
};

} // namespace wire
