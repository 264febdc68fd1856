// The request parser must yield the same requests however the stream is cut,
// and every call it yields must survive being encoded and parsed again.
#include "wire/framing.h"
#include "wire/fuzz/chunking.h"
#include "wire/request_parser.h"

#include <cstdlib>

namespace {

constexpr std::size_t kCap = 1 << 16;

struct Outcome
{
    std::vector<wire::Request> requests;
    bool refused = false;
};

template <typename Feed> Outcome parse(Feed feedAll)
{
    Outcome outcome;
    wire::RequestParser parser(kCap);
    try {
        feedAll(parser, outcome.requests);
    } catch (const wire::ParseError &) {
        outcome.refused = true;
    }
    return outcome;
}

void drain(wire::RequestParser &parser, std::vector<wire::Request> &requests)
{
    while (auto request = parser.next()) {
        requests.push_back(std::move(*request));
    }
}

// Encoding what was parsed and parsing it again gives the same call, with
// list values the encoder fixes (".x") and without the caret ambiguity of a
// name that holds one.
void checkReencoding(const wire::CallRequest &call)
{
    if (call.remoteProcedure.find('^') != std::string::npos) {
        return;
    }
    std::vector<wire::Param> params = call.params;
    std::string bytes;
    try {
        bytes = wire::BuildRequest(call.remoteProcedure, call.rpcVersion, params);
    } catch (const wire::FrameError &) {
        std::abort(); // everything the parser accepts fits its frames
    }
    wire::RequestParser parser(kCap * 2);
    parser.feed(bytes);
    const std::optional<wire::Request> again = parser.next();
    if (!again || again->kind != wire::Request::Kind::Call || parser.pending() != 0 ||
        again->call.remoteProcedure != call.remoteProcedure || again->call.rpcVersion != call.rpcVersion ||
        again->call.params != params) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const wire::fuzz::ChunkedInput input = wire::fuzz::SplitFuzzInput(data, size);

    const Outcome whole = parse([&](wire::RequestParser &parser, std::vector<wire::Request> &requests) {
        parser.feed(input.stream);
        drain(parser, requests);
    });
    const Outcome chunked = parse([&](wire::RequestParser &parser, std::vector<wire::Request> &requests) {
        for (std::string_view chunk : input.chunks) {
            parser.feed(chunk);
            drain(parser, requests);
        }
    });

    if (whole.refused != chunked.refused || whole.requests.size() != chunked.requests.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < whole.requests.size(); ++i) {
        if (whole.requests[i] != chunked.requests[i]) {
            std::abort();
        }
        if (whole.requests[i].kind == wire::Request::Kind::Call) {
            checkReencoding(whole.requests[i].call);
        }
    }
    return 0;
}
