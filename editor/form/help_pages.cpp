/*
 * Builds the "Page Help" window from a fixed table with one row per form page. ShowPageHelp checks
 * the tab index, turns it into a TExamPage and runs a TfHelp modally; the TfHelp constructor takes
 * the caption, border, margins and place from the page's row and the wording from PageHelpText.
 * The page's number is the sole key to the table, so its rows must stay in the order of TExamPage.
 * Nothing is kept between two openings of a window.
 */
#include "editor/form/help_pages.h"

#include "broker/dialog_service.h"
#include "broker/utilities.h"
#include "editor/form/view_audiogram.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <optional>

namespace {

const QString kSpeechMaterialsSetting = QStringLiteral("SpeechMaterialsAddress");

// Read in two places: helpWindowFlags adds the minimise button, and the TfHelp constructor chooses
// between a fixed and a resizable window. A value added here without touching either would get the
// system menu only and a resizable window.
enum class TBorder
{
    Sizeable, // system menu and minimise box
    Single,   // fixed size, system menu only
};

struct THelpWindow
{
    // Decoded as Latin-1, unlike `text`, which is decoded as UTF-8; a character outside ASCII must
    // be written accordingly.
    const char *caption;
    std::optional<QPoint> place; // none: the window system places it
    TBorder border;
    // Its top-left corner becomes the window's margins: x on the left and right, y at the top and
    // bottom.
    QRect memo;
    const char *text;
};

// Paragraphs wrap at the memo's width, so they read well at any font size.
const char kVisitHelp[] = R"(FINDING THE PAGES
If you cannot see the four tabs, make the window larger. File > Flip Tabs moves the tabs to the bottom of the form and back again.
Alt+E: Audiogram Entry (this page)
Alt+T: Pure Tones
Alt+A: Speech Audiometry
Alt+I: Acoustic Immittance

MOVING BETWEEN BOXES
Use the Tab key, the left and right arrow keys or the mouse. Hints pop up over the boxes you can edit; File > Disable Hints switches them off and File > Restore Hints brings them back.

VISIT DATE, PATIENT AND AGE
These are filled in for you from the patient you selected and the date of birth in the patient file. They cannot be changed once the exam exists.

TYPE OF VISIT
Choose one. For OTHER, type the kind of visit in the box beside it (up to 26 characters).

REFERRAL SOURCE
Pick it from your hospital's location list; each site sets up its own choices.

DATE SIGNED
The date on which you verified the results. Once a date signed is saved, the exam is sent to the JPT and locked: it cannot be edited any more.
File > Retransmit Record sends a signed exam again, so that the fields added in version 3.0.12 reach the national record. The date of the last retransmission then shows beside the date signed; retransmitting a second time asks you to confirm.

COMMENTS (added in version 3.0.12)
Up to 300 characters. Comments print on the audiological evaluation form and are kept both locally and in the national record.
While the exam is unsigned, a check box puts "NOT ADEQUATE FOR RATING PURPOSES." on the first line; the phrase takes 33 of the 300 characters. Once the phrase is there the check box goes away.
Text wraps by itself; Ctrl+Enter starts a new line.

CALCULATED BOXES
Boxes that are worked out for you need no entry: they are disabled and shown in black or grey.

CENTRAL RECORD
For patients registered in the central PILU system, the transmitted results can be viewed as a table from that system's patient information screen.)";

// A raw literal: its line breaks are the breaks the reader sees, and a closing parenthesis
// directly followed by a double quote would end the text early.
const char kToneHelp[] = R"(MOVING BETWEEN BOXES
Use the Tab key or the mouse. Rest the mouse on a box to see the values it accepts.

WHEN TO FILL IN
Keep this page open while you test the patient, or fill it in from your worksheet afterwards.

LIMITS
Pure-tone thresholds: -10 to 105 dB HL.
Speech thresholds: 0 to 100 dB HL.
(The first release allowed pure tones up to 110.)

NO RESPONSE
Type the level followed by "+", for example 95+.

INITIAL BOXES
A number (with or without "+"), CNT (could not test) or DNT (did not test). CNT or DNT disables the other boxes of that frequency and ear.

MASKING
A level in MASKING LEVEL records that the threshold was masked. A threshold counts as unmasked unless its masking level holds a number other than zero. CNM is accepted there too.

SPEECH RECEPTION THRESHOLD
When only one SRT is measured, enter it in the FINAL (second) box. CNT and DNT belong in the INITIAL box only.

THE AUDIOGRAM
The graphic audiogram is drawn from these boxes: check them before you save.

AVERAGES
Worked out for you once the readings are there:
PTA TWO: the mean of the best (lowest) two of 500, 1000 and 2000 Hz.
PTA THREE: the mean of 500, 1000 and 2000 Hz.
PTA FOUR: the mean of 1000, 2000, 3000 and 4000 Hz.

Calculated and disabled boxes are shown in grey.

Hints can be switched off and on from the File menu.)";

// %1: where the speech materials are described.
const char kSpeechHelp[] = R"(MOVING BETWEEN BOXES
As on the Pure Tones page: the Tab key or the mouse; rest the mouse on a box to see the values it accepts.

THIS PAGE
Speech audiometry results. The pure-tone averages shown here come from the Pure Tones page and cannot be changed on this page.

SRT
INITIAL is the first threshold you obtained.
A threshold after masking, new instructions or a retest goes in FINAL. When both are filled in, the graphic audiogram shows FINAL.
CNT and DNT are allowed in INITIAL only; they disable the masking and FINAL boxes.
A single test goes in FINAL.

MATERIAL
One choice for all word tests on the page; it covers the usual 25-word and 50-word lists.

PRESENTATION
One choice for all word tests: recorded (CD or tape) or monitored live voice (MLV).

LIST NAMES
CNC lists: 1, 3, 4, 6, 7, 9 or 10, or blank.
CID lists: a digit 1 to 4 and a letter A to F (1A to 4F), or blank.

ROLLOVER INDEX
The formula is given in appendix B of the user manual.

SPEECH MATERIALS
The speech recognition and identification materials disc (version 2.0), word lists included, is described at:
%1

Calculated and disabled boxes are grey or read-only.)";

// Shown as it stands: PageHelpText fills in a %1 for the speech page alone, so a marker added to
// this text would appear literally.
const char kAcousticHelp[] = R"(MOVING BETWEEN BOXES
As on the Pure Tones page: the Tab key or the mouse; rest the mouse on a box to see the values it accepts.

ACOUSTIC REFLEX THRESHOLDS
Each threshold is labelled with both the probe ear and the stimulus ear. The highest level allowed is 105 dB HL.

No response at the highest level, or at the patient's comfort limit: enter the level followed by "+", for example 105+. The level you used then stays on record, which an entry such as A or NR would lose.

The graphic audiogram shows the reflex symbol at the level entered, or the no-response symbol for a value with "+"; the tabular form shows the number.

CNT and DNT are accepted as well.

TUNING FORK AND OTHER TESTS
Weber: R, L or ML (midline).
Pure-tone Stenger: + or -.
Rinne: + or -.
OTHER TESTS (added in version 3.0.12): the name of the other test, up to 10 characters.

CALCULATED BOXES
Shown in black or grey, or read-only.)";

// One row for each TExamPage value, in the enum's order, since helpWindow indexes by it: Visit is
// 0 and Acoustic is 3. ShowPageHelp takes its upper limit from the number of rows, so a new page
// needs its enum value and its row together.
const THelpWindow kHelpWindows[] = {
    {"Visit Entry Tab Help", QPoint(132, 132), TBorder::Sizeable, QRect(8, 8, 337, 417), kVisitHelp},
    {"Pure Tone  Help", QPoint(198, 198), TBorder::Single, QRect(8, 8, 305, 481), kToneHelp},
    {"Speech Audiometry Help", std::nullopt, TBorder::Single, QRect(16, 16, 297, 425), kSpeechHelp},
    {"Acoustic Immittance Help", QPoint(154, 154), TBorder::Sizeable, QRect(16, 8, 313, 361), kAcousticHelp},
};

// The inner size without frame or title bar, shared by the four windows: final for a Single
// border, a starting size for a Sizeable one.
const QSize kClientSize(774, 471);

// Does no range check of its own. ShowPageHelp tests the index before casting it; any other caller
// must pass a real TExamPage value.
const THelpWindow &helpWindow(TExamPage page)
{
    return kHelpWindows[static_cast<int>(page)];
}

Qt::WindowFlags helpWindowFlags(TBorder border)
{
    // CustomizeWindowHint drops the default decorations, so the window gets just the hints named
    // here. A Sizeable window therefore has a minimise button but no maximise button.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint;
    if (border == TBorder::Sizeable) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    return flags;
}

} // namespace

QString PageHelpText(TExamPage page)
{
    const QString text = QString::fromUtf8(helpWindow(page).text);
    // The other texts hold no %1, and QString::arg warns when it finds no marker to replace, so
    // they leave before that step.
    if (page != TExamPage::Speech) {
        return text;
    }
    QString address = ReadRegData(TRegRoot::Machine, kEditorSettingsKey, kSpeechMaterialsSetting);
    // Without the setting, the sentence ending in "is described at:" still needs an ending, so
    // this wording takes the address's place.
    if (address.isEmpty()) {
        address =
            QStringLiteral("your organisation's intranet (ask your audiology coordinator for the address).");
    }
    return text.arg(address);
}

TfHelp::TfHelp(TExamPage page, QWidget *parent) : QDialog(parent)
{
    const THelpWindow &window = helpWindow(page);
    // Object names count from 1 while the enum counts from 0: Speech is 2, which gives "fHelp3"
    // and "memoHelp3".
    const int number = static_cast<int>(page) + 1;
    setObjectName(QStringLiteral("fHelp%1").arg(number));
    setWindowTitle(QString::fromLatin1(window.caption));
    setWindowFlags(helpWindowFlags(window.border));
    QFont font(QStringLiteral("Arial"));
    // Pixels rather than points, so the size does not follow the screen's dots per inch. The memo
    // inherits this font from the window.
    font.setPixelSize(11);
    setFont(font);
    // Paints the margins around the memo in the button colour; without the automatic fill the role
    // alone would not guarantee it.
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // Owned by the window, which deletes it; the member is just a way to reach it.
    memoHelp = new QPlainTextEdit(PageHelpText(page), this);
    memoHelp->setObjectName(QStringLiteral("memoHelp%1").arg(number));
    memoHelp->setReadOnly(true);
    // The text fills the window, inside the designed memo's margins; a
    // sizeable window keeps it filled.
    auto *layout = new QVBoxLayout(this);
    // The speech row's corner (16, 16) leaves the memo 774 - 32 = 742 by 471 - 32 = 439 pixels;
    // the acoustic row's (16, 8) leaves 742 by 455.
    const QPoint margin = window.memo.topLeft();
    layout->setContentsMargins(margin.x(), margin.y(), margin.x(), margin.y());
    layout->addWidget(memoHelp);
    memoHelp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Wrapped at any width and font size, so only a vertical bar is needed.
    memoHelp->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memoHelp->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    if (window.border == TBorder::Single) {
        setFixedSize(kClientSize);
    } else {
        resize(kClientSize);
    }
    // Screen coordinates of the window's frame, not an offset from the parent. The speech row has
    // no place, so no move is made for it.
    if (window.place) {
        move(*window.place);
    }
}

void ShowPageHelp(int page, QWidget *parent)
{
    // QTabWidget gives -1 when it has no page in front. With four rows, 0 to 3 pass, and this must
    // come before the cast because the table lookup is unchecked.
    if (page < 0 || page >= static_cast<int>(std::size(kHelpWindows))) {
        return;
    }
    // Lives on the stack, so it is destroyed as soon as runModal returns.
    TfHelp window(static_cast<TExamPage>(page), parent);
    dialogs().runModal(window);
}
