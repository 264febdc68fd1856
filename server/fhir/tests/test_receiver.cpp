/*
 * Runs a small HTTP server on a thread of its own. The constructor binds a loopback port, serve
 * takes the connections one after another, handle reads a request and picks its scripted step, and
 * apply works the Bundle into an in-memory store. Test code scripts steps and reads results
 * through the public methods, which share m_mutex with the serving thread. A script has to be set
 * before the requests it is meant for, since a request takes its step as soon as its headers are
 * in.
 */
#include "test_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>

namespace server::fhir::testing {

namespace {

// Undoes percent-encoding, so "a%7Cb" becomes "a|b". A "%" with fewer than two characters after it
// is copied as it stands, and so is "+".
std::string decoded(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "identifier=system|value" as the search part of a conditional request.
std::string searchedIdentifier(const std::string &query)
{
    const std::string prefix = "identifier=";
    if (!query.starts_with(prefix)) {
        throw std::runtime_error("unsupported search \"" + query + "\"");
    }
    // Everything after the prefix counts as the identifier: "identifier=sys%7C5" gives "sys|5",
    // and a second search parameter would end up inside the value.
    return decoded(query.substr(prefix.size()));
}

bool hasIdentifier(const Json &resource, const std::string &wanted)
{
    // A const Json must not be indexed with a key it lacks, so this check has to come first.
    if (!resource.contains("identifier")) {
        return false;
    }
    return std::ranges::any_of(resource["identifier"], [&](const Json &id) {
        return id.value("system", "") + "|" + id.value("value", "") == wanted;
    });
}

// Walks the whole tree and gathers the strings found under a "reference" key at any depth, repeats
// included. A "reference" that is not a string is searched like any other value.
void collectReferences(const Json &node, std::vector<std::string> &out)
{
    if (node.is_object()) {
        for (const auto &[key, value] : node.items()) {
            if (key == "reference" && value.is_string()) {
                out.push_back(value.get<std::string>());
            } else {
                collectReferences(value, out);
            }
        }
    } else if (node.is_array()) {
        for (const auto &item : node) {
            collectReferences(item, out);
        }
    }
}

void sendAll(int fd, const std::string &text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return; otherwise SIGPIPE could end the test process when the
        // sender is already gone.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

// The reason is chosen by range: 200 is "OK", 201 is "Created", 404 is "Refused" and 503 is
// "Fault".
std::string statusLine(int status)
{
    const char *reason = status == 200 ? "OK" : status < 300 ? "Created" : status < 500 ? "Refused" : "Fault";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
}

void answer(int fd, int status, const std::string &body)
{
    sendAll(fd, statusLine(status) + "Content-Type: application/fhir+json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

std::string outcome(const std::string &text)
{
    return Json{
        {"resourceType", "OperationOutcome"},
        {"issue", Json::array({{{"severity", "error"}, {"code", "processing"}, {"diagnostics", text}}})}}
        .dump();
}

std::string lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 may have.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

TestReceiver::TestReceiver()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the system picks a free one; getsockname then writes the chosen port
    // back into address for url to use.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        throw std::runtime_error("the test receiver cannot listen");
    }
    m_port = ntohs(address.sin_port);
    // Started last, when the socket already listens and m_port is set. A client that connects
    // before the first accept waits in the backlog.
    m_thread = std::thread([this] { serve(); });
}

TestReceiver::~TestReceiver()
{
    // The flag goes up before the shutdown wakes accept4, so that the loop finds it set and ends
    // instead of going round again.
    m_stopping = true;
    ::shutdown(m_listener, SHUT_RDWR);
    // Waits for a request still being handled. The descriptor is closed only afterwards, so its
    // number cannot be reused while the thread still accepts on it.
    m_thread.join();
    ::close(m_listener);
}

std::string TestReceiver::url() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/fhir";
}

void TestReceiver::script(std::vector<Step> steps)
{
    // Replaces the steps still waiting; nothing is appended to them.
    const std::lock_guard lock(m_mutex);
    m_steps.assign(steps.begin(), steps.end());
}

std::vector<std::string> TestReceiver::applied() const
{
    // The getters return copies made under the lock, so a test can inspect them while further
    // requests come in.
    const std::lock_guard lock(m_mutex);
    return m_applied;
}

int TestReceiver::requests() const
{
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string TestReceiver::lastAuthorization() const
{
    const std::lock_guard lock(m_mutex);
    return m_authorization;
}

std::map<std::string, StoredResource> TestReceiver::resources() const
{
    const std::lock_guard lock(m_mutex);
    return m_resources;
}

void TestReceiver::serve()
{
    while (!m_stopping) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        handle(fd);
        ::close(fd);
    }
}

void TestReceiver::handle(int fd)
{
    std::string data;
    char buffer[16384];
    auto readMore = [&] {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            data.append(buffer, static_cast<std::size_t>(n));
        }
        return n > 0;
    };
    std::size_t headerEnd;
    // Reads until the blank line that ends the headers. The same reads may already have brought
    // part of the body, which starts at headerEnd + 4.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (!readMore()) {
            return;
        }
    }
    const std::string headers = lower(data.substr(0, headerEnd));
    std::size_t bodyLength = 0;
    if (const auto at = headers.find("content-length:"); at != std::string::npos) {
        // 15 is the length of "content-length:"; stoul skips the blanks after it and stops at the
        // line end. Without the header the length stays 0 and the body is taken as empty.
        bodyLength = std::stoul(headers.substr(at + 15));
    }
    std::string authorization;
    if (const auto at = headers.find("authorization:"); at != std::string::npos) {
        // The position was found in the lowered copy but holds in data too, since lower keeps the
        // length. The value is cut from data because credentials are case-sensitive.
        const auto start = data.find_first_not_of(' ', at + 14);
        authorization = data.substr(start, data.find("\r\n", start) - start);
    }
    Step step;
    {
        // Held for this block only, as apply locks the same mutex again and it is not recursive.
        // Dropped requests are counted too, and a request without the header clears the last
        // authorization.
        const std::lock_guard lock(m_mutex);
        ++m_requests;
        m_authorization = authorization;
        if (!m_steps.empty()) {
            step = m_steps.front();
            m_steps.pop_front();
        }
    }
    if (step.kind == Step::Kind::DropMidRequest) {
        // Half is the least that is read: for a body of 1000 bytes the loop goes on until 500 are
        // in, but one recv may bring more.
        while (data.size() < headerEnd + 4 + bodyLength / 2 && readMore()) {
        }
        return; // closed with the rest of the request unread
    }
    while (data.size() < headerEnd + 4 + bodyLength) {
        if (!readMore()) {
            return;
        }
    }
    // With exceptions off, faulty JSON gives a discarded value, which apply refuses because it is
    // not an object.
    const Json bundle = Json::parse(data.substr(headerEnd + 4, bodyLength), nullptr, false);
    // Answered before apply runs, so a scripted refusal leaves the store untouched and a later
    // resend is applied as new.
    if (step.kind == Step::Kind::Answer && step.status >= 300) {
        answer(fd, step.status,
               step.body.empty() ? outcome("scripted answer " + std::to_string(step.status)) : step.body);
        return;
    }
    const std::string response = apply(bundle);
    if (response.empty()) {
        answer(fd, 400, outcome("the Bundle is not a transaction this receiver can apply"));
        return;
    }
    // By now the Bundle is stored, but the sender dies without hearing of it. setSender must have
    // been called, since kill with pid 0 signals the caller's whole process group.
    if (step.kind == Step::Kind::KillSender) {
        ::kill(m_sender, SIGKILL);
        return;
    }
    answer(fd, step.status, response);
}

std::string TestReceiver::apply(const Json &bundle)
{
    if (!bundle.is_object() || bundle.value("resourceType", "") != "Bundle" ||
        bundle.value("type", "") != "transaction" || !bundle.contains("entry")) {
        return {};
    }
    // Every reference inside the Bundle must name one of its entries.
    std::set<std::string> fullUrls;
    // Gathered in a pass of their own, so an entry may refer to one that comes after it.
    for (const auto &entry : bundle["entry"]) {
        fullUrls.insert(entry.value("fullUrl", ""));
    }
    std::vector<std::string> references;
    collectReferences(bundle["entry"], references);
    for (const auto &reference : references) {
        // Only "urn:uuid:" references are held to this; one such as "Patient/5" passes unchecked.
        if (reference.starts_with("urn:uuid:") && !fullUrls.contains(reference)) {
            return {};
        }
    }
    const std::lock_guard lock(m_mutex);
    // Searches the stored contents, not the map keys, so a resource made by a plain POST is found
    // as well if it carries the identifier.
    auto found = [&](const std::string &type, const std::string &identifier) {
        return std::ranges::find_if(m_resources, [&](const auto &item) {
            return item.second.type == type && hasIdentifier(item.second.resource, identifier);
        });
    };
    Json responses = Json::array();
    for (const auto &entry : bundle["entry"]) {
        const Json &resource = entry["resource"];
        const std::string type = resource.value("resourceType", "");
        const std::string method = entry["request"].value("method", "");
        const std::string url = entry["request"].value("url", "");
        std::string key;
        bool create = true;
        // For type "Observation" the url reads "Observation?identifier=sys%7C5"; the search begins
        // one past the type's length, behind the "?".
        if (method == "PUT" && url.starts_with(type + "?")) {
            const std::string identifier = searchedIdentifier(url.substr(type.size() + 1));
            const auto match = found(type, identifier);
            create = match == m_resources.end();
            key = create ? type + "|" + identifier : match->first;
        } else if (method == "POST" && entry["request"].contains("ifNoneExist")) {
            const std::string identifier = searchedIdentifier(entry["request"]["ifNoneExist"]);
            const auto match = found(type, identifier);
            // A conditional create that finds its resource changes nothing: the stored content and
            // version stay, and the answer gives their location with status 200.
            if (match != m_resources.end()) {
                responses.push_back(
                    {{"response",
                      {{"status", "200 OK"},
                       {"location", type + "/" + std::to_string(match->second.id) + "/_history/" +
                                        std::to_string(match->second.version)}}}});
                continue;
            }
            key = type + "|" + identifier;
        } else if (method == "POST") {
            key = type + "|#" + std::to_string(m_nextId); // an unconditional create
        } else {
            return {};
        }
        // Makes an empty entry for a new key, whose version then goes from 0 to 1. A first create
        // is answered with ".../1/_history/1", and an update of it keeps id 1 and moves on to
        // version 2.
        StoredResource &stored = m_resources[key];
        if (create) {
            stored.type = type;
            stored.id = m_nextId++;
        }
        ++stored.version;
        stored.resource = resource;
        responses.push_back({{"response",
                              {{"status", create ? "201 Created" : "200 OK"},
                               {"location", type + "/" + std::to_string(stored.id) + "/_history/" +
                                                std::to_string(stored.version)}}}});
    }
    // A Bundle applied twice is listed twice, which lets a test see resends; one without an
    // identifier is listed as an empty string.
    m_applied.push_back(bundle.contains("identifier") ? bundle["identifier"].value("value", "") : "");
    return Json{{"resourceType", "Bundle"}, {"type", "transaction-response"}, {"entry", responses}}.dump();
}

} // namespace server::fhir::testing
