// Fixtures of the records tests: a broker that answers from recorded
// replies and keeps what was sent, and the reference server on loopback
// with a signed-on broker.
#pragma once

#include "broker/rpc_broker.h"
#include "broker/scripted_dialogs.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

// One parameter as it was sent.
struct TSentParam
{
    TParamType kind = TParamType::Unset;
    QString value;
    std::vector<std::pair<QString, QString>> entries; // subscript, value in order
};

struct TSentCall
{
    QString rpc;
    QString rpcVersion;
    std::vector<TSentParam> params;

    // The value of a list entry of parameter `index`; "<absent>" when missing.
    QString entry(int index, const QString &subscript) const;
    QStringList subscripts(int index) const;
};

// A broker whose calls answer with queued replies (empty when none is left).
class TRecordedBroker : public TRPCBroker
{
public:
    TRecordedBroker();

    void reply(const QStringList &lines) { m_replies.push_back(lines); }
    // The next call raises this error instead of answering.
    void failNextCall(const QString &message);

    void Call() override;
    void CallToList(QStringList &target) override;
    QString CallToText() override;

    std::vector<TSentCall> sent;

private:
    QStringList answer();
    std::deque<QStringList> m_replies;
    bool m_failNext = false;
    QString m_failMessage;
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

// The reference server with the data routines, a patient or two and a
// broker signed on to it in the editor's context.
class RecordsServerTest : public RecordsTest
{
protected:
    RecordsServerTest();
    ~RecordsServerTest() override;

    // Adds an entry to a file of the server's database; returns its IEN.
    QString addEntry(const QString &file, const std::vector<std::pair<std::string, std::string>> &values);

    std::unique_ptr<TRecordsServer> m_server;
    QString m_smith;
    QString m_sanchez;
    QString m_editor; // the signed-on user's DUZ
    std::unique_ptr<TRPCBroker> m_broker;
};
