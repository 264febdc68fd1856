// What an entry rule decides when a box is left. Rules are pure functions of
// box texts; the form applies an outcome in one place: message, texts,
// queued values, focus, enabled states.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The kinds of entry box; each names its rule, its limits and its widget.
enum class BoxFamily {
    Threshold,         // air or bone initial threshold
    RetestFinal,       // air or bone retest and final
    Masking,           // air or bone masking level
    Srt,               // SRT initial and final
    SrtMasking,        // SRT masking levels
    WordScore,         // word recognition score
    PresentationLevel, // word recognition presentation level
    WordMasking,       // word recognition effective masking
    ListName,          // word list name
    ComfortLevel,      // MCL, UCL
    Pressure,          // middle ear pressure
    Admittance,        // peak static admittance
    Volume,            // ear canal volume
    Reflex,            // acoustic reflex thresholds
    Decay,             // reflex decay code
    HalfLife,          // reflex half-life
    Weber,
    SignTest,          // Stenger, Rinne
    OtherText,         // other test, free text
    Average,           // computed, read-only
    Visit,             // visit tab boxes, ruled by the form itself
    ComboCode,         // plain combo boxes that store the code of their item
};

// The box that was left: its control name, canonical field number, its text
// now and when it received the focus.
struct BoxEntry
{
    std::string control; // "eR2000i"
    std::string field;   // "10.07"
    std::string text;
    std::string entryText;
    BoxFamily family = BoxFamily::Threshold;
    // The box's external value as last fetched by its reader: the text a
    // refusal restores. Rules that go on after a refusal read it.
    std::string storedText;

    bool changed() const { return text != entryText; }
};

enum class MessageKind { Information, Warning, Error };

struct RuleMessage
{
    std::string text;
    MessageKind kind = MessageKind::Warning;
};

// A change to one box named by its control name (the box that was left or
// another one of its row or ear). The form looks up the box's field, writer
// and IENS in the control table.
struct BoxChange
{
    std::string control;
    std::optional<std::string> text;  // new text to show; none leaves it
    std::optional<std::string> queue; // value to queue for the box's field; none queues nothing
};

// A value queued for a field that no box shows (for example the comparison
// score of the rollover index), on a writer named by its component name.
struct FieldQueue
{
    std::string writer; // "ZovFilerPB", ...
    std::string field;  // canonical field number, "115.1"
    std::string value;
};

// A value the server must accept before it is queued (the word list name):
// the form validates `value` for the box's field with the box's validator and
// hands the answer to the rule's answer function.
struct ServerCheck
{
    std::string control;
    std::string field;
    std::string value;
};

struct Outcome
{
    std::vector<RuleMessage> messages;  // shown in order, before anything else
    std::vector<BoxChange> boxes;       // texts and queued values
    std::vector<FieldQueue> fields;     // queued values without a box
    std::vector<std::string> enable;    // controls to enable
    std::vector<std::string> disable;   // controls to disable
    bool focusBack = false;             // the focus returns to the box that was left
    std::optional<std::string> focusTo; // otherwise the focus moves here, if set
    // Ears ("R" or "L") whose averages are recomputed after the change.
    std::vector<std::string> recomputeAverages;

    // The box that was left shows its stored text again (its BoxEntry's
    // storedText); its messages are shown first.
    bool restore = false;
    // Save is enabled after the outcome is applied.
    bool enableSave = false;
    // Controls made read-only or writable.
    std::vector<std::string> readOnly;
    std::vector<std::string> writable;
    // Which averages of the ears in recomputeAverages: the three- and
    // two-frequency ones first, then the four-frequency one.
    bool recomputePta3AndPta2 = false;
    bool recomputePta4 = false;
    // Set when the value must pass the server's validation before it is
    // queued; nothing is queued for the box until then.
    std::optional<ServerCheck> serverCheck;

    // A refused entry: its box restored (with or without the focus back).
    bool refused() const { return restore || focusBack; }
};

// What a rule may read of the form: the current text and enabled state of
// any box by control name. An unknown name reads as an empty, enabled box.
class BoxTexts
{
public:
    virtual ~BoxTexts() = default;
    virtual std::string text(std::string_view control) const = 0;
    virtual bool enabled(std::string_view control) const = 0;
};
