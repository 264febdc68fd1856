/*
 * Reads request parameters and writes the error and help sections of a reply. ListParam splits
 * each subscript once, when it is built, and its lookups then compare the parts without regard to
 * case, so callers can ask for words in any order. The section writers append to lines the caller
 * already holds, which leaves the order of sections to the caller. Text echoed in errors is
 * flattened first, because a stray line break or "^" would shift what the reader counts.
 */
#include "server/data/lmk_reply.h"

#include "server/data/store.h"
#include "wire/reply_markers.h"

namespace server::data {

namespace {

// The client sends an empty list value as byte 1.
std::string unmarked(const std::string &value)
{
    return value == "\x01" ? std::string() : value;
}

// Request text echoed in an error may not break its line or its pieces.
std::string oneLine(std::string text, bool piece)
{
    for (auto &c : text) {
        // The cast matters where char is signed: bytes from 128 up would be negative and be
        // blanked as control characters. "A^B" becomes "A B" as a piece but stays as it is on a
        // line of its own.
        if (static_cast<unsigned char>(c) < 32 || (piece && c == '^')) {
            c = ' ';
        }
    }
    return text;
}

} // namespace

HelpBlock fieldHelp(const FileDef &file, const FieldDef &field)
{
    return {file.number, field.number, field.help};
}

void appendErrors(std::vector<std::string> &lines, const std::vector<DataError> &errors)
{
    if (errors.empty()) {
        return;
    }
    lines.emplace_back(wire::marker::kBeginErrors);
    for (const auto &e : errors) {
        // The last piece counts the parameter lines. With one parameter, one line follows the
        // header and the next is the message.
        lines.push_back(std::to_string(static_cast<int>(e.code)) + "^1^" + oneLine(e.file, true) + "^" +
                        oneLine(e.iens, true) + "^" + oneLine(e.field, true) + "^" +
                        std::to_string(e.params.size()));
        for (const auto &param : e.params) {
            lines.push_back(oneLine(param, false));
        }
        lines.push_back(oneLine(e.text, false));
    }
    lines.emplace_back(wire::marker::kEndErrors);
}

void appendHelp(std::vector<std::string> &lines, const std::vector<HelpBlock> &help)
{
    // Unlike appendErrors, this writes its markers even for an empty list; a caller that wants no
    // section must test first.
    lines.emplace_back(wire::marker::kBeginHelp);
    for (const auto &h : help) {
        lines.push_back(h.file + "^" + h.field + "^?^" + std::to_string(h.lines.size()));
        lines.insert(lines.end(), h.lines.begin(), h.lines.end());
    }
    lines.emplace_back(wire::marker::kEndHelp);
}

std::vector<std::string> splitSubscript(std::string_view subscript)
{
    // Starts with one part, so an empty subscript gives one empty part rather than none.
    std::vector<std::string> parts(1);
    bool quoted = false;
    for (std::size_t i = 0; i < subscript.size(); ++i) {
        const char c = subscript[i];
        if (c == '"') {
            // Inside quotes a doubled quote stands for one: "A""B",2 gives A"B and 2.
            if (quoted && i + 1 < subscript.size() && subscript[i + 1] == '"') {
                parts.back() += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ',' && !quoted) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

ListParam::ListParam(const wire::Param &param)
{
    for (const auto &entry : param.list) {
        m_entries.push_back({splitSubscript(entry.subscript), unmarked(entry.value)});
    }
}

ListParam ListParam::firstOf(const std::vector<wire::Param> &params)
{
    for (const auto &param : params) {
        if (param.kind == wire::ParamKind::List) {
            return ListParam(param);
        }
    }
    return {};
}

std::optional<std::string> ListParam::get(std::string_view word) const
{
    for (const auto &entry : m_entries) {
        // Only one-part subscripts match, so asking for FROM does not return the value of
        // "FROM","IEN". The first of several equal subscripts wins.
        if (entry.subscripts.size() == 1 && upperText(entry.subscripts[0]) == upperText(word)) {
            return entry.value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ListParam::get(std::string_view first, std::string_view second) const
{
    for (const auto &entry : m_entries) {
        if (entry.subscripts.size() == 2 && upperText(entry.subscripts[0]) == upperText(first) &&
            upperText(entry.subscripts[1]) == upperText(second)) {
            return entry.value;
        }
    }
    return std::nullopt;
}

std::string literal(const std::vector<wire::Param> &params, std::size_t index)
{
    // A missing parameter and a list both read as empty, so callers cannot tell them from an empty
    // literal.
    if (index >= params.size() || params[index].kind == wire::ParamKind::List) {
        return {};
    }
    return unmarked(params[index].value);
}

} // namespace server::data
