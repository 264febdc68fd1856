/*
 * Cuts a received byte stream into connect, call and disconnect requests and checks that their
 * nested length counts agree. feed() appends bytes; next() reads one request starting at m_offset,
 * or gives nullopt until enough has arrived. A head is parsed again from its first byte on each
 * call, while a call with list lines is parked in m_partial and resumed from m_listScan. finish()
 * moves m_offset past a completed request, and the following feed() drops those bytes. Malformed
 * input ends in a ParseError, whichever step finds it.
 */
#include "wire/request_parser.h"

#include <algorithm>

namespace wire {

namespace {

constexpr std::string_view kConnectCommand = "TCPconnect^";
constexpr std::size_t kHeadBytes = 10; // "{YLQ}" and the length field

// Takes exactly `count` decimal digits: a sign or a space is refused, leading zeros are fine.
// "00045" builds up as 0, 0, 0, 4, 45. The callers ask for at most five digits, so the value
// cannot overflow.
std::size_t readDigits(std::string_view text, std::size_t at, std::size_t count, std::string_view what)
{
    if (text.size() < at + count) {
        throw ParseError(std::string(what) + " is cut short");
    }
    std::size_t value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            throw ParseError(std::string(what) + " is not a decimal number");
        }
        value = value * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    return value;
}

// A call's length field is a tenth of the byte count, rounded down: 53 bytes after the head give
// 5, sent as 00005. Ten neighbouring lengths share one value, so the field can confirm a length
// but not supply it.
std::size_t callLengthField(std::size_t bytesAfterHead)
{
    return (bytesAfterHead / 10) % 100000;
}

ConnectRequest parseConnect(std::string_view command)
{
    // TCPconnect^address^port^host^
    std::string_view rest = command.substr(kConnectCommand.size());
    std::string_view fields[3];
    for (auto &field : fields) {
        const std::size_t caret = rest.find('^');
        if (caret == std::string_view::npos) {
            throw ParseError("connect command has too few fields");
        }
        field = rest.substr(0, caret);
        rest.remove_prefix(caret + 1);
    }
    if (!rest.empty()) {
        throw ParseError("connect command has too many fields");
    }
    // readDigits() would take an empty run as 0, so emptiness has to be refused here.
    if (fields[1].empty() || fields[1].size() > 5) {
        throw ParseError("connect port is not a port number");
    }
    const std::size_t port = readDigits(fields[1], 0, fields[1].size(), "connect port");
    if (port > 65535) {
        throw ParseError("connect port is not a port number");
    }
    return ConnectRequest{std::string(fields[0]), static_cast<int>(port), std::string(fields[2])};
}

std::vector<Param> parseParamBlock(std::string_view block)
{
    std::vector<Param> params;
    while (!block.empty()) {
        // The length counts the type digit as well as the value. "0040500" has length 4, kind
        // Literal and value "500", and the block then moves on by 3 + 4 bytes.
        const std::size_t length = readDigits(block, 0, 3, "parameter length");
        // From here on length is at least 1, which keeps block[3] in range and length - 1 from
        // wrapping.
        if (length == 0 || block.size() < 3 + length) {
            throw ParseError(length == 0 ? "parameter has no type digit" : "parameter is cut short");
        }
        Param param;
        switch (block[3]) {
        case '0':
            param.kind = ParamKind::Literal;
            break;
        case '1':
            param.kind = ParamKind::Reference;
            break;
        case '2':
            param.kind = ParamKind::List;
            break;
        default:
            throw ParseError("parameter has an unknown type digit");
        }
        param.value = std::string(block.substr(4, length - 1));
        params.push_back(std::move(param));
        block.remove_prefix(3 + length);
    }
    return params;
}

// K, the name, "^", then the parameter block with its five-digit length. The
// block must end the command exactly, which also tells a caret inside the
// name from the one that ends it.
CallRequest parseCommand(std::string_view command)
{
    if (command.empty() || (command[0] != '0' && command[0] != '1')) {
        throw ParseError("call command does not begin with 0 or 1");
    }
    // In "0QDZ DIVISION SET^000070040500" the caret is at 17 and the block at 23; the 30 - 23
    // bytes left equal the announced 7, so this caret ends the name.
    for (std::size_t caret = command.find('^', 1); caret != std::string_view::npos;
         caret = command.find('^', caret + 1)) {
        const std::size_t blockAt = caret + 6;
        // Later carets have even less room for five digits, so the search can stop.
        if (command.size() < blockAt) {
            break;
        }
        std::size_t blockLength = 0;
        try {
            blockLength = readDigits(command, caret + 1, 5, "parameter block length");
        } catch (const ParseError &) {
            continue;
        }
        if (blockLength == command.size() - blockAt) {
            CallRequest call;
            call.remoteProcedure = std::string(command.substr(1, caret - 1));
            // This stands outside the try: once the count fits, a malformed parameter rejects the
            // command instead of moving the search to another caret.
            call.params = parseParamBlock(command.substr(blockAt));
            return call;
        }
    }
    throw ParseError("call command has no well-framed parameter block");
}

} // namespace

void RequestParser::feed(std::string_view bytes)
{
    // Finished requests are dropped once per feed, not one by one. m_listScan is an offset into
    // the same buffer and must shift with it; std::min stops a position left from an earlier
    // request from wrapping below zero.
    if (m_offset > 0) {
        m_buffer.erase(0, m_offset);
        m_listScan -= std::min(m_listScan, m_offset);
        m_offset = 0;
    }
    m_buffer.append(bytes);
}

std::optional<Request> RequestParser::next()
{
    std::optional<Request> request = m_partial ? readListLines() : readHead();
    // With no request complete, all held bytes belong to one unfinished request, so they must fit
    // the cap already.
    if (!request) {
        requireWithinCap(pending());
    }
    return request;
}

void RequestParser::requireWithinCap(std::size_t requestBytes) const
{
    if (requestBytes > m_max) {
        throw ParseError("request exceeds " + std::to_string(m_max) + " bytes");
    }
}

// `end` is an offset into m_buffer, not into the request. The request comes by value, so it has
// left m_partial before that is reset.
Request RequestParser::finish(Request request, std::size_t end)
{
    m_offset = end;
    m_partial.reset();
    return request;
}

std::optional<Request> RequestParser::readHead()
{
    const std::string_view stream = std::string_view(m_buffer).substr(m_offset);
    // Comparing as many header bytes as have arrived rejects a wrong stream at its first bad byte.
    const std::size_t headerSeen = std::min(stream.size(), kHeader.size());
    if (stream.substr(0, headerSeen) != kHeader.substr(0, headerSeen)) {
        throw ParseError("request does not begin with {YLQ}");
    }
    // The byte after the head decides the form: "|" opens a version chunk, anything else must be
    // the disconnect message.
    if (!available(kHeadBytes + 1)) {
        return std::nullopt;
    }
    const std::size_t lengthField = readDigits(stream, kHeader.size(), 5, "length field");

    if (stream[kHeadBytes] != '|') {
        // Only the disconnect message comes without a version chunk.
        requireWithinCap(kHeadBytes + lengthField);
        if (!available(kHeadBytes + lengthField)) {
            return std::nullopt;
        }
        if (stream.substr(kHeadBytes, lengthField) != CountPrefix(kDisconnectCommand, 5)) {
            throw ParseError("request has no version chunk and is not the disconnect message");
        }
        Request request;
        request.kind = Request::Kind::Disconnect;
        return finish(std::move(request), m_offset + kHeadBytes + lengthField);
    }

    if (!available(kHeadBytes + 2)) {
        return std::nullopt;
    }
    // The version length is one raw byte, not digits. Without the unsigned cast, lengths above 127
    // would turn negative where char is signed.
    const std::size_t versionLength = static_cast<unsigned char>(stream[kHeadBytes + 1]);
    if (versionLength == 0) {
        throw ParseError("version chunk is empty");
    }
    const std::size_t bodyCountAt = kHeadBytes + 2 + versionLength;
    if (!available(bodyCountAt + 5)) {
        return std::nullopt;
    }
    const std::size_t bodyLength = readDigits(stream, bodyCountAt, 5, "body length");
    const std::size_t bodyEnd = bodyCountAt + 5 + bodyLength;
    // Checking before waiting makes an oversized announced body fail at once.
    requireWithinCap(bodyEnd);
    if (!available(bodyEnd)) {
        return std::nullopt;
    }
    const std::string version(stream.substr(kHeadBytes + 2, versionLength));
    const std::string_view body = stream.substr(bodyCountAt + 5, bodyLength);

    Request request;
    if (body.starts_with(kConnectCommand)) {
        // The connect request's length field is the full length.
        if (lengthField != (bodyEnd - kHeadBytes) % 100000) {
            throw ParseError("connect request length field does not match its length");
        }
        request.kind = Request::Kind::Connect;
        request.connect = parseConnect(body);
        return finish(std::move(request), m_offset + bodyEnd);
    }
    if (!body.starts_with(kEnvelope)) {
        throw ParseError("request body is neither a call nor a connect command");
    }
    const std::size_t commandLength = readDigits(body, kEnvelope.size(), 5, "command length");
    // readDigits() has already refused a body too short for the envelope and the count, so this
    // subtraction cannot wrap.
    if (commandLength != body.size() - kEnvelope.size() - 5) {
        throw ParseError("command length does not match the body");
    }
    request.kind = Request::Kind::Call;
    request.call = parseCommand(body.substr(kEnvelope.size() + 5));
    request.call.rpcVersion = version;

    // List lines of even one entry are at least 11 bytes, so their presence
    // always changes L div 10.
    if (lengthField == callLengthField(bodyEnd - kHeadBytes)) {
        return finish(std::move(request), m_offset + bodyEnd);
    }
    // If 46 bytes follow the head, the field would be 4; a field of 10 therefore announces list
    // lines, which need a List parameter to hold them.
    bool hasList = false;
    for (const Param &param : request.call.params) {
        hasList = hasList || param.kind == ParamKind::List;
    }
    if (!hasList) {
        throw ParseError("length field announces list lines but no parameter is a list");
    }
    // readListLines() reads all three members, so they are set before the call. Later next() calls
    // go straight there.
    m_partial = std::move(request);
    m_listScan = m_offset + bodyEnd;
    m_lengthField = lengthField;
    return readListLines();
}

std::optional<Request> RequestParser::readListLines()
{
    const std::string_view buffer = m_buffer;
    Param *list = nullptr;
    // readHead() parks a call only after finding a List parameter, so `list` is set when the loop
    // ends.
    for (Param &param : m_partial->call.params) {
        if (param.kind == ParamKind::List) {
            list = &param;
            break;
        }
    }
    while (true) {
        requireWithinCap(m_listScan - m_offset);
        // m_listScan advances only after a whole line is stored, so a line cut off here is read
        // again from its start and no entry is added twice.
        if (buffer.size() < m_listScan + 3) {
            return std::nullopt;
        }
        const std::size_t subscriptLength = readDigits(buffer, m_listScan, 3, "list subscript length");
        // "000" ends the list. Only now is the full length known: 100 bytes after the head must
        // match a field of 10.
        if (subscriptLength == 0) {
            const std::size_t end = m_listScan + 3;
            if (callLengthField(end - m_offset - kHeadBytes) != m_lengthField) {
                throw ParseError("length field does not match the request's length");
            }
            return finish(std::move(*m_partial), end);
        }
        const std::size_t valueCountAt = m_listScan + 3 + subscriptLength;
        if (buffer.size() < valueCountAt + 3) {
            return std::nullopt;
        }
        const std::size_t valueLength = readDigits(buffer, valueCountAt, 3, "list value length");
        const std::size_t lineEnd = valueCountAt + 3 + valueLength;
        requireWithinCap(lineEnd - m_offset);
        if (buffer.size() < lineEnd) {
            return std::nullopt;
        }
        list->list.push_back(ListEntry{std::string(buffer.substr(m_listScan + 3, subscriptLength)),
                                       std::string(buffer.substr(valueCountAt + 3, valueLength))});
        m_listScan = lineEnd;
    }
}

} // namespace wire
