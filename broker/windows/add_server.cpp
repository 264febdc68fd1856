/*
 * Builds a small dialog that collects a server address and a port number as text. The constructor
 * does all the work, and OK and Cancel just end the dialog as accepted or rejected. The caller
 * then reads the two public edits. Both fields come back exactly as typed, so checking for an
 * empty address or converting the port is left to the caller.
 */
#include "broker/windows/add_server.h"

#include "broker/windows/signon_values.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmAddServer::TfrmAddServer(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), edtAddress(new QLineEdit(this)),
      edtPortNumber(new QLineEdit(this)), btnOK(new QPushButton(QStringLiteral("OK"), this)),
      btnCancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    InstallFontSubstitutions();
    setObjectName(QStringLiteral("frmAddServer"));
    setWindowTitle(QStringLiteral("Add Server"));
    edtAddress->setObjectName(QStringLiteral("edtAddress"));
    edtAddress->setToolTip(QStringLiteral("Enter Server Address, either as Server Name or IP Address"));
    edtPortNumber->setObjectName(QStringLiteral("edtPortNumber"));
    edtPortNumber->setToolTip(QStringLiteral("Enter the Port Number to use for this server"));
    lblAddress = new QLabel(QStringLiteral("Address:"), this);
    lblAddress->setBuddy(edtAddress);
    lblPortNumber = new QLabel(QStringLiteral("Port Number:"), this);
    lblPortNumber->setBuddy(edtPortNumber);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Without this, Cancel would become the default button whenever it has the focus, taking that
    // role from OK.
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *fields = new QFormLayout;
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    fields->addRow(lblAddress, edtAddress);
    fields->addRow(lblPortNumber, edtPortNumber);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addStretch();
    layout->addLayout(buttons);
    // 320 x 130 is a lower bound: if a larger font makes the size hint 300 x 150, the window opens
    // at 320 x 150.
    resize(QSize(320, 130).expandedTo(sizeHint()));
    edtAddress->setFocus();
}
