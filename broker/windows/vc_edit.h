// Changing the verify code: the TVCEdit component and its window.
#pragma once

#include "broker/rpc_broker.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <exception>

class QLabel;
class QPushButton;
class TCodeEdit;
class TVCEdit;

class TfrmVCEdit : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmVCEdit(TVCEdit &owner, QWidget *parent = nullptr);

    // The code the user has now, shown greyed and disabled.
    void setCurrentCode(const QString &code);
    // An exception from the server calls made while the window was up.
    std::exception_ptr failure() const { return m_failure; }

    QLabel *lblOldVC;
    TCodeEdit *edtOldVC;
    QLabel *lblNewVC;
    TCodeEdit *edtNewVC;
    QLabel *lblConfirmVC;
    TCodeEdit *edtConfirmVC;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QPushButton *btnHelp;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void btnOKClick();
    void btnHelpClick();
    void updateDefaultButton();
    // Runs a handler; a failure is kept for the owner and closes the window.
    void guarded(void (TfrmVCEdit::*handler)());

    TVCEdit &m_owner;
    bool m_newCodeEdited = false;
    std::exception_ptr m_failure;
};

class TVCEdit : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TRPCBroker *RPCBroker READ RPCBroker WRITE setRPCBroker)

public:
    explicit TVCEdit(TRPCBroker *broker = nullptr, QObject *parent = nullptr);

    TRPCBroker *RPCBroker() const { return m_broker; }
    void setRPCBroker(TRPCBroker *broker) { m_broker = broker; }

    // Shows the window; true when the code was changed. A current code
    // handed in is shown as the old code and cannot be edited. A failed
    // server call is reported the way the broker reports a failed call.
    bool ChangeVerifyCode(const QString &currentCode = {});

    bool hasCurrentCode() const { return !m_currentCode.isEmpty(); }
    // Confirmation mismatches since the new code was last edited.
    int mismatchCount() const { return m_mismatches; }
    void countMismatch() { ++m_mismatches; }
    void resetMismatches() { m_mismatches = 0; }

    // The help text, fetched with "QDZ AV HELP" on first use.
    QString helpText();
    // "QDZ CVC"; true when the server changed the code, else the reason.
    bool sendChange(const QString &oldCode, const QString &newCode, const QString &confirmCode,
                    QString &reason);

private:
    TRPCBroker &broker() const;

    QPointer<TRPCBroker> m_broker;
    QString m_currentCode;
    QString m_helpText;
    bool m_helpFetched = false;
    int m_mismatches = 0;
};
