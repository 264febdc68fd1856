// Shared fixture: settings in a temporary folder, scripted dialogs and a
// scripted peer on loopback.
#pragma once

#include "broker/rpc_broker.h"
#include "broker/tests/scripted_peer.h"
#include "broker/windows/scripted_dialogs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

class BrokerTest : public ::testing::Test
{
protected:
    BrokerTest();
    ~BrokerTest() override;

    // A broker for the peer that signs on silently with the peer's codes.
    std::unique_ptr<TRPCBroker> silentBroker(const QString &name = QStringLiteral("RPCBroker1"));
    QString settingsPath(const QString &file) const { return m_settingsDir.filePath(file); }

    QTemporaryDir m_settingsDir;
    TScriptedDialogsGuard m_dialogs;
    TScriptedPeer m_peer;
};

// Connects the broker: empty when it connected, else the LogIn error text of
// the refused connection (which must fail as a cancelled sign-on, 20004).
QString ConnectionRefusal(TRPCBroker &b);
