/*
 * Turns the text of a screen into an EntryFilter by comparing it with a few fixed forms, without
 * interpreting it. The forms are tried in turn: empty text, a single entry number, then one piece
 * of the file's root node compared with a value. A text that fits none comes back without a filter
 * and with an error that quotes it.
 */
#include "server/data/screen.h"

#include "server/data/data_text.h"

#include <algorithm>
#include <cctype>

namespace server::data {

namespace {

// A number, or a text between double quotes without quotes inside.
std::optional<std::string> comparand(std::string_view text)
{
    if (isEntryNumber(text)) {
        return std::string(text);
    }
    // The length test keeps a lone quote, which is both front and back, from passing as a quoted
    // text. Two quotes alone give an empty comparand.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        const std::string_view inner = text.substr(1, text.size() - 2);
        if (inner.find('"') == std::string_view::npos) {
            return std::string(inner);
        }
    }
    return std::nullopt;
}

ScreenResult refused(std::string_view screen)
{
    return {std::nullopt, "The screen \"" + std::string(screen.substr(0, 80)) +
                              "\" is not one this server recognises; screens are never run as code."};
}

} // namespace

ScreenResult parseScreen(const FileDef &file, std::string_view screen)
{
    if (screen.empty()) {
        // The filter is present though left at its defaults, which tells "no screen" from a
        // refusal.
        return {EntryFilter{}, {}};
    }
    constexpr std::string_view entryIs = "I Y=";
    if (screen.starts_with(entryIs) && isEntryNumber(screen.substr(entryIs.size()))) {
        EntryFilter filter;
        filter.kind = EntryFilter::Kind::EntryIs;
        filter.ien = std::stoll(std::string(screen.substr(entryIs.size())));
        return {filter, {}};
    }
    if (file.root.empty() || !file.generic()) {
        return refused(screen);
    }
    const std::string head = "I $P(" + file.root + "+Y,0),U,";
    if (!screen.starts_with(head)) {
        return refused(screen);
    }
    const std::string_view rest = screen.substr(head.size());
    // The first ")=" ends the piece number, so a quoted value may contain the same two characters.
    // For "3)=5" close is 1, the piece is 3 and the comparand 5.
    const auto close = rest.find(")=");
    // A piece number is short; a long one must not reach stoi.
    constexpr std::size_t kMaxPieceDigits = 3;
    if (close == std::string_view::npos || close > kMaxPieceDigits || !isEntryNumber(rest.substr(0, close))) {
        return refused(screen);
    }
    const auto piece = file.rootPieces.find(std::stoi(std::string(rest.substr(0, close))));
    const auto value = comparand(rest.substr(close + 2));
    if (piece == file.rootPieces.end() || !value) {
        return refused(screen);
    }
    EntryFilter filter;
    filter.kind = EntryFilter::Kind::FieldEquals;
    filter.field = piece->second;
    filter.text = *value;
    return {filter, {}};
}

} // namespace server::data
