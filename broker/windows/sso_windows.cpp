/*
 * Keeps a blocking proxy request from holding up its caller past a limit, and builds the windows
 * shown around it. WaitForProxyAnswer shares one TProxyWait between a detached thread that runs
 * the request, a joined thread that counts the time, and the optional modal window. The request
 * reports through finish, the window through cancel, and the counting thread alone declares the
 * wait over. The threads touch no widget: the window reads the shared state by timer, under the
 * mutex. The two other windows ask a question and answer with their dialog result.
 */
#include "broker/windows/sso_windows.h"

#include "broker/auth_proxy.h"
#include "broker/dialog_service.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <thread>

// The test of abandoned and the write to answer share one lock with the counting thread, so the
// answer cannot change once the wait is over.
void TProxyWait::finish(const QString &text)
{
    std::lock_guard lock(mutex);
    if (!abandoned) {
        answer = text;
    }
    requestDone = true;
    changed.notify_all();
}

void TProxyWait::cancel()
{
    std::lock_guard lock(mutex);
    // Only asks for the end. Until the counting thread wakes and sets abandoned, a request that
    // finishes can still store its answer.
    cancelled = true;
    changed.notify_all();
}

namespace {

QLabel *centredLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText); // names come from the server and the system
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The second worker: counts the seconds until the request is done, the user
// cancels or the limit passes, then abandons the request.
void waitForRequest(TProxyWait &wait, std::chrono::milliseconds limit)
{
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + limit;
    std::unique_lock lock(wait.mutex);
    // The flags are tested under the lock before each sleep, so a finish or cancel that came
    // before this thread started is not missed, and a spurious wake-up only repeats the test.
    while (!wait.requestDone && !wait.cancelled) {
        const auto now = std::chrono::steady_clock::now();
        wait.seconds =
            static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
        if (now >= end) {
            break;
        }
        // Whole seconds, rounded down: after 2.7 s the count is 2 and the next wake-up is due at 3
        // s. With a limit of 2500 ms the wake-ups fall at 1, 2 and 2.5 s.
        const auto nextSecond = start + std::chrono::seconds(wait.seconds + 1);
        wait.changed.wait_until(lock, std::min(end, nextSecond));
    }
    // Both flags change under the lock still held, so the window cannot see a finished wait whose
    // answer could still change.
    wait.abandoned = true;
    wait.waitOver = true;
}

} // namespace

TfrmTimer::TfrmTimer(const QString &proxyServer, std::shared_ptr<TProxyWait> wait,
                     std::chrono::milliseconds limit, QWidget *parent)
    : QDialog(parent), m_wait(std::move(wait))
{
    setObjectName(QStringLiteral("frmTimer"));
    setWindowTitle(QStringLiteral("Timer Form"));
    lblAttempting = centredLabel(QStringLiteral("Attempting Connection with ESSO"), this);
    lblAPServer = centredLabel(QStringLiteral("AP Server ") + proxyServer, this);
    lblSecondsCaption = new QLabel(QStringLiteral("Seconds:"), this);
    lblSeconds = new QLabel(QStringLiteral("0"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);

    auto *counter = new QHBoxLayout;
    counter->addStretch();
    counter->addWidget(lblSecondsCaption);
    counter->addWidget(lblSeconds);
    counter->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblAttempting);
    layout->addWidget(lblAPServer);
    layout->addLayout(counter);
    layout->addLayout(buttons);
    setMinimumWidth(280);

    connect(btnCancel, &QPushButton::clicked, this, &TfrmTimer::btnCancelClick);
    tmrTimeout.setSingleShot(true);
    // A coarse timer may fire up to 5% early; the limit is a promise.
    tmrTimeout.setTimerType(Qt::PreciseTimer);
    tmrTimeout.setInterval(static_cast<int>(limit.count()));
    // The timeout does not close the window itself. It ends the wait, and watchWait closes the
    // window once the counting thread has confirmed it.
    connect(&tmrTimeout, &QTimer::timeout, this, [this] { m_wait->cancel(); });
    tmrSeconds.setInterval(1000);
    connect(&tmrSeconds, &QTimer::timeout, this, [this] {
        std::lock_guard lock(m_wait->mutex);
        lblSeconds->setText(QString::number(m_wait->seconds));
    });
    m_watch.setInterval(50);
    connect(&m_watch, &QTimer::timeout, this, &TfrmTimer::watchWait);
    tmrTimeout.start();
    tmrSeconds.start();
    m_watch.start();
}

void TfrmTimer::btnCancelClick()
{
    m_wait->cancel();
    reject();
}

void TfrmTimer::watchWait()
{
    // The mutex is not recursive and stays locked during accept, so a slot run by the closing must
    // not call cancel or lock it again.
    std::lock_guard lock(m_wait->mutex);
    if (m_wait->waitOver) {
        m_watch.stop();
        accept();
    }
}

TfrmConfirmMapping::TfrmConfirmMapping(const QString &account, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmConfirmMapping"));
    setWindowTitle(QStringLiteral("Confirm Mapping"));
    lblNTName = centredLabel(account, this);
    QFont large = lblNTName->font();
    large.setPointSize(large.pointSize() * 2);
    large.setBold(true);
    lblNTName->setFont(large);
    lblText = centredLabel(
        QStringLiteral("No Enterprise Single Sign On (ESSO) mapping exists for this NT account.  "
                       "Will create one when you log in."),
        this);
    lblText->setWordWrap(true);
    btnYes = new QPushButton(QStringLiteral("&YES"), this);
    btnNo = new QPushButton(QStringLiteral("&NO"), this);
    // With autoDefault off, Enter goes to the default button even when Yes has the focus, so
    // accepting takes a click, Space or Alt+Y.
    btnYes->setAutoDefault(false);
    btnNo->setDefault(true);
    btnNo->setFocus();
    connect(btnYes, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnNo, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnYes);
    buttons->addWidget(btnNo);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblNTName);
    layout->addWidget(lblText);
    layout->addLayout(buttons);
    setMinimumWidth(360);
}

TfrmESSOConf::TfrmESSOConf(const QString &serverUserName, const QString &account, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmESSOConf"));
    setWindowTitle(QStringLiteral("ESSO Login Confirmation"));
    lblLoggedInAs = centredLabel(QStringLiteral("You are being logged in as:"), this);
    lblTolvaneName = centredLabel(serverUserName, this);
    lblAnd = centredLabel(QStringLiteral("and"), this);
    lblNTName = centredLabel(account, this);
    for (QLabel *name : {lblTolvaneName, lblNTName}) {
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
    }
    btnYes = new QPushButton(QStringLiteral("&Yes"), this);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    // Enter and Esc both cancel: signing on as the shown account takes a deliberate Yes.
    btnYes->setAutoDefault(false);
    btnCancel->setDefault(true);
    btnCancel->setFocus();
    connect(btnYes, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnYes);
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblLoggedInAs);
    layout->addWidget(lblTolvaneName);
    layout->addWidget(lblAnd);
    layout->addWidget(lblNTName);
    layout->addLayout(buttons);
    setMinimumWidth(300);
}

QString WaitForProxyAnswer(const QString &proxyServer, const QString &presetAnswer,
                           std::function<QString()> request, bool showWindow, std::chrono::milliseconds limit)
{
    auto wait = std::make_shared<TProxyWait>();
    // No lock is needed before the threads exist. This text comes back when the request stores
    // nothing in time.
    wait->answer = presetAnswer;
    // The request may outlive the wait: it keeps the shared state alive and
    // its socket ends it within TAPi::kRequestLimit.
    std::thread([wait, request = std::move(request)] {
        // An exception that left the thread function would end the program, so a failure becomes
        // an answer: the message "refused" gives "-1^refused".
        QString text;
        try {
            text = request();
        } catch (const EAuthProxyException &error) {
            text = QStringLiteral("-1^") + error.message();
        } catch (const std::exception &error) {
            text = QStringLiteral("-1^") + QString::fromUtf8(error.what());
        }
        wait->finish(text);
    }).detach();
    std::thread waiter([wait, limit] { waitForRequest(*wait, limit); });
    if (showWindow) {
        try {
            TfrmTimer window(proxyServer, wait, limit);
            dialogs().runModal(window);
        } catch (...) {
            // Without the cancel, the join would last until the request finished or the limit
            // passed; without the join, destroying the thread object would end the program.
            wait->cancel();
            waiter.join();
            throw;
        }
        wait->cancel(); // a window closed any way ends the wait
    }
    waiter.join();
    // A late request may still be inside finish, so the lock is taken even though abandoned now
    // keeps the answer fixed.
    std::lock_guard lock(wait->mutex);
    return wait->answer;
}
