// A form on the offscreen platform with data-aware controls on the reference
// server, and a dialog service that shows real boxes, which take the focus
// as they do for a user.
#pragma once

#include "records/tests/records_test_support.h"

#include "records/zov_edit.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

// Real message boxes and modal windows, closed by a timer once shown; it
// notes which widget had the focus while each was open.
class TRealBoxDialogs : public TDialogService
{
public:
    TMsgButton showMessage(const TMessage &message, QWidget *parent = nullptr) override;
    bool askText(const QString &, const QString &, QString &, QWidget * = nullptr) override { return false; }
    int runModal(QDialog &dialog) override;
    [[noreturn]] void showMessageAndExit(const TMessage &message, int) override
    {
        throw std::runtime_error(message.text.toStdString());
    }

    int boxes = 0;
    QStringList texts;
    QList<bool> focusInBox;

private:
    void closeLater(QDialog &dialog, int result);
};

// Counts the form's own enter and exit handlers of a control.
struct THandlerCount
{
    int entered = 0;
    int exited = 0;
    template <typename Control> void watch(Control *control)
    {
        QObject::connect(control, &Control::entered, [this] { ++entered; });
        QObject::connect(control, &Control::exited, [this] { ++exited; });
    }
};

class FormTest : public RecordsServerTest
{
protected:
    FormTest();
    ~FormTest() override;

    // A required-less edit of a field of m_exam on the form.
    TZovEdit *addEdit(const QString &field, TCntrlOptions options = coValOnExit);
    void showForm();
    // Moves on with Tab and lets queued events run.
    void tab();
    void typeInto(QWidget *widget, const QString &text);
    // Gives a control a stored value as the reader does.
    static void fill(TZovDataControl *control, const QString &value);
    // The values the server checked, in order.
    QStringList validatedValues() const;

    QString m_exam = addExam();
    QWidget m_form;
    QVBoxLayout *m_layout;
    TZovValidator *m_validator;
    TZovFiler *m_filer;
};
