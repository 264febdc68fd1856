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

    bool refused() const { return focusBack; }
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
