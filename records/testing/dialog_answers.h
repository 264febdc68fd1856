// Scripted answers to the windows every start-up meets (sign-on, the exam
// list of one patient, a lookup, the server list), shared by the tests of
// both programs so that each window is answered one way.
#pragma once

#include "broker/windows/scripted_dialogs.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The sign-on window, answered with typed codes and OK; `afterOk` runs once
// the codes have been taken, before the window's caller goes on.
void AnswerSignOn(TScriptedDialogs &dialogs, const QString &access, const QString &verify,
                  std::function<void()> afterOk = {});

// TfFind (either program's): takes the row with OK, or closes the window
// without a choice (row -1). What the window showed goes to the pointers.
void AnswerFind(TScriptedDialogs &dialogs, int row, int *listed = nullptr, bool *okVisible = nullptr,
                QString *okName = nullptr);

// A lookup window (exams or patients): takes the row, or cancels (row -1).
void AnswerLookUp(TScriptedDialogs &dialogs, int row, QString *title = nullptr, int *listed = nullptr);

// The server list window: takes the entry that starts with `entry` by
// keyboard, or cancels (empty); `shown` gets the entries it listed.
void AnswerServerList(TScriptedDialogs &dialogs, const QString &entry, QStringList *shown = nullptr);

// The command line of a program started on the server at 127.0.0.1:port.
QStringList LoopbackArguments(int port, const QStringList &more);

// Creates a main window whose start-up may end the program: the ending
// message, or empty when the window opened.
template <typename Window> QString StartWindow(std::unique_ptr<Window> &window, const QStringList &arguments)
{
    try {
        window = std::make_unique<Window>(arguments);
    } catch (const TProgramEnded &ended) {
        return ended.message;
    }
    return {};
}
