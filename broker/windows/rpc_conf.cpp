/*
 * Lets the user pick a "server,port" entry in a dialog, or add a new one, and hands the choice
 * back to the broker. chooseServer builds the dialog, runs it through the dialog service and reads
 * the answer from its widgets once it has closed. The first entry, a pick in the list and a newly
 * added entry all pass through showEntry, which keeps the port and address labels in step with the
 * combo box. That matters beyond the display: the port returned is the text of the label, not a
 * piece of the entry.
 */
#include "broker/windows/rpc_conf.h"

#include "broker/dialog_service.h"
#include "broker/server_list.h"
#include "broker/settings.h"
#include "broker/utilities.h"
#include "broker/windows/add_server.h"
#include "broker/windows/err_msg.h"
#include "broker/windows/qt_broker_windows.h"
#include "broker/windows/signon_values.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr QSize kDesignSize(397, 157);

const QString kHelpText = QStringLiteral(
    "Choose the server to connect to from the list; its address and port are shown below it.\r\n\r\n"
    "New adds a server, by name or address, with its port, to your own list.");

QLabel *panel(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    // Names and addresses reach these labels from outside, so Qt must not guess that one of them
    // is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setMargin(2);
    return label;
}

} // namespace

TrpcConfig::TrpcConfig(const QStringList &entries, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      cboServer(new QComboBox(this)),
      Panel1(panel(QStringLiteral("Panel1"), QStringLiteral("Address:"), this)),
      Panel4(panel(QStringLiteral("Panel4"), QStringLiteral("255.255.255.255"), this)),
      Panel3(panel(QStringLiteral("Panel3"), QStringLiteral("Port:"), this)),
      pnlPort(panel(QStringLiteral("pnlPort"), QStringLiteral("99999"), this)),
      btnOk(MakeButton(QStringLiteral("btnOk"), QStringLiteral("&OK"), this)),
      btnCancel(MakeButton(QStringLiteral("btnCancel"), QStringLiteral("&Cancel"), this)),
      btnHelp(MakeButton(QStringLiteral("btnHelp"), QStringLiteral("Help"), this)),
      New(MakeButton(QStringLiteral("New"), QStringLiteral("&New"), this))
{
    InstallFontSubstitutions();
    setObjectName(QStringLiteral("rpcConfig"));
    setWindowTitle(QStringLiteral("Connect To"));
    cboServer->setObjectName(QStringLiteral("cboServer"));
    cboServer->setMaxVisibleItems(6);
    cboServer->setToolTip(QStringLiteral("Choose a Server Name"));
    cboServer->addItems(entries);
    btnOk->setDefault(true);

    auto *details = new QGridLayout;
    details->addWidget(Panel1, 0, 0);
    details->addWidget(Panel4, 0, 1);
    details->addWidget(Panel3, 1, 0);
    details->addWidget(pnlPort, 1, 1);
    details->setColumnStretch(1, 1);
    auto *left = new QVBoxLayout;
    left->addWidget(cboServer);
    left->addLayout(details);
    left->addStretch();
    auto *buttons = new QGridLayout;
    buttons->addWidget(btnOk, 0, 0);
    buttons->addWidget(btnCancel, 0, 1);
    buttons->addWidget(btnHelp, 1, 0);
    buttons->addWidget(New, 1, 1);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
    // A single border: the size is fixed, but never smaller than the controls need.
    setFixedSize(kDesignSize.expandedTo(sizeHint()));

    // activated fires for a choice by the user, not for setCurrentIndex, so code that moves the
    // selection itself has to call showEntry as well.
    connect(cboServer, &QComboBox::activated, this,
            [this](int index) { RunGuarded([&] { showEntry(index); }); });
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this,
            [] { RunGuarded([] { showMessage(kHelpText, TMsgKind::Information, TMsgButton::Ok); }); });
    connect(New, &QPushButton::clicked, this, [this] { RunGuarded([this] { NewClick(); }); });

    if (!entries.isEmpty()) {
        cboServer->setCurrentIndex(0);
        showEntry(0);
    }
    cboServer->setFocus();
}

QString TrpcConfig::chosenServer() const
{
    // "alpha,9200" gives "alpha".
    return Piece(cboServer->currentText(), QStringLiteral(","), 1);
}

QString TrpcConfig::chosenPort() const
{
    return pnlPort->text();
}

void TrpcConfig::showEntry(int index)
{
    // For "alpha,9200" the port label gets "9200" and "alpha" is looked up. The port is set before
    // the lookup, so it already matches the entry if the lookup throws.
    const QString entry = cboServer->itemText(index);
    pnlPort->setText(Piece(entry, QStringLiteral(","), 2));
    Panel4->setText(ResolveAddress(Piece(entry, QStringLiteral(","), 1)));
}

void TrpcConfig::NewClick()
{
    TfrmAddServer add(this);
    if (dialogs().runModal(add) != QDialog::Accepted) {
        return;
    }
    const QString entry = add.edtAddress->text() + QLatin1Char(',') + add.edtPortNumber->text();
    QString reason;
    // The entry is stored in the user's own list first; when that fails, the reason is shown and
    // the combo box stays as it was.
    if (!AddServerEntry(TRegRoot::User, entry, reason)) {
        showMessage(reason, TMsgKind::Warning, TMsgButton::Ok);
        return;
    }
    // MatchFixedString ignores case, so adding "ALPHA,9200" when "alpha,9200" is listed selects
    // the existing item instead of adding a second one.
    int index = cboServer->findText(entry, Qt::MatchFixedString);
    if (index < 0) {
        cboServer->addItem(entry);
        index = cboServer->count() - 1;
    }
    cboServer->setCurrentIndex(index);
    showEntry(index);
}

// server and port are written only after OK; on any other result the caller's values stay as they
// were.
bool TQtBrokerWindows::chooseServer(const QStringList &entries, QString &server, QString &port)
{
    TrpcConfig window(entries);
    if (dialogs().runModal(window) != QDialog::Accepted) {
        return false;
    }
    server = window.chosenServer();
    port = window.chosenPort();
    return true;
}
