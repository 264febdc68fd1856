/*
 * Lets a user replace a verify code through a modal dialog and sends the change to the server.
 * ChangeVerifyCode builds the window on the stack and runs it; the OK handler compares the entries
 * locally and passes them to sendChange when they hold up. The mismatch count and the help text
 * live in the owning TVCEdit, which the window reaches by reference and which must outlive it. An
 * exception from the OK or Help handler is stored in the window and reported through the broker
 * once the modal loop has ended.
 */
#include "broker/windows/vc_edit.h"

#include "broker/dialog_service.h"
#include "broker/hash.h"
#include "broker/windows/err_msg.h"
#include "broker/windows/signon_values.h"
#include "broker/windows/signon_widgets.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

TCodeEdit *makeCodeEdit(const QString &name, QWidget *parent)
{
    auto *edit = new TCodeEdit(parent);
    edit->setObjectName(name);
    return edit;
}

QLabel *makeLabel(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // The buddy gives the ampersand its effect: with "&New verify code:", Alt+N moves the focus to
    // edtNewVC.
    label->setBuddy(buddy);
    return label;
}

void warn(const QString &text)
{
    showMessage(text, TMsgKind::Warning, TMsgButton::Ok);
}

} // namespace

// The fields are created before their labels, which need them as buddies. Qt's default tab order
// follows creation, so Tab runs old, new, confirm, OK, Cancel, Help; reordering the members in the
// class would change it.
TfrmVCEdit::TfrmVCEdit(TVCEdit &owner, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      edtOldVC(makeCodeEdit(QStringLiteral("edtOldVC"), this)),
      edtNewVC(makeCodeEdit(QStringLiteral("edtNewVC"), this)),
      edtConfirmVC(makeCodeEdit(QStringLiteral("edtConfirmVC"), this)),
      btnOK(MakeButton(QStringLiteral("btnOK"), QStringLiteral("&OK"), this)),
      btnCancel(MakeButton(QStringLiteral("btnCancel"), QStringLiteral("Cancel"), this)),
      btnHelp(MakeButton(QStringLiteral("btnHelp"), QStringLiteral("Help"), this)), m_owner(owner)
{
    InstallFontSubstitutions();
    setObjectName(QStringLiteral("frmVCEdit"));
    setWindowTitle(QStringLiteral("Change TOLVANE Verify Code"));
    lblOldVC = makeLabel(QStringLiteral("&Old verify code:"), edtOldVC, this);
    lblNewVC = makeLabel(QStringLiteral("&New verify code:"), edtNewVC, this);
    lblConfirmVC = makeLabel(QStringLiteral("Con&firm new verify code:"), edtConfirmVC, this);

    auto *fields = new QFormLayout;
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (TCodeEdit *edit : {edtOldVC, edtNewVC, edtConfirmVC}) {
        edit->setMinimumWidth(160);
    }
    edtOldVC->setAccessibleName(QStringLiteral("Old verify code"));
    edtNewVC->setAccessibleName(QStringLiteral("New verify code"));
    edtConfirmVC->setAccessibleName(QStringLiteral("Confirm new verify code"));
    fields->addRow(lblOldVC, edtOldVC);
    fields->addRow(lblNewVC, edtNewVC);
    fields->addRow(lblConfirmVC, edtConfirmVC);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *button : {btnOK, btnCancel, btnHelp}) {
        buttons->addWidget(button);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addStretch();
    layout->addLayout(buttons);
    resize(360, 170);

    for (TCodeEdit *edit : {edtOldVC, edtNewVC, edtConfirmVC}) {
        connect(edit, &QLineEdit::textChanged, this, &TfrmVCEdit::updateDefaultButton);
    }
    // textEdited fires for typing but not for clear() or setText(), so emptying the field after a
    // refused attempt does not count as an edit.
    connect(edtNewVC, &QLineEdit::textEdited, this, [this] { m_newCodeEdited = true; });
    edtNewVC->installEventFilter(this);
    connect(btnOK, &QPushButton::clicked, this, [this] { guarded(&TfrmVCEdit::btnOKClick); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [this] { guarded(&TfrmVCEdit::btnHelpClick); });
    edtOldVC->setFocus();
}

void TfrmVCEdit::setCurrentCode(const QString &code)
{
    // setText also triggers updateDefaultButton, so the code handed in counts as filled. Disabling
    // the field leaves its text readable, and btnOKClick takes the old code from it as usual.
    edtOldVC->setText(code);
    QPalette palette = edtOldVC->palette();
    palette.setColor(QPalette::Base, ColorToQColor(clBtnFace));
    edtOldVC->setPalette(palette);
    edtOldVC->setEnabled(false);
    edtNewVC->setFocus();
}

bool TfrmVCEdit::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the new code after editing it starts the mismatch count again.
    if (watched == edtNewVC && event->type() == QEvent::FocusOut && m_newCodeEdited) {
        // Dropping the flag here means that leaving the field again without typing keeps the
        // current count.
        m_newCodeEdited = false;
        m_owner.resetMismatches();
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmVCEdit::updateDefaultButton()
{
    // The test looks at text, not at whether a field is enabled: with a code handed in, filling
    // the other two is enough to make OK the default.
    btnOK->setDefault(!edtOldVC->text().isEmpty() && !edtNewVC->text().isEmpty() &&
                      !edtConfirmVC->text().isEmpty());
}

void TfrmVCEdit::guarded(void (TfrmVCEdit::*handler)())
{
    // Exceptions must not travel through Qt's event loop, so they stop here. reject() ends the
    // modal loop, and ChangeVerifyCode then picks up the stored failure.
    try {
        (this->*handler)();
    } catch (...) {
        m_failure = std::current_exception();
        reject();
    }
}

void TfrmVCEdit::btnOKClick()
{
    // Comparing in upper case makes the checks ignore case: "abc1" as the old code and "ABC1" as
    // the new one are the same code.
    const QString oldCode = edtOldVC->text().toUpper();
    const QString newCode = edtNewVC->text().toUpper();
    const QString confirmCode = edtConfirmVC->text().toUpper();
    // This comes before the confirmation check, so an unchanged code is never counted as a
    // mismatch.
    if (oldCode == newCode) {
        warn(QStringLiteral("The new code is the same as the current one."));
        edtNewVC->clear();
        edtConfirmVC->clear();
        edtNewVC->setFocus();
        return;
    }
    if (newCode != confirmCode) {
        // Counting first makes the limit work like this: mismatches 1 to 3 clear just the
        // confirmation, so the user retypes that alone. The fourth gives 4 > 3 and clears the new
        // code too, since that may be the one mistyped.
        m_owner.countMismatch();
        if (m_owner.mismatchCount() > 3) {
            edtNewVC->clear();
            edtConfirmVC->clear();
            warn(QStringLiteral("The confirmation code does not match."));
            edtNewVC->setFocus();
        } else {
            edtConfirmVC->clear();
            warn(QStringLiteral("The confirmation code does not match.  Try again."));
            edtConfirmVC->setFocus();
        }
        return;
    }
    QString reason;
    if (m_owner.sendChange(oldCode, newCode, confirmCode, reason)) {
        showMessage(QStringLiteral("Your VERIFY CODE has been changed"), TMsgKind::Information,
                    TMsgButton::Ok);
        accept();
        return;
    }
    // A refusal by the server keeps the window open and the old code in place. The reason is empty
    // when the reply had no second line.
    warn(QStringLiteral("Your VERIFY code was not changed.\r") + reason + QStringLiteral("\r"));
    edtNewVC->clear();
    edtConfirmVC->clear();
    edtNewVC->setFocus();
}

void TfrmVCEdit::btnHelpClick()
{
    showMessage(m_owner.helpText(), TMsgKind::Information, TMsgButton::Ok);
}

TVCEdit::TVCEdit(TRPCBroker *broker, QObject *parent) : QObject(parent), m_broker(broker) {}

TRPCBroker &TVCEdit::broker() const
{
    // The QPointer becomes null when the broker is destroyed, so this is checked at each use
    // rather than once at construction.
    if (m_broker == nullptr) {
        throw std::logic_error("TVCEdit has no RPCBroker.");
    }
    return *m_broker;
}

bool TVCEdit::ChangeVerifyCode(const QString &currentCode)
{
    // Fetching the broker first means a missing one throws straight to the caller, before a window
    // is shown.
    TRPCBroker &rpc = broker();
    m_currentCode = currentCode;
    m_mismatches = 0;
    TfrmVCEdit window(*this);
    if (!currentCode.isEmpty()) {
        window.setCurrentCode(currentCode);
    }
    BringToFront(window);
    const bool changed = dialogs().runModal(window) == QDialog::Accepted && !window.failure();
    if (window.failure()) {
        const QString text = ExceptionText(window.failure());
        try {
            // Rethrowing is how the stored exception's type is recovered. An EBrokerError is
            // reported unchanged; anything else is wrapped in one that carries just its text.
            std::rethrow_exception(window.failure());
        } catch (const EBrokerError &error) {
            rpc.reportFailure(error);
        } catch (...) {
            rpc.reportFailure(EBrokerError(text, QString(), 0, QString()));
        }
    }
    return changed;
}

QString TVCEdit::helpText()
{
    if (!m_helpFetched) {
        // If this call throws, m_helpFetched stays false and the next request asks the server
        // again.
        const QStringList reply = CallSignonRpc(broker(), QStringLiteral("QDZ AV HELP"));
        QString text = QStringLiteral("Enter a new verify code and then confirm it.\r\r") + reply.value(0);
        if (!hasCurrentCode()) {
            text.prepend(QStringLiteral("Enter your current verify code first.\r\n"));
        }
        m_helpText = text;
        m_helpFetched = true;
    }
    return m_helpText;
}

bool TVCEdit::sendChange(const QString &oldCode, const QString &newCode, const QString &confirmCode,
                         QString &reason)
{
    // Each code is scrambled separately and the "^" separators are added afterwards in plain form,
    // so the server gets one parameter with three pieces: old, new, confirmation.
    const QString codes = Scramble(oldCode.toUpper()) + QLatin1Char('^') + Scramble(newCode.toUpper()) +
                          QLatin1Char('^') + Scramble(confirmCode.toUpper());
    const QStringList reply = CallSignonRpc(broker(), QStringLiteral("QDZ CVC"), {codes});
    // value() returns an empty string past the end of the list, so an empty reply is treated as a
    // refusal without a reason instead of failing on the index.
    if (reply.value(0) == QLatin1String("0")) {
        return true;
    }
    reason = reply.value(1);
    return false;
}
