#include "editor/form/exam_menus.h"

#include "editor/exam/save.h"
#include "editor/exam/transmit.h"
#include "editor/form/exam_form.h"
#include "editor/form/help_pages.h"
#include "editor/form/view_audiogram.h"
#include "shell/about_box.h"
#include "shell/widget_output.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

void BuildExamMenus(TfAdgrmEdtPrt &form)
{
    struct TCommand
    {
        QAction *TfAdgrmEdtPrt::*action;
        const char *name;
        const char *menu;
        const char *text;
        void (TfAdgrmEdtPrt::*handler)();
    };
    static const TCommand commands[] = {
        {&TfAdgrmEdtPrt::mNew, "mNew", "&File", "<&G>et New Record", &TfAdgrmEdtPrt::mNewClick},
        {&TfAdgrmEdtPrt::mSave, "mSave", "&File", "<&S>ave", &TfAdgrmEdtPrt::mSaveClick},
        {&TfAdgrmEdtPrt::mDelete, "mDelete", "&File", "Delete Rec<&O>rd", &TfAdgrmEdtPrt::mDeleteClick},
        {&TfAdgrmEdtPrt::mRetransmit, "mRetransmit", "&File", "Re<&T>ransmit Record",
         &TfAdgrmEdtPrt::mRetransmitClick},
        {&TfAdgrmEdtPrt::mView, "mView", "&File", "<&V>iew Audiogram", &TfAdgrmEdtPrt::mViewClick},
        {&TfAdgrmEdtPrt::mPrint, "mPrint", "&File", "<&P>rint", &TfAdgrmEdtPrt::mPrintClick},
        {&TfAdgrmEdtPrt::mTabLoc, "mTabLoc", "&File", "<&F>lip Tabs", &TfAdgrmEdtPrt::mTabLocClick},
        {&TfAdgrmEdtPrt::mNoHint, "mNoHint", "&File", "Disa<&B>le Hints", &TfAdgrmEdtPrt::HintsOff},
        {&TfAdgrmEdtPrt::mYesHint, "mYesHint", "&File", "<&R>estore Hints", &TfAdgrmEdtPrt::HintsOn},
        {&TfAdgrmEdtPrt::mExit, "mExit", "&File", "E<&X>it", &TfAdgrmEdtPrt::mExitClick},
        {&TfAdgrmEdtPrt::Help1, "Help1", "&Help", "Page &Help", &TfAdgrmEdtPrt::mHelpClick},
        {&TfAdgrmEdtPrt::mAbout, "mAbout", "&Help", "&About", &TfAdgrmEdtPrt::mAboutClick},
    };
    QMenu *current = nullptr;
    for (const TCommand &c : commands) {
        const QString title = QString::fromLatin1(c.menu);
        if (!current || current->title() != title) {
            current = form.menuBar()->addMenu(title);
        }
        QAction *action = current->addAction(QString::fromLatin1(c.text));
        action->setObjectName(QString::fromLatin1(c.name));
        QObject::connect(action, &QAction::triggered, &form,
                         [&form, handler = c.handler] { RunFormHandler([&] { (form.*handler)(); }); });
        form.*c.action = action;
    }
    form.mYesHint->setVisible(false);
}

// ---- the commands ----

void TfAdgrmEdtPrt::mSaveClick()
{
    ::mSaveClick(session());
}

void TfAdgrmEdtPrt::mDeleteClick()
{
    ::mDeleteClick(session());
}

void TfAdgrmEdtPrt::mRetransmitClick()
{
    ::mRetransmitClick(session());
}

void TfAdgrmEdtPrt::mExitClick()
{
    close(); // the close asks to save first
}

void TfAdgrmEdtPrt::mViewClick()
{
    ViewAudiogram(values(), this);
}

void TfAdgrmEdtPrt::mHelpClick()
{
    ShowPageHelp(pcVisit->currentIndex(), this);
}

void TfAdgrmEdtPrt::mTabLocClick()
{
    pcVisit->setTabPosition(pcVisit->tabPosition() == QTabWidget::North ? QTabWidget::South
                                                                        : QTabWidget::North);
}

void TfAdgrmEdtPrt::mPrintClick()
{
    // The active tab sheet is the one in front; the form prints as shown.
    PrintWidgetFitted(*pcVisit, this, QStringLiteral("ZEHLPILU3E"));
}

void TfAdgrmEdtPrt::mAboutClick()
{
    ShowAbout(TShellProgram::Editor, this);
}
