// Placing a top-level window: in the middle of the primary screen, or
// wholly on the screen that holds its owner.
#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

inline void CentreOnScreen(QWidget &window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

// Moves a window about to be shown so that it lies wholly on the screen of
// its owner (its own screen when it has none), in the middle when it would
// reach past an edge; a window larger than the screen keeps its top left corner on it.
inline void KeepOnScreen(QWidget &window, const QWidget *owner = nullptr)
{
    const QScreen *screen = owner ? owner->screen() : window.screen();
    if (!screen) {
        return;
    }
    const QRect room = screen->availableGeometry();
    QRect frame = window.frameGeometry();
    // A window never placed is placed here, not where the window manager has room.
    if (window.testAttribute(Qt::WA_Moved) && room.contains(frame)) {
        return;
    }
    frame.moveCenter(room.center());
    frame.moveTopLeft(QPoint(std::max(frame.left(), room.left()), std::max(frame.top(), room.top())));
    window.move(frame.topLeft());
}
