// The "Add Server" window of the "Connect To" window.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmAddServer : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAddServer(QWidget *parent = nullptr);

    QLabel *lblAddress;
    QLineEdit *edtAddress;
    QLabel *lblPortNumber;
    QLineEdit *edtPortNumber;
    QPushButton *btnOK;
    QPushButton *btnCancel;
};
