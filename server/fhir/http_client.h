// One HTTPS POST with libcurl: TLS verified, a bearer token, no redirects.
// Plain http is taken only for a loopback host (tests, a local proxy).
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace server::fhir {

struct HttpAnswer
{
    bool answered = false; // an HTTP status came back
    bool tlsFault = false; // the peer's certificate or the TLS set-up failed
    long status = 0;
    std::string body;
    std::string error; // the network fault when not answered
};

struct HttpTarget
{
    std::string url;
    std::string token;  // empty: no Authorization header
    std::string caFile; // empty: the system's trust store
    std::chrono::seconds timeout{60};
};

// Throws std::runtime_error when the URL is not https (or http to loopback).
void checkTargetUrl(const std::string &url);

// Reads the token: the file must be a regular file that only its owner may
// read or write (mode 0600 or stricter). Throws std::runtime_error.
std::string readTokenFile(const std::string &path);

HttpAnswer postJson(const HttpTarget &target, const std::string &body);

} // namespace server::fhir
