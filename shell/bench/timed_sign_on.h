// The sign-on window of a benchmark's client, answered by script: its codes
// typed and OK pressed the moment it comes up. The time it was up is what a
// user would spend typing, so the start-up figures leave it out; what OK
// sets going (the server's check of the codes, the window closing) is the
// program's work and stays in.
#pragma once

#include "broker/windows/login_form.h"
#include "broker/windows/scripted_dialogs.h"
#include "shell/bench/start_up_probe.h"

#include <QLineEdit>
#include <QPushButton>

class TTimedSignOn
{
public:
    TTimedSignOn(const QString &access, const QString &verify)
    {
        m_dialogs->onModal([this, access, verify](QDialog &dialog) {
            const std::int64_t start = monotonicNs();
            auto *window = qobject_cast<TfrmSignon *>(&dialog);
            if (!window) {
                return int(QDialog::Rejected);
            }
            window->accessCode->setText(access);
            window->verifyCode->setText(verify);
            m_upNs += monotonicNs() - start;
            window->btnOk->click();
            return window->result();
        });
    }

    // How long the window was up.
    std::int64_t upNs() const { return m_upNs; }
    // The messages the start-up showed instead of windows (none when all went well).
    QStringList messages() { return m_dialogs->messageTexts(); }

private:
    TScriptedDialogsGuard m_dialogs;
    std::int64_t m_upNs = 0;
};
