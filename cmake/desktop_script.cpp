/*
 * Plays a scripted user against modal windows on a real X desktop, with xprop to read the window
 * manager's state and xdotool to send input. A DesktopScript holds a queue of moments, each with a
 * name, a test for its window and an action. Its timer keeps firing inside nested modal loops, so
 * it can wait for a window, check that it is in front and act on it while the code under test is
 * still blocked in that window. Problems are collected as faults, and expectPlayed turns them into
 * test failures at the end.
 */
#include "cmake/desktop_script.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace desktop {

namespace {

QString xprop(const QString &property)
{
    // If xprop is missing or takes longer than three seconds, the text is empty or partial, and
    // callers simply find fewer window ids or none.
    QProcess process;
    process.start(QStringLiteral("xprop"), {QStringLiteral("-root"), property});
    process.waitForFinished(3000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QList<WId> windowIds(const QString &xpropLine)
{
    QList<WId> ids;
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    auto matches = hex.globalMatch(xpropLine);
    while (matches.hasNext()) {
        // Base 16 accepts the 0x prefix, so a line ending in "0x1a, 0x2b" gives 26 and 43, in the
        // order printed.
        ids << matches.next().captured().toULongLong(nullptr, 16);
    }
    return ids;
}

void xdotool(const QStringList &arguments)
{
    // Blocks until xdotool exits and ignores its result. The input arrives through the X server,
    // so the application reacts only when its event loop runs again.
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// A window as a fault names it: the text of a box, else its object name.
QString nameOf(QWidget &window)
{
    if (auto *box = qobject_cast<QMessageBox *>(&window)) {
        return QStringLiteral("the box \"%1\"").arg(box->text());
    }
    if (auto *question = qobject_cast<QInputDialog *>(&window)) {
        return QStringLiteral("the question \"%1\"").arg(question->labelText());
    }
    return window.objectName().isEmpty() ? QString::fromLatin1(window.metaObject()->className())
                                         : window.objectName();
}

} // namespace

DesktopState desktopState()
{
    DesktopState state;
    state.stacking = windowIds(xprop(QStringLiteral("_NET_CLIENT_LIST_STACKING")));
    const QList<WId> active = windowIds(xprop(QStringLiteral("_NET_ACTIVE_WINDOW")));
    // Zero stands for no active window and matches no real window id.
    state.active = active.isEmpty() ? 0 : active.first();
    return state;
}

QString InFront::describe() const
{
    return QStringLiteral("on top %1, active %2, keyboard focus %3")
        .arg(yesNo(onTop), yesNo(active), yesNo(focused));
}

InFront inFront(QWidget &window)
{
    const DesktopState state = desktopState();
    const WId id = window.winId();
    QWidget *focus = QApplication::focusWidget();
    // Stacking and activity come from the window manager, focus from Qt. All are needed because a
    // window can be on top without receiving the keyboard.
    return {state.top() == id, state.active == id, focus != nullptr && focus->window() == &window};
}

InFront waitUntilInFront(QWidget &window)
{
    QElapsedTimer settling;
    settling.start();
    InFront seen = inFront(window);
    while (!seen.ok() && settling.elapsed() < kSettleMs) {
        // qWait runs the event loop, without which the window could not handle its own showing and
        // activation. On timeout the last state seen is returned, so the caller must still check
        // ok().
        QTest::qWait(100);
        seen = inFront(window);
    }
    return seen;
}

bool HaveXdotool()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

void typeText(const QString &text)
{
    // The "--" ends the options, so a text such as "-5" is typed instead of being read as a
    // switch.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("--"),
             text});
}

void pressKeys(const QStringList &keys)
{
    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} + keys);
}

void click(QWidget &widget, QPoint at)
{
    // A negative x selects the centre: a widget of 100 by 30 whose corner is at 200,300 on the
    // screen is clicked at 249,314.
    const QPoint local = at.x() < 0 ? widget.rect().center() : at;
    const QPoint global = widget.mapToGlobal(local);
    // With --sync the click waits until the pointer has really moved.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
             QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
}

std::function<void()> keys(const QStringList &names)
{
    // The list is captured by value because the action runs later, when the caller's list may be
    // gone.
    return [names] { pressKeys(names); };
}

std::function<void()> fillIn(const QStringList &texts)
{
    // Typing starts in whichever field has the focus. For {"a", "b"} the keys are a, Tab, b,
    // Return; an empty list sends just Return.
    return [texts] {
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (i > 0) {
                pressKeys({QStringLiteral("Tab")});
            }
            typeText(texts.at(i));
        }
        pressKeys({QStringLiteral("Return")});
    };
}

void screenshot(const QString &name)
{
    // Without this variable no picture is taken. The whole root window is captured, so the picture
    // also shows what covers the dialog.
    const QString folder = qEnvironmentVariable("TOLVANE_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"),
                           folder + QLatin1Char('/') + name + QStringLiteral(".png")});
    }
}

ModalMoment window(const QString &name, const QString &objectName, std::function<void()> act)
{
    return {name, [objectName](QWidget &w) { return w.objectName() == objectName; }, std::move(act)};
}

ModalMoment messageBox(const QString &name, const QString &text, std::function<void()> act)
{
    return {name,
            [text](QWidget &w) {
                // The text must match exactly; a box with other wording is treated as not yet the
                // expected one.
                auto *box = qobject_cast<QMessageBox *>(&w);
                return box != nullptr && box->text() == text;
            },
            std::move(act)};
}

ModalMoment textQuestion(const QString &name, const QString &prompt, std::function<void()> act)
{
    return {name,
            [prompt](QWidget &w) {
                auto *box = qobject_cast<QInputDialog *>(&w);
                return box != nullptr && box->labelText() == prompt;
            },
            std::move(act)};
}

DesktopScript::DesktopScript(std::deque<ModalMoment> moments) : m_moments(std::move(moments))
{
    m_timer.setInterval(100);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer.start();
}

// An empty queue is not enough to stop: m_busy covers an action that is posted but not started,
// and the modal check waits for the last window to close.
void DesktopScript::waitUntilFinished()
{
    // Bounded: a moment whose window does not come, or a window that stays
    // modal after the last one, makes the script give up.
    while (!m_gaveUp && (!finished() || m_busy || QApplication::activeModalWidget() != nullptr)) {
        QTest::qWait(50);
    }
}

// Advances the script by at most one moment. m_waiting times how long the front moment's window
// takes to appear, m_settling how long that window takes to come to the front; both are reset when
// the moment is taken.
void DesktopScript::tick()
{
    if (m_busy) {
        return;
    }
    QWidget *modal = QApplication::activeModalWidget();
    if (m_moments.empty()) {
        watchAfterTheLast(modal);
        return;
    }
    const ModalMoment &moment = m_moments.front();
    if (!m_waiting.isValid()) {
        m_waiting.start();
    }
    // A different modal window is tolerated until the time is up, since the previous one may still
    // be closing. The null check must come first because the test dereferences the pointer.
    if (modal == nullptr || !moment.is(*modal) || !modal->isVisible()) {
        if (m_waiting.elapsed() > kAppearMs) {
            // The fault is composed before giveUp(), which empties the queue and with it destroys
            // the moment referred to here.
            m_faults << moment.name + QStringLiteral(": its window never became modal (modal: %1)")
                                          .arg(modal ? nameOf(*modal) : QStringLiteral("none"));
            giveUp();
        }
        return;
    }
    if (!m_settling.isValid()) {
        m_settling.start();
    }
    const InFront seen = inFront(*modal);
    if (!seen.ok() && m_settling.elapsed() < kSettleMs) {
        return;
    }
    // Not being in front is recorded, but the script goes on and still performs the action, so the
    // test is not left stuck in the window.
    if (!seen.ok()) {
        m_faults << moment.name + QStringLiteral(": ") + seen.describe();
    }
    m_seen << moment.name;
    screenshot(moment.name);
    // Moved out before the pop, which ends the life of the moment reference.
    ModalMoment done = std::move(m_moments.front());
    m_moments.pop_front();
    m_waiting.invalidate();
    m_settling.invalidate();
    m_busy = true; // the action may open the next modal loop inside this tick
    QTimer::singleShot(0, this, [this, act = std::move(done.act)] {
        // Cleared before the action, not after it: if the action opens a modal loop, ticks inside
        // that loop must be able to play the next moments.
        m_busy = false;
        act();
    });
}

// A modal window still up long after the last moment is not in the script:
// reported and closed, or the test would wait in its loop for ever.
void DesktopScript::watchAfterTheLast(QWidget *modal)
{
    // A tick without a modal window restarts the measurement, so short-lived windows do not add up
    // to a fault.
    if (modal == nullptr || !modal->isVisible()) {
        m_waiting.invalidate();
        return;
    }
    if (!m_waiting.isValid()) {
        m_waiting.start();
    }
    if (m_waiting.elapsed() > kAppearMs) {
        m_faults << QStringLiteral("%1 stayed modal and is not in the script").arg(nameOf(*modal));
        giveUp();
    }
}

// Ends every open modal window so that the test can report instead of hanging.
void DesktopScript::giveUp()
{
    m_gaveUp = true;
    // With the queue empty, later ticks go to watchAfterTheLast, which still catches a modal
    // window that opens after this point.
    m_moments.clear();
    m_waiting.invalidate();
    m_settling.invalidate();
    // Bounded: a window that refuses to close must not hang the test here instead.
    for (int round = 0; round < 20; ++round) {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            return;
        }
        // One window is closed per round, innermost first; reject() makes a dialog's exec() return
        // as if cancelled.
        if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        QApplication::processEvents();
    }
}

void expectPlayed(const DesktopScript &script)
{
    // EXPECT rather than ASSERT, so both the progress and the faults are reported when a script
    // breaks off.
    EXPECT_TRUE(script.finished()) << "moments seen: "
                                   << script.seen().join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(script.faults().isEmpty()) << script.faults().join(QStringLiteral("; ")).toStdString();
}

void playAfterKeys(const QStringList &keys, std::deque<ModalMoment> moments)
{
    // The script must exist before the keys are sent, because the window they open may block in
    // its own loop, where just the running timer can act.
    DesktopScript script(std::move(moments));
    pressKeys(keys);
    script.waitUntilFinished();
    expectPlayed(script);
}

} // namespace desktop
