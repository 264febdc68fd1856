/*
 * Builds the window's menu bar from one table whose rows tie a menu, an item's text and object
 * name, the TExamActions field for its QAction and the command to run. A single pass over the
 * table creates menus and items in row order and connects them. A chosen item runs its command on
 * the form through RunFormHandler. The pointers in m_actions are null until this pass has filled
 * them.
 */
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

void TfAdgrmEdtPrt::buildMenus()
{
    struct TCommand
    {
        // A pointer to member: the row names the field, and `m_actions.*c.action` below resolves
        // it on this form.
        QAction *TExamActions::*action;
        const char *name;
        const char *menu;
        const char *text;
        void (*run)(TfAdgrmEdtPrt &form);
    };
    static const TCommand commands[] = {
        {&TExamActions::mNew, "mNew", "&File", "<&G>et New Record",
         [](TfAdgrmEdtPrt &f) { f.m_startUp.getNewRecord(); }},
        {&TExamActions::mSave, "mSave", "&File", "<&S>ave",
         [](TfAdgrmEdtPrt &f) { ::mSaveClick(f.session()); }},
        {&TExamActions::mDelete, "mDelete", "&File", "Delete Rec<&O>rd",
         [](TfAdgrmEdtPrt &f) { ::mDeleteClick(f.session()); }},
        {&TExamActions::mRetransmit, "mRetransmit", "&File", "Re<&T>ransmit Record",
         [](TfAdgrmEdtPrt &f) { ::mRetransmitClick(f.session()); }},
        {&TExamActions::mView, "mView", "&File", "<&V>iew Audiogram",
         [](TfAdgrmEdtPrt &f) { ViewAudiogram(f.values(), &f); }},
        // The active tab sheet is the one in front; the form prints as shown.
        {&TExamActions::mPrint, "mPrint", "&File", "<&P>rint",
         [](TfAdgrmEdtPrt &f) { PrintWidgetFitted(*f.pcVisit, &f, QStringLiteral("ZEHLPILU3E")); }},
        {&TExamActions::mTabLoc, "mTabLoc", "&File", "<&F>lip Tabs",
         [](TfAdgrmEdtPrt &f) {
             f.pcVisit->setTabPosition(f.pcVisit->tabPosition() == QTabWidget::North ? QTabWidget::South
                                                                                     : QTabWidget::North);
         }},
        {&TExamActions::mNoHint, "mNoHint", "&File", "Disa<&B>le Hints",
         [](TfAdgrmEdtPrt &f) { f.m_view.HintsOff(); }},
        {&TExamActions::mYesHint, "mYesHint", "&File", "<&R>estore Hints",
         [](TfAdgrmEdtPrt &f) { f.m_view.HintsOn(); }},
        // The close asks to save first.
        {&TExamActions::mExit, "mExit", "&File", "E<&X>it", [](TfAdgrmEdtPrt &f) { f.close(); }},
        {&TExamActions::Help1, "Help1", "&Help", "Page &Help",
         [](TfAdgrmEdtPrt &f) { ShowPageHelp(f.pcVisit->currentIndex(), &f); }},
        {&TExamActions::mAbout, "mAbout", "&Help", "&About",
         [](TfAdgrmEdtPrt &f) { ShowAbout(TShellProgram::Editor, &f); }},
    };
    QMenu *current = nullptr;
    for (const TCommand &c : commands) {
        const QString title = QString::fromLatin1(c.menu);
        // A new menu starts when the title differs from the previous row's, so rows of one menu
        // must stay together. A Help row between File rows would produce a second File menu.
        if (!current || current->title() != title) {
            current = menuBar()->addMenu(title);
        }
        QAction *action = current->addAction(QString::fromLatin1(c.text));
        action->setObjectName(QString::fromLatin1(c.name));
        // The command's function pointer is copied into the slot, so nothing refers to the loop
        // variable after the pass.
        connect(action, &QAction::triggered, this,
                [this, run = c.run] { RunFormHandler([&] { run(*this); }); });
        m_actions.*c.action = action;
    }
    // Restore Hints starts hidden, so the menu first offers only Disable Hints.
    m_actions.mYesHint->setVisible(false);
}
