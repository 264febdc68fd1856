/*
 * Builds a form whose edits share one validator and one filer, and drives it with real focus and
 * key events. addEdit wires an edit to the exam and puts it on the form, showForm makes the window
 * active, and tab and typeInto then send keys to the focused widget. validatedValues reads back
 * from the call log what was sent to be checked. TRealBoxDialogs shows real boxes, each closed by
 * a timer started before the box blocks.
 */
#include "records/tests/controls_test_support.h"

#include <QDialog>
#include <QMessageBox>
#include <QTimer>

void TRealBoxDialogs::closeLater(QDialog &dialog, int result)
{
    QPointer<QDialog> box(&dialog);
    // exec blocks the caller, so the timer has to be started first; it fires inside the box's own
    // event loop. With the dialog as context, a dialog destroyed earlier cancels it.
    QTimer::singleShot(200, &dialog, [this, box, result] {
        QWidget *focus = QApplication::focusWidget();
        focusInBox << (box && focus && focus->window() == box);
        if (box) {
            box->done(result);
        }
    });
}

TMsgButton TRealBoxDialogs::showMessage(const TMessage &message, QWidget *parent)
{
    ++boxes;
    texts << message.text;
    QMessageBox box(QMessageBox::Warning, message.title, message.text, QMessageBox::Cancel, parent);
    closeLater(box, QMessageBox::Cancel);
    box.exec();
    return TMsgButton::Cancel;
}

int TRealBoxDialogs::runModal(QDialog &dialog)
{
    ++boxes;
    texts << dialog.objectName();
    closeLater(dialog, QDialog::Accepted);
    return dialog.exec();
}

FormTest::FormTest() : m_layout(new QVBoxLayout(&m_form))
{
    m_validator = new TZovValidator(&m_form);
    m_validator->setRPCBroker(m_broker.get());
    m_filer = new TZovFiler(&m_form);
    m_filer->setRPCBroker(m_broker.get());
    m_form.resize(300, 300);
}

FormTest::~FormTest() = default;

TZovEdit *FormTest::addEdit(const QString &field, TCntrlOptions options)
{
    auto *edit = new TZovEdit(&m_form);
    edit->setObjectName(QStringLiteral("e") + field);
    edit->setZovFile(QStringLiteral("509850.9"));
    edit->setZovField(field);
    edit->SetIENS(m_exam);
    edit->setZovValidator(m_validator);
    edit->setZovFiler(m_filer);
    edit->setZovCtrlOptions(options);
    m_layout->addWidget(edit);
    return edit;
}

void FormTest::showForm()
{
    m_form.show();
    m_form.activateWindow();
    QApplication::setActiveWindow(&m_form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_form));
}

void FormTest::tab()
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::qWait(20);
}

void FormTest::typeInto(QWidget *widget, const QString &text)
{
    // An edit that already has the focus is left alone, so a second call goes on with its text:
    // "1" and then "2" give "12".
    if (QApplication::focusWidget() != widget) {
        widget->setFocus(Qt::TabFocusReason);
        QTest::qWait(10);
    }
    QTest::keyClicks(widget, text);
}

QStringList FormTest::validatedValues() const
{
    QStringList values;
    for (const TReceivedCall &call : received(QStringLiteral("LMK VALIDATOR"))) {
        values << call.entry(0, QStringLiteral("\"VALUE\""));
    }
    return values;
}

void FormTest::fill(TZovDataControl *control, const QString &value)
{
    TZovFieldObj field;
    field.setIENS(control->IENS());
    field.Internal = value;
    field.External = value;
    control->fillFrom(field);
}
