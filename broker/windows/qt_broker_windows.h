// The broker's real windows behind the core's seam. Each program installs
// them at its start, with the Qt dialog service as the default service.
#pragma once

#include "broker/broker_windows.h"

class TQtBrokerWindows : public TBrokerWindows
{
public:
    bool signOnInteractive(TRPCBroker &broker) override; // sign_on_interactive.cpp
    bool selectDivision(const QStringList &divisionReply, QString &divisionCode) override;  // same
    bool chooseServer(const QStringList &entries, QString &server, QString &port) override; // rpc_conf.cpp
    void showDebugInfo(const QString &text) override;                                       // debug_info.cpp
    void showErrorWindow(const QString &text, const QString &title) override;               // err_msg.cpp
    bool beginBusy() override;
    void endBusy() override;
};

// Installs the windows and the Qt dialog service as the default one.
void InstallQtBrokerWindows();
