/*
 * Shows the server's lines in a text box with a single Close button. ShowSignonMessage builds the
 * window, fills it and runs it through the current dialog service, so a scripted service can stand
 * in for the real one.
 */
#include "broker/windows/signon_msg.h"

#include "broker/dialog_service.h"
#include "broker/windows/err_msg.h"
#include "broker/windows/signon_values.h"
#include "broker/windows/signon_widgets.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TfrmSignonMsg::TfrmSignonMsg(QWidget *parent)
    : QDialog(parent), mmoMsg(new TYLQRichEdit(this)),
      btnClose(new QPushButton(QStringLiteral("&Close"), this))
{
    // Must come before the Fixedsys font is applied below, so that the name maps onto an installed
    // font.
    InstallFontSubstitutions();
    setObjectName(QStringLiteral("frmSignonMsg"));
    setWindowTitle(QStringLiteral("Signon Message"));
    mmoMsg->setObjectName(QStringLiteral("mmoMsg"));
    mmoMsg->setAccessibleName(QStringLiteral("Signon message"));
    QFont font(QStringLiteral("Fixedsys"), 10);
    font.setBold(true);
    mmoMsg->setFont(font);
    mmoMsg->setURLDetect(true);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    // The button stays centred at the bottom at every size.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClose);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mmoMsg, 1);
    layout->addLayout(buttons);
    resize(560, 380);
}

void ShowSignonMessage(const QStringList &lines)
{
    // The window lives on the stack for just this call, and its result is ignored because there is
    // nothing to choose.
    TfrmSignonMsg window;
    window.mmoMsg->setLines(lines);
    BringToFront(window);
    dialogs().runModal(window);
}
