// Fixtures of the records tests: the reference server on loopback with the
// data routines, a broker signed on to it in the editor's context, and a
// record of every data-routine call as the server received it.
#pragma once

#include "broker/rpc_broker.h"
#include "broker/windows/scripted_dialogs.h"
#include "records/tests/qt_printers.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

// One parameter as the server read it (an empty list value, sent as byte 1,
// reads as empty).
struct TReceivedParam
{
    TParamType kind = TParamType::Unset;
    QString value;
    std::vector<std::pair<QString, QString>> entries; // subscript, value in order
};

struct TReceivedCall
{
    QString rpc;
    std::vector<TReceivedParam> params;

    // The value of a list entry of parameter `index`; "<absent>" when missing.
    QString entry(int index, const QString &subscript) const;
    QStringList subscripts(int index) const;
};

// Settings in a folder of the test's own and scripted dialogs.
class RecordsTest : public ::testing::Test
{
protected:
    RecordsTest();
    ~RecordsTest() override;

    QTemporaryDir m_settingsDir;
    TScriptedDialogsGuard m_dialogs;
};

class TRecordsServer;

// The reference server with the data routines, two patients and a broker
// signed on to it in the editor's context.
class RecordsServerTest : public RecordsTest
{
protected:
    RecordsServerTest();
    ~RecordsServerTest() override;

    // Adds an entry to a file of the server's database; returns its IEN.
    QString addEntry(const QString &file, const std::vector<std::pair<std::string, std::string>> &values);
    // An exam of Smith with the given values besides visit date and patient.
    QString addExam(const std::vector<std::pair<std::string, std::string>> &values = {});

    // The stored external and internal value of one field, read back through
    // a reader; "<none>" when the reply holds no such field.
    std::pair<QString, QString> storedValue(const QString &file, const QString &iens, const QString &field);

    // The lines of a word-processing field, written and read in the store.
    void setStoredText(const QString &file, const QString &ien, const QString &field,
                       const QStringList &lines);
    QStringList storedText(const QString &file, const QString &ien, const QString &field) const;

    // Every data-routine call the server has received, in order.
    std::vector<TReceivedCall> received() const;
    // The calls of one routine.
    std::vector<TReceivedCall> received(const QString &rpc) const;
    // The next call of `rpc` is recorded and answered with `lines` instead of
    // running the routine: only for replies the server never sends.
    void scriptNextReply(const QString &rpc, const QStringList &lines);
    // Stops the server: the broker's next call fails as on a lost link.
    void stopServer();
    // Breaks the broker's link while the server runs on: its next call fails
    // as on a lost link, and restoreLink connects and signs on again.
    void dropLink();
    void restoreLink();

    std::unique_ptr<TRecordsServer> m_server;
    QString m_smith;
    QString m_sanchez;
    QString m_editor; // the signed-on user's DUZ
    std::unique_ptr<TRPCBroker> m_broker;
};
