/*
 * Checks and escapes UTF-8 text. Both isUtf8() and escapedToUtf8() walk the text by the lengths
 * utf8SequenceAt() returns, and differ in what they do on 0: one refuses the text, the other
 * escapes a byte and goes on.
 */
#include "server/core/utf8.h"

namespace server {

// `at` must be below text.size(), as the first byte is read unchecked.
std::size_t utf8SequenceAt(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    if (first < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte, narrowed where
    unsigned char high = 0xBF; // overlong forms and surrogates would begin
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        low = first == 0xE0 ? 0xA0 : 0x80;
        high = first == 0xED ? 0x9F : 0xBF;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        low = first == 0xF0 ? 0x90 : 0x80;
        high = first == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test must come first: it keeps byte(at + 1) inside the text.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = at + 2; i < at + length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

bool isUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8SequenceAt(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string escapedToUtf8(std::string_view text, bool controlsToo)
{
    static const char *const digits = "0123456789abcdef";
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const std::size_t length = utf8SequenceAt(text, at);
        // Only one byte is escaped before trying again, so valid text after a broken sequence
        // survives: E2 82 41 becomes \xe2\x82A.
        if (length == 0 || (controlsToo && (c < 0x20 || c == 0x7f))) {
            result += "\\x";
            result += digits[c >> 4];
            result += digits[c & 15];
            ++at;
        } else {
            result.append(text.substr(at, length));
            at += length;
        }
    }
    return result;
}

} // namespace server
