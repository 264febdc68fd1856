/*
 * Sends one JSON body over HTTP and reports what came back, with the checks that must come before
 * sending. Callers run checkTargetUrl on the address and readTokenFile on the token once, then
 * pass both to postJson in an HttpTarget. The checks throw on bad settings, whereas postJson
 * reports its faults in the HttpAnswer so that the caller can decide whether to try again.
 * postJson does not repeat the URL check.
 */
#include "server/fhir/http_client.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <stdexcept>

namespace server::fhir {

namespace {

// Bounds the memory an answer can take; bytes past 1 MiB are dropped.
constexpr std::size_t kMaxAnswerBytes = 1 << 20;

// One deleter for the three kinds of libcurl handle, with the overload chosen by pointer type.
struct CurlDeleter
{
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// Returns the full count even when bytes are dropped, since libcurl treats a smaller number as a
// write error and ends the transfer. With 1,048,000 bytes held and 16,384 arriving, 576 are
// appended and 16,384 returned.
std::size_t collect(char *data, std::size_t size, std::size_t count, void *target)
{
    auto &body = *static_cast<std::string *>(target);
    const std::size_t bytes = size * count;
    body.append(data, std::min(bytes, kMaxAnswerBytes - std::min(body.size(), kMaxAnswerBytes)));
    return bytes;
}

// Separates certificate and TLS set-up faults, which waiting is unlikely to cure, from faults such
// as a timeout or a failed name lookup.
bool isTlsFault(CURLcode code)
{
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return true;
    default:
        return false;
    }
}

// Both entry points that use libcurl call this first; call_once keeps the global set-up to one run
// even with several threads.
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

void checkTargetUrl(const std::string &url)
{
    initialiseOnce();
    std::unique_ptr<CURLU, CurlDeleter> parsed(curl_url());
    // With no flags set, libcurl requires a scheme, so "example.org/fhir" is refused here instead
    // of being guessed as http.
    if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        throw std::runtime_error("\"" + url + "\" is not a URL");
    }
    char *scheme = nullptr;
    char *host = nullptr;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
    // A part that is absent leaves its pointer null, and a std::string must not be built from
    // null. The copies are made before curl_free releases the originals.
    const std::string schemeText = scheme ? scheme : "";
    const std::string hostText = host ? host : "";
    curl_free(scheme);
    curl_free(host);
    // Exact comparison with three spellings; libcurl gives an IPv6 host with its brackets.
    const bool loopback = hostText == "127.0.0.1" || hostText == "localhost" || hostText == "[::1]";
    if (schemeText != "https" && !(schemeText == "http" && loopback)) {
        throw std::runtime_error("the FHIR URL must be https (plain http only to a loopback address)");
    }
}

std::string readTokenFile(const std::string &path)
{
    struct stat info
    {
    };
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw std::runtime_error("cannot read the token file \"" + path + "\"");
    }
    // Any group or other permission bit refuses the file: 0640 fails, 0600 and 0400 pass.
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        throw std::runtime_error("the token file \"" + path + "\" may be read by others; make it mode 0600");
    }
    std::ifstream in(path);
    std::string token;
    if (!in || !std::getline(in, token)) {
        throw std::runtime_error("cannot read the token file \"" + path + "\"");
    }
    // Drops the carriage return of a file with CRLF line ends, and trailing spaces, before the
    // check that allows no white space at all.
    while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) {
        token.pop_back();
    }
    // The token goes into a header line: nothing that could end or split it.
    if (token.empty() || token.find_first_of(std::string("\r\n\t \0", 5)) != std::string::npos) {
        throw std::runtime_error("the token file \"" + path +
                                 "\" holds no single-word token on its first line");
    }
    return token;
}

HttpAnswer postJson(const HttpTarget &target, const std::string &body)
{
    initialiseOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        return {false, false, 0, {}, "libcurl could not start"};
    }
    curl_slist *raw = nullptr;
    raw = curl_slist_append(raw, "Content-Type: application/fhir+json");
    raw = curl_slist_append(raw, "Accept: application/fhir+json");
    if (!target.token.empty()) {
        raw = curl_slist_append(raw, ("Authorization: Bearer " + target.token).c_str());
    }
    // The list must outlive the transfer, because libcurl keeps only the pointer it is given. The
    // header strings themselves are copied on append, so the temporary Authorization text is fine.
    std::unique_ptr<curl_slist, CurlDeleter> headers(raw);
    HttpAnswer answer;
    char error[CURL_ERROR_SIZE] = {};
    CURL *c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, target.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!target.caFile.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, target.caFile.c_str());
    }
    // A redirect comes back as an ordinary 3xx answer, and the body and token go to no other
    // address.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    // This limit covers the whole transfer, including the connection time limited above.
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(target.timeout.count()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // libcurl does not copy the body, so it must stay unchanged until the transfer ends. The
    // explicit size below spares it from looking for a terminating zero.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(c);
    // A 4xx or 5xx status is not an error here: it arrives as CURLE_OK with answered set. If the
    // transfer breaks off midway, answered stays false although body may hold a part.
    if (code != CURLE_OK) {
        answer.tlsFault = isTlsFault(code);
        answer.error = error[0] ? error : curl_easy_strerror(code);
        return answer;
    }
    answer.answered = true;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

} // namespace server::fhir
