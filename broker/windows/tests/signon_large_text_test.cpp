// The broker's windows at the design font and at 16 points (and, run again
// by CTest, at 150 % and 200 % scale): their texts whole, no control over
// another, every text at 4.5:1 against its background.
#include "broker/rpc_broker.h"
#include "broker/windows/login_form.h"
#include "broker/windows/sel_div.h"
#include "broker/windows/signon_msg.h"
#include "broker/windows/vc_edit.h"
#include "cmake/contrast.h"
#include "cmake/layout_check.h"
#include "shell/readable_colours.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The parameter is the text size given to TextSizeScope, where 0 stands for the design font.
class BrokerLargeText : public testing::TestWithParam<int>
{
};

TEST_P(BrokerLargeText, SignOnWindowsShowTheirTextsWhole)
{
    // Size and colours are set before any window is built, so that all four are constructed and
    // laid out under them.
    const layout::TextSizeScope size(GetParam());
    UseReadableColours();
    TRPCBroker broker;
    TfrmSignon signOn(broker);
    // The first line is the number of divisions, 2, and two entries follow.
    TSelDivForm divisions({QStringLiteral("2"), QStringLiteral("1^TOLVANE MEDICAL CENTER^500^1"),
                           QStringLiteral("2^NORTH CLINIC^501")});
    TfrmSignonMsg message;
    TVCEdit changer(&broker);
    TfrmVCEdit change(changer);
    change.setCurrentCode(QStringLiteral("VERIFY1"));
    // The list type is spelled out because the four pointers have different types and need QWidget
    // as their common one.
    for (QWidget *window : std::initializer_list<QWidget *>{&signOn, &divisions, &message, &change}) {
        window->show();
        // A window that is not on screen may not have its final layout, so the test stops here,
        // while the checks below let the remaining windows run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QStringList faults = layout::Faults(*window);
        EXPECT_TRUE(faults.isEmpty())
            << window->windowTitle().toStdString() << ": " << faults.join(QStringLiteral("; ")).toStdString();
        const QStringList dim = contrast::TextFaults(*window);
        EXPECT_TRUE(dim.isEmpty()) << window->windowTitle().toStdString() << ": "
                                   << dim.join(QStringLiteral("; ")).toStdString();
        // Hidden before the next one is shown, so the windows are checked one at a time.
        window->hide();
    }
}

INSTANTIATE_TEST_SUITE_P(DesignAnd16Points, BrokerLargeText, testing::Values(0, 16));

} // namespace
