/*
 * Scripts the modal windows of a test in advance. A function here registers a handler with
 * onModal(), which later receives the dialog, checks its type, copies out what it shows, works its
 * controls and returns the dialog result. Output pointers are written when the handler runs, not
 * when it is registered, so their targets must still exist then. A dialog of another type fails
 * the test and is rejected, which lets the program under test go on.
 */
#include "records/testing/dialog_answers.h"

#include "broker/windows/login_form.h"
#include "broker/windows/rpc_conf.h"
#include "records/find_window.h"
#include "records/frm_look_up.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The window of the script's type, or nullptr with a test failure naming what came.
template <typename Window> Window *expected(QDialog &dialog)
{
    auto *window = qobject_cast<Window *>(&dialog);
    // EXPECT records the failure without leaving the function, so the caller must still handle the
    // null result.
    EXPECT_NE(window, nullptr) << dialog.metaObject()->className();
    return window;
}

} // namespace

void AnswerSignOn(TScriptedDialogs &dialogs, const QString &access, const QString &verify,
                  std::function<void()> afterOk)
{
    dialogs.onModal([access, verify, afterOk = std::move(afterOk)](QDialog &dialog) {
        auto *window = expected<TfrmSignon>(dialog);
        if (!window) {
            return int(QDialog::Rejected);
        }
        QTest::keyClicks(window->accessCode, access);
        QTest::keyClicks(window->verifyCode, verify);
        window->btnOk->click();
        if (afterOk) {
            afterOk();
        }
        // Read after the click and afterOk, so the caller receives the result the window itself
        // has set by then.
        return window->result();
    });
}

void AnswerFind(TScriptedDialogs &dialogs, int row, int *listed, bool *okVisible, QString *okName)
{
    dialogs.onModal([row, listed, okVisible, okName](QDialog &dialog) {
        auto *find = expected<TfFind>(dialog);
        if (!find) {
            return int(QDialog::Rejected);
        }
        if (listed) {
            *listed = find->ZovListA->count();
        }
        // isHidden() tells whether the control itself was hidden, so it can be false even while
        // the window is not on screen, where isVisible() would not help.
        if (okVisible) {
            *okVisible = !find->bOK->isHidden() && !find->Label1->isHidden();
        }
        if (okName) {
            *okName = find->bOK->objectName();
        }
        if (row < 0 || find->ZovListA->count() <= row) {
            // Passes for row -1, a refusal the test asked for, and fails for a row that isn't
            // there, such as row 2 of two entries.
            EXPECT_LT(row, 0) << "nothing listed to take";
            return int(QDialog::Rejected);
        }
        find->ZovListA->setCurrentRow(row);
        find->bOK->click();
        return find->result();
    });
}

void AnswerLookUp(TScriptedDialogs &dialogs, int row, QString *title, int *listed)
{
    dialogs.onModal([row, title, listed](QDialog &dialog) {
        auto *lookUp = expected<TfrmLookUp>(dialog);
        if (!lookUp) {
            return int(QDialog::Rejected);
        }
        if (title) {
            *title = lookUp->windowTitle();
        }
        if (listed) {
            *listed = lookUp->lstPick()->count();
        }
        if (row < 0 || lookUp->lstPick()->count() <= row) {
            EXPECT_LT(row, 0) << "nothing listed to take";
            // Cancelling goes through the window's own button, so its handling runs too;
            // AnswerFind returns Rejected without a click.
            lookUp->CancelBtn()->click();
            return lookUp->result();
        }
        lookUp->lstPick()->setCurrentRow(row);
        lookUp->OKBtn()->click();
        return lookUp->result();
    });
}

void AnswerServerList(TScriptedDialogs &dialogs, const QString &entry, QStringList *shown)
{
    dialogs.onModal([entry, shown](QDialog &dialog) {
        auto *list = expected<TrpcConfig>(dialog);
        if (!list) {
            return int(QDialog::Rejected);
        }
        // A null shown ends the loop before the first entry.
        for (int i = 0; shown && i < list->cboServer->count(); ++i) {
            *shown << list->cboServer->itemText(i);
        }
        if (entry.isEmpty()) {
            list->btnCancel->click();
            return list->result();
        }
        const int index = list->cboServer->findText(entry, Qt::MatchStartsWith);
        // If nothing matches, index is -1, the loop below presses no key, and OK is clicked on the
        // entry that was current.
        EXPECT_GE(index, 0) << entry.toStdString();
        // Chosen by keyboard, as a user does, so the window shows the entry's port.
        for (int step = 0; step < list->cboServer->count() && list->cboServer->currentIndex() < index;
             ++step) {
            QTest::keyClick(list->cboServer, Qt::Key_Down);
        }
        list->btnOk->click();
        return list->result();
    });
}

QStringList LoopbackArguments(int port, const QStringList &more)
{
    return QStringList{QStringLiteral("S=127.0.0.1"), QStringLiteral("P=%1").arg(port)} + more;
}
