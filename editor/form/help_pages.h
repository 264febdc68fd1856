// "Page Help": one fixed, read-only help text for each page of the exam
// form, shown in a modal window that stays on top.
#pragma once

#include <QDialog>

class QPlainTextEdit;

// The pages of the exam form, in the order of its tabs.
enum class TExamPage
{
    Visit,    // "Audiogram &Entry"
    Tone,     // "Pure &Tones"
    Speech,   // "Speech &Audiometry"
    Acoustic, // "Acoustic &Immittance"
};

// The help window of one page: caption, place, border and text come from
// the page's row of a table; the windows have no behaviour of their own.
class TfHelp : public QDialog
{
    Q_OBJECT

public:
    explicit TfHelp(TExamPage page, QWidget *parent = nullptr);

    QPlainTextEdit *memoHelp = nullptr; // "memoHelp1" .. "memoHelp4"
};

// The page's help text; the speech page names the intranet address of the
// speech materials from the machine setting SpeechMaterialsAddress under
// "Software\Tolvane\Editor".
QString PageHelpText(TExamPage page);

// The menu command: `page` is the index of the form's page in front (as
// QTabWidget::currentIndex gives it). Shows that page's help window modally,
// owned by `parent`, through the dialog seam, and frees it when it closes.
// Any other index does nothing.
void ShowPageHelp(int page, QWidget *parent);
