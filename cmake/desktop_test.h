// Tests that depend on the window system (stacking, focus after a box,
// printing, the clipboard) run on xcb under the desktop fixture; anywhere
// else they skip, so the offscreen run of the same executable passes them by.
#pragma once

#include <QGuiApplication>
#include <gtest/gtest.h>

#define TOLVANE_DESKTOP_ONLY()                                                                      \
    do {                                                                                            \
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {                              \
            GTEST_SKIP() << "runs on xcb under Xvfb with a window manager (the desktop fixture)";   \
        }                                                                                           \
    } while (false)
