/*
 * Checks typed input against a field's definition and turns it into two forms, an internal one and
 * an external one for display. checkValue picks a checker by the field's kind, and each checker
 * ends in accept or refuse, so a result carries either both forms or a reason worded for the user.
 * externalValue goes the other way, from an internal value to its display form, and hands back the
 * internal text when it cannot read it. Nothing is stored here; entries of other files are reached
 * only through EntryLookup.
 */
#include "server/data/field_values.h"

#include "server/data/data_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace server::data {

namespace {

CheckedValue accept(std::string internal, std::string external)
{
    return {true, std::move(internal), std::move(external), {}};
}

CheckedValue refuse(std::string why)
{
    return {false, {}, {}, std::move(why)};
}

// The %g format drops trailing zeros, so a limit of 120.0 reads "120" and 0.5 reads "0.5". It
// keeps six significant digits: 1000000 would read "1e+06".
std::string number(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

std::string rangeText(const FieldDef &f)
{
    return number(f.minValue) + " to " + number(f.maxValue);
}

// A whole number, optionally signed; nothing when the text is not one.
std::optional<long> wholeNumber(std::string_view text)
{
    std::string_view digits = text;
    // The sign is cut off by hand because from_chars does not accept a leading "+"; the last line
    // puts a minus back.
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        digits.remove_prefix(1);
    }
    // Six digits at most, the sign not counted, keep the value well inside a long, so from_chars
    // cannot overflow. Leading zeros do count towards the six.
    if (!allDigits(digits) || digits.size() > 6) {
        return std::nullopt;
    }
    long value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return text.front() == '-' ? -value : value;
}

CheckedValue checkFreeText(const FieldDef &f, std::string_view input)
{
    const std::string text = trimmed(input);
    if (text.find('^') != std::string::npos) {
        return refuse("The text may not contain \"^\".");
    }
    // The parameter is an unsigned char so that bytes from 128 up, as in UTF-8 text, pass; as a
    // negative char they would fall below 32 and be refused.
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 32 || c == 127; })) {
        return refuse("The text may not contain control characters.");
    }
    if (static_cast<int>(text.size()) < f.minLength || static_cast<int>(text.size()) > f.maxLength) {
        return refuse("The text must be " + std::to_string(f.minLength) + " to " +
                      std::to_string(f.maxLength) + " characters long.");
    }
    return accept(text, text);
}

CheckedValue checkInteger(const FieldDef &f, std::string_view input)
{
    const std::string text = trimmed(input);
    const auto value = wholeNumber(text);
    if (!value || *value < f.minValue || *value > f.maxValue) {
        return refuse("Enter a whole number from " + rangeText(f) + ".");
    }
    // Writing the number out again drops a plus sign and leading zeros: "+007" is kept as "7".
    const std::string canonical = std::to_string(*value);
    return accept(canonical, canonical);
}

CheckedValue checkDecimal(const FieldDef &f, std::string_view input)
{
    const std::string text = trimmed(input);
    // Only the first dot splits the text, so "1.2.3" leaves "2.3" as places and fails the digit
    // test. Without a dot, substr takes the whole text. Either side of the dot may be empty, but
    // not both: ".5" and "5." are accepted, "." is not.
    const auto dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string places = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    const bool shapeOk = (whole.empty() || allDigits(whole)) && (places.empty() || allDigits(places)) &&
                         !(whole.empty() && places.empty()) && whole.size() <= 6;
    if (!shapeOk || static_cast<int>(places.size()) > f.decimals) {
        return refuse("Enter a number from " + rangeText(f) + " with at most " + std::to_string(f.decimals) +
                      " decimals.");
    }
    const double value = std::stod((whole.empty() ? "0" : whole) + (places.empty() ? "" : "." + places));
    // The small tolerance keeps a value typed exactly at a limit from being refused over
    // floating-point rounding.
    if (value < f.minValue - 1e-9 || value > f.maxValue + 1e-9) {
        return refuse("Enter a number from " + rangeText(f) + ".");
    }
    // Built from the typed digits rather than from the double, so the places stay as entered:
    // "007.50" becomes "7.50" and ".5" becomes "0.5". The six-digit limit on the whole part keeps
    // stol in range.
    std::string canonical = (whole.empty() ? "0" : std::to_string(std::stol(whole)));
    if (!places.empty()) {
        canonical += "." + places;
    }
    return accept(canonical, canonical);
}

CheckedValue checkLevel(const FieldDef &f, std::string_view input)
{
    std::string text = upperText(trimmed(input));
    // Inner spaces go too, so "45 +" is read as "45+".
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    const LevelRule &rule = f.level;
    // The no-test and no-mask words are settled before any number is parsed, and so skip the range
    // check.
    if (rule.noTest && (text == "CNT" || text == "DNT")) {
        return accept(text, text);
    }
    if (rule.noMask && text == "CNM") {
        return accept(text, text);
    }
    // The no-response mark may be typed before or after the level; it is
    // kept after it.
    bool noResponse = false;
    // This runs before the sign test, so where a field allows both marks a single leading "+"
    // means no response: "+45" is kept as "45+". Two plus signs fail the count and are not taken
    // as the mark.
    if (rule.noResponse && text.size() > 1 && std::count(text.begin(), text.end(), '+') == 1 &&
        (text.back() == '+' || text.front() == '+')) {
        noResponse = true;
        std::erase(text, '+');
    }
    // Any "+" still in front is a sign. It is remembered here because wholeNumber drops it; with
    // leadingSign alone, "+5" parses as 5 and is kept as "+5".
    const bool signedPlus = rule.leadingSign && !text.empty() && text.front() == '+';
    if (!text.empty() && text.front() == '+' && !signedPlus) {
        text.clear(); // a leading "+" is only a sign where the field allows it
    }
    const auto value = wholeNumber(text);
    if (!value || *value < f.minValue || *value > f.maxValue) {
        std::string marks;
        if (rule.noResponse) {
            marks += ", + for no response";
        }
        if (rule.noTest) {
            marks += ", CNT or DNT";
        }
        if (rule.noMask) {
            marks += " or CNM";
        }
        return refuse("Enter a whole number from " + rangeText(f) + marks + ".");
    }
    std::string canonical = (signedPlus ? "+" : "") + std::to_string(*value) + (noResponse ? "+" : "");
    return accept(canonical, canonical);
}

CheckedValue checkDate(const FieldDef &f, std::string_view input, const CivilTime &now)
{
    const DateInput parsed = parseDateInput(input, now);
    if (!parsed.value) {
        return refuse(parsed.error);
    }
    CivilTime value = *parsed.value;
    // The time rule is tested before the future rule, so a date lacking its required time gets the
    // message about the time.
    if (f.date.time == TimeRule::Required && !value.hasTime) {
        return refuse("Enter both a date and a time (for example T@1045).");
    }
    if (f.date.time == TimeRule::None && value.hasTime) {
        return refuse("Enter a date without a time.");
    }
    if (f.date.notFuture && isAfter(value, now)) {
        return refuse("The date cannot be in the future.");
    }
    return accept(toInternal(value), toExternal(value));
}

CheckedValue checkSet(const FieldDef &f, std::string_view input)
{
    // All codes are tried before any external name, so a text that is one choice's code and
    // another's name picks the code. Case is ignored, but the whole text must match; the stored
    // spelling comes from the definition.
    const std::string text = trimmed(input);
    for (const auto &code : f.codes) {
        if (upperText(text) == upperText(code.code)) {
            return accept(code.code, code.external);
        }
    }
    for (const auto &code : f.codes) {
        if (upperText(text) == upperText(code.external)) {
            return accept(code.code, code.external);
        }
    }
    std::string choices;
    for (const auto &code : f.codes) {
        choices += (choices.empty() ? "" : ", ") + code.code + " (" + code.external + ")";
    }
    return refuse("Choose one of: " + choices + ".");
}

CheckedValue checkPointer(const FieldDef &f, std::string_view input, EntryLookup &lookup)
{
    // The field's pointerFile must name a file that findFile knows, since the target is
    // dereferenced below.
    const FileDef *target = findFile(f.pointerFile);
    std::string text = trimmed(input);
    // A leading backquote is dropped, so "`12" and "12" both ask for entry 12.
    if (!text.empty() && text.front() == '`') {
        text.erase(text.begin());
    }
    // A number is looked up as an entry number only; it does not fall through to the search by
    // name.
    if (isEntryNumber(text)) {
        const std::int64_t ien = std::stoll(text);
        if (lookup.entryExists(*target, ien)) {
            return accept(std::to_string(ien), lookup.entryName(*target, ien));
        }
        return refuse("There is no entry " + text + " in file " + target->number + ".");
    }
    const auto named = lookup.entriesNamed(*target, text);
    if (named.size() == 1) {
        return accept(std::to_string(named.front()), lookup.entryName(*target, named.front()));
    }
    if (named.empty()) {
        return refuse("No " + target->name + " entry is named \"" + text + "\".");
    }
    // The user has to settle a shared name, as picking the first match could point to the wrong
    // entry.
    return refuse("Several " + target->name + " entries are named \"" + text + "\"; choose one by number.");
}

CheckedValue checkSsn(std::string_view input)
{
    std::string digits = trimmed(input);
    if (digits.size() == 11 && digits[3] == '-' && digits[6] == '-') {
        // The later dash goes first, so that the earlier one is still at index 3 when it is
        // erased.
        digits.erase(6, 1);
        digits.erase(3, 1);
    }
    if (digits.size() != 9 || !allDigits(digits)) {
        return refuse("Enter nine digits, as 123456789 or 123-45-6789.");
    }
    // The digits alone are the internal form, and the dashes are put back for display: 123456789
    // shows as 123-45-6789.
    return accept(digits, digits.substr(0, 3) + "-" + digits.substr(3, 2) + "-" + digits.substr(5));
}

CheckedValue checkListName(std::string_view input)
{
    const std::string text = upperText(trimmed(input));
    const bool numbered =
        allDigits(text) && std::stoi(text) >= 1 && std::stoi(text) <= 10 && text.front() != '0';
    const bool lettered =
        text.size() == 2 && text[0] >= '1' && text[0] <= '4' && text[1] >= 'A' && text[1] <= 'F';
    if (!numbered && !lettered) {
        return refuse("This is not in a valid list name: 1-10, 1A-4A,1B-4B,1C-4C,1D-4D,1E-4E,1F-4F.");
    }
    return accept(text, text);
}

} // namespace

// Blank input and "@" both count. checkValue does not test for this, so a caller that allows
// deletion has to ask here first.
bool isDeletion(std::string_view input)
{
    const std::string text = trimmed(input);
    return text.empty() || text == "@";
}

CheckedValue checkValue(const FieldDef &field, std::string_view input, const CivilTime &now,
                        EntryLookup &lookup)
{
    switch (field.kind) {
    case FieldKind::FreeText:
    case FieldKind::WordProcessing:
        return checkFreeText(field, input);
    case FieldKind::Integer:
        return checkInteger(field, input);
    case FieldKind::Decimal:
        return checkDecimal(field, input);
    case FieldKind::Level:
        return checkLevel(field, input);
    case FieldKind::Date:
        return checkDate(field, input, now);
    case FieldKind::Set:
        return checkSet(field, input);
    case FieldKind::Pointer:
        return checkPointer(field, input, lookup);
    case FieldKind::Ssn:
        return checkSsn(input);
    case FieldKind::ListName:
        return checkListName(input);
    }
    // Reached only by a kind that no case above handles; a new kind needs its own case or its
    // input is refused.
    return refuse("The field has no rule.");
}

std::string externalValue(const FieldDef &field, const std::string &internal, EntryLookup &lookup)
{
    if (internal.empty()) {
        return {};
    }
    switch (field.kind) {
    case FieldKind::Date:
        // A stored date that cannot be read is shown raw instead of as a blank.
        if (const auto value = fromInternal(internal)) {
            return toExternal(*value);
        }
        return internal;
    case FieldKind::Set:
        for (const auto &code : field.codes) {
            if (code.code == internal) {
                return code.external;
            }
        }
        return internal;
    case FieldKind::Pointer:
        // Fewer than 16 digits fit a 64-bit integer, so stoll cannot overflow; other text is
        // returned unchanged.
        if (const FileDef *target = findFile(field.pointerFile);
            target && allDigits(internal) && internal.size() < 16) {
            return lookup.entryName(*target, std::stoll(internal));
        }
        return internal;
    case FieldKind::Ssn:
        // The input check doubles as the formatter, since its external form already carries the
        // dashes.
        if (const CheckedValue ssn = checkSsn(internal); ssn.ok) {
            return ssn.external;
        }
        return internal;
    default:
        return internal;
    }
}

} // namespace server::data
