// The windows of single sign-on: the wait for the proxy (TfrmTimer), the
// offer to map an account (TfrmConfirmMapping) and the confirmation of a
// sign-on without codes (TfrmESSOConf); and the wait itself.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QLabel;
class QPushButton;
class TRPCBroker;

inline constexpr std::chrono::milliseconds kProxyWaitLimit{10000};

// What the proxy request and the wait share. The request writes the answer
// once, unless the wait has ended and abandoned it.
struct TProxyWait
{
    std::mutex mutex;
    std::condition_variable changed;
    QString answer;
    bool requestDone = false;
    bool cancelled = false;
    bool abandoned = false;
    bool waitOver = false;
    int seconds = 0;

    // From the request's thread: keeps the answer unless it comes too late.
    void finish(const QString &text);
    // From the user-interface thread.
    void cancel();
};

class TfrmTimer : public QDialog
{
    Q_OBJECT

public:
    TfrmTimer(const QString &proxyServer, std::shared_ptr<TProxyWait> wait,
              std::chrono::milliseconds limit = kProxyWaitLimit, QWidget *parent = nullptr);

    QLabel *lblAttempting;
    QLabel *lblAPServer;
    QLabel *lblSecondsCaption;
    QLabel *lblSeconds;
    QPushButton *btnCancel;
    QTimer tmrTimeout; // ends the wait at the limit
    QTimer tmrSeconds; // counts the seconds

private:
    void btnCancelClick();
    void watchWait();

    std::shared_ptr<TProxyWait> m_wait;
    QTimer m_watch; // closes the window once the wait is over
};

class TfrmConfirmMapping : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmConfirmMapping(const QString &account, QWidget *parent = nullptr);

    QLabel *lblNTName;
    QLabel *lblText;
    QPushButton *btnYes;
    QPushButton *btnNo;
};

class TfrmESSOConf : public QDialog
{
    Q_OBJECT

public:
    TfrmESSOConf(const QString &serverUserName, const QString &account, QWidget *parent = nullptr);

    QLabel *lblLoggedInAs;
    QLabel *lblTolvaneName;
    QLabel *lblAnd;
    QLabel *lblNTName;
    QPushButton *btnYes;
    QPushButton *btnCancel;
};

// Runs the request on a worker thread and waits for it on a second one,
// showing the waiting window unless quiet. The answer is the preset one
// unless the request finished in time; a late request is abandoned.
QString WaitForProxyAnswer(const QString &proxyServer, const QString &presetAnswer,
                           std::function<QString()> request, bool showWindow,
                           std::chrono::milliseconds limit = kProxyWaitLimit);

// RunSingleSignOn with another limit for each proxy's answer (tests).
bool RunSingleSignOn(TRPCBroker &broker, const QStringList &setupReply, std::chrono::milliseconds waitLimit);
