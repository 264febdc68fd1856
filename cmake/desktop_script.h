// Modal moments played on a real desktop (xcb, Xvfb, openbox): the window
// manager's view of the windows, keys typed through the X server, and a
// script that, at each modal moment, checks that the window that should
// answer is the top of the window manager's stacking order, its active
// window, and holds the keyboard focus, and then acts there as a user would.
// With TOLVANE_SCREENSHOT_DIR set, each moment is also saved as a PNG.
// Qt only: the tests of every layer link it (tolvane_desktop_testing).
#pragma once

#include "cmake/desktop_test.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

// For the tests that type through the X server.
#define TOLVANE_SKIP_WITHOUT_XDOTOOL()                                                                       \
    do {                                                                                                     \
        if (!desktop::HaveXdotool()) {                                                                       \
            GTEST_SKIP() << "xdotool is not installed";                                                      \
        }                                                                                                    \
    } while (false)

namespace desktop {

// How long the window manager may take to settle a window, and a window to
// become modal, before the script reports it. Only a fault waits this long:
// generous, for a loaded machine.
constexpr int kSettleMs = 10000;
constexpr int kAppearMs = 15000;

// The window manager's view: client windows bottom to top, and the active one.
struct DesktopState
{
    QList<WId> stacking;
    WId active = 0;

    WId top() const { return stacking.isEmpty() ? 0 : stacking.last(); }
};

DesktopState desktopState();

// Whether a window is the one the user sees and types into.
struct InFront
{
    bool onTop = false;
    bool active = false;
    bool focused = false; // Qt's keyboard focus is on a widget of the window

    bool ok() const { return onTop && active && focused; }
    QString describe() const;
};

InFront inFront(QWidget &window);
// Waits up to kSettleMs for the window to come in front; the last look.
InFront waitUntilInFront(QWidget &window);

bool HaveXdotool();
// Keys through the X server, so they reach whatever window really has the focus.
void typeText(const QString &text);
void pressKeys(const QStringList &keys);
// A left click through the X server at a point of the widget (its centre by default).
void click(QWidget &widget, QPoint at = QPoint(-1, -1));
// An action that presses the keys.
std::function<void()> keys(const QStringList &names);
// An action that types each text in its box, Tab between them, then Return.
std::function<void()> fillIn(const QStringList &texts);

// The whole screen as TOLVANE_SCREENSHOT_DIR/name.png, when it is set.
void screenshot(const QString &name);

// One modal moment: which window must answer it, and what the user does there.
struct ModalMoment
{
    QString name;
    std::function<bool(QWidget &)> is;
    std::function<void()> act;
};

ModalMoment window(const QString &name, const QString &objectName, std::function<void()> act);
ModalMoment messageBox(const QString &name, const QString &text, std::function<void()> act);
// The box that asks for a text, known by its prompt.
ModalMoment textQuestion(const QString &name, const QString &prompt, std::function<void()> act);

// Plays the moments while the code under test runs its modal loops: each is
// checked once its window is modal and the window manager has settled, then
// acted on. A moment whose window does not come, or a modal window that
// stays up after the last moment, is reported and every modal window is
// closed, so that a test reports instead of hanging.
class DesktopScript : public QObject
{
public:
    explicit DesktopScript(std::deque<ModalMoment> moments);

    bool finished() const { return m_moments.empty(); }
    const QStringList &faults() const { return m_faults; }
    const QStringList &seen() const { return m_seen; }
    // Runs the event loop until every moment is played and the last window
    // answered has closed, or the script gave up.
    void waitUntilFinished();

private:
    void tick();
    void watchAfterTheLast(QWidget *modal);
    void giveUp();

    std::deque<ModalMoment> m_moments;
    QStringList m_faults;
    QStringList m_seen;
    QTimer m_timer;
    QElapsedTimer m_waiting;
    QElapsedTimer m_settling;
    bool m_busy = false;
    bool m_gaveUp = false;
};

// Every moment played, each window in front when it was answered.
void expectPlayed(const DesktopScript &script);
// Presses the keys and plays the moments that follow them.
void playAfterKeys(const QStringList &keys, std::deque<ModalMoment> moments);

} // namespace desktop
