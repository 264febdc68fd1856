// The exam window's parts as a user finds them: the page control, the
// labels and the checks panel by their object names, a command through the
// menu bar; the boxes by control name through the window's view.
#pragma once

#include "editor/form/checks_panel.h"
#include "editor/form/exam_form.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

inline QTabWidget *ExamPages(const TfAdgrmEdtPrt &form)
{
    return form.findChild<QTabWidget *>(QStringLiteral("pcVisit"));
}

inline QLabel *ReTransmittedLabel(const TfAdgrmEdtPrt &form)
{
    return form.findChild<QLabel *>(QStringLiteral("ReTransLabel"));
}

// The check box that puts the not-adequate-for-rating line into the comments.
inline QCheckBox *RatingBox(const TfAdgrmEdtPrt &form)
{
    return form.findChild<QCheckBox *>(QStringLiteral("CkBx1"));
}

inline TChecksPanel *ExamChecksPanel(const TfAdgrmEdtPrt &form)
{
    return form.findChild<TChecksPanel *>(QStringLiteral("ChecksPanel"));
}

// A command of one of the menu bar's menus by its object name ("mSave");
// nullptr when no menu has it.
inline QAction *MenuCommand(const TfAdgrmEdtPrt &form, const QString &name)
{
    for (QAction *item : form.menuBar()->actions()) {
        if (!item->menu()) {
            continue;
        }
        for (QAction *command : item->menu()->actions()) {
            if (command->objectName() == name) {
                return command;
            }
        }
    }
    return nullptr;
}
