/*
 * Shows a block of debug text in a modal notice with a single OK button. showDebugInfo restores a
 * minimized main window, fills the label with normalized line breaks, raises the notice and runs
 * it through the dialog service.
 */
#include "broker/windows/debug_info.h"

#include "broker/dialog_service.h"
#include "broker/windows/err_msg.h"
#include "broker/windows/qt_broker_windows.h"
#include "broker/windows/signon_values.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmDebugInfo::TfrmDebugInfo(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), lblDebugInfo(new QLabel(this)),
      btnOK(new QPushButton(QStringLiteral("&OK"), this))
{
    InstallFontSubstitutions();
    setObjectName(QStringLiteral("frmDebugInfo"));
    setWindowTitle(QStringLiteral("RPCBroker Debug Info"));
    lblDebugInfo->setObjectName(QStringLiteral("lblDebugInfo"));
    // Plain text keeps Qt from guessing the format, so angle brackets in the text appear
    // literally.
    lblDebugInfo->setTextFormat(Qt::PlainText);
    lblDebugInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Lets the user select the text with the mouse and copy it.
    lblDebugInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Designed 233 x 105; it grows with a larger font so that no line is cut.
    lblDebugInfo->setMinimumSize(233, 105);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto *label = new QHBoxLayout;
    label->addStretch();
    label->addWidget(lblDebugInfo);
    label->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(label, 1);
    layout->addLayout(buttons);
    resize(329, 217);
}

void TQtBrokerWindows::showDebugInfo(const QString &text)
{
    RestoreMainWindow();
    // The window lives on the stack, so it must be finished with by the time runModal returns.
    TfrmDebugInfo window;
    window.lblDebugInfo->setText(WithLineBreaks(text));
    BringToFront(window);
    dialogs().runModal(window);
}
