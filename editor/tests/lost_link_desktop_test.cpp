// A lost link on a real desktop (xcb, Xvfb, openbox): the exam form, the
// real message boxes and sign-on window, keys typed through the X server.
// Each box that asks the user must be on top, active and hold the keyboard
// focus; afterwards the focus is back in the form and nothing typed is lost.
#include "editor/exam/save.h"
#include "editor/tests/exam_test_support.h"
#include "editor/tests/form_parts.h"

#include "broker/windows/qt_dialog_service.h"
#include "cmake/desktop_script.h"
#include "records/zov_edit.h"

#include <QApplication>
#include <QTest>

namespace {

using namespace desktop;

struct TypedValue
{
    const char *box;
    const char *text;
    const char *field;
};

// Two on the pure-tone tab, one on the visit tab.
constexpr TypedValue kTyped[] = {
    {"eR1000i", "20", "10.05"}, {"eL2000i", "45+", "30.07"}, {"eClaimNo", "C-99 999 999", ".14"}};

const QString kOffer = QStringLiteral("The connection to the server was lost. The changes not yet saved are "
                                      "kept.\r\nSign on again and save them now?");

class DesktopLostLink : public ExamTest
{
protected:
    void TearDown() override
    {
        if (m_scripted) {
            installDialogService(std::move(m_scripted));
        }
    }

    // The exam opened as in the other tests, then the real boxes from here on.
    void openWithRealBoxes()
    {
        ASSERT_NO_FATAL_FAILURE(openExam());
        m_scripted = installDialogService(std::make_unique<TQtDialogService>());
    }

    // Types into a box through the X server and leaves it with Tab. No box
    // may come up; one that does is reported and closed.
    void typeOnTheDesktop(const TypedValue &value)
    {
        DesktopScript noBox({});
        const QString box = QLatin1String(value.box);
        ASSERT_NO_FATAL_FAILURE(focusBox(box));
        TZovEdit *edit = form->view().edit(box);
        edit->selectAll();
        typeText(QLatin1String(value.text));
        pressKeys({QStringLiteral("Tab")});
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != edit; }, 5000)) << value.box;
        EXPECT_EQ(edit->text(), QLatin1String(value.text));
        noBox.waitUntilFinished();
        expectPlayed(noBox);
    }

    // The window still open with every typed value, none of it saved.
    void expectEverythingKept()
    {
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(HasUnsavedChanges(session()));
        for (const TypedValue &value : kTyped) {
            EXPECT_EQ(form->view().boxText(QLatin1String(value.box)), QLatin1String(value.text)) << value.box;
        }
        expectTheFormInFront();
    }

    void expectTheFormInFront()
    {
        const InFront seen = waitUntilInFront(*form);
        EXPECT_TRUE(seen.ok()) << "the form: " << seen.describe().toStdString();
    }

    std::unique_ptr<TDialogService> m_scripted;
};

TEST_F(DesktopLostLink, TheBoxesComeInFrontAndEveryTypedValueIsSavedAfterSigningOnAgain)
{
    TOLVANE_DESKTOP_ONLY();
    TOLVANE_SKIP_WITHOUT_XDOTOOL();
    ASSERT_NO_FATAL_FAILURE(openWithRealBoxes());
    for (const TypedValue &value : kTyped) {
        ASSERT_NO_FATAL_FAILURE(typeOnTheDesktop(value));
    }
    m_server->server().stop();
    QWidget *const focused = QApplication::focusWidget();

    // Closed through the window manager while the server is down: the
    // question comes in front, and Cancel keeps the window, the values and
    // the focus where it was.
    const ModalMoment question = textQuestion(QStringLiteral("lost-link-01-close-question"),
                                              QStringLiteral("Enter <Y>es to save changes, <N>o to discard"),
                                              keys({QStringLiteral("Escape")}));
    playAfterKeys({QStringLiteral("alt+F4")}, {question});
    expectEverythingKept();
    EXPECT_EQ(QApplication::focusWidget(), focused);

    // Yes brings the offer to sign on again in front; declined, the window stays.
    playAfterKeys({QStringLiteral("alt+F4")}, {{QStringLiteral("lost-link-02-close-question-again"),
                                                question.is, fillIn({QStringLiteral("Y")})},
                                               messageBox(QStringLiteral("lost-link-03-offer-while-down"),
                                                          kOffer, keys({QStringLiteral("alt+n")}))});
    expectEverythingKept();

    // The server is back, the link is not: Save offers to sign on again.
    m_server->restart();
    playAfterKeys({QStringLiteral("alt+f"), QStringLiteral("s")},
                  {messageBox(QStringLiteral("lost-link-04-offer"), kOffer, keys({QStringLiteral("alt+y")})),
                   window(QStringLiteral("lost-link-05-signon"), QStringLiteral("frmSignon"),
                          fillIn({QLatin1String(kAccess), QLatin1String(kVerify)}))});
    EXPECT_TRUE(form->exam().components().RPCBroker1->Connected());
    for (const TypedValue &value : kTyped) {
        EXPECT_EQ(stored(value.field), value.text) << value.box;
    }
    EXPECT_FALSE(HasUnsavedChanges(session()));
    EXPECT_FALSE(form->view().saveEnabled());
    expectTheFormInFront();
    // Where a save leaves it: on the tab shown.
    EXPECT_TRUE(ExamPages(*form)->currentWidget()->isAncestorOf(QApplication::focusWidget()));
    screenshot(QStringLiteral("lost-link-06-saved"));
}

} // namespace
