// GoogleTest entry for widget tests: one QApplication for the whole run.
#include <QApplication>
#include <gtest/gtest.h>

// Set for every test that links the broker's windows: they are installed as
// the programs install them.
#ifdef TOLVANE_BROKER_WINDOWS
#include "broker/windows/qt_broker_windows.h"
#endif

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
#ifdef TOLVANE_BROKER_WINDOWS
    InstallQtBrokerWindows();
#endif
    return RUN_ALL_TESTS();
}
