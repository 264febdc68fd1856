// The "Signon Message" window with the server's lines for the user.
#pragma once

#include <QDialog>
#include <QStringList>

class QPushButton;
class TYLQRichEdit;

class TfrmSignonMsg : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmSignonMsg(QWidget *parent = nullptr);

    TYLQRichEdit *mmoMsg;
    QPushButton *btnClose;
};

// Shows the lines modally.
void ShowSignonMessage(const QStringList &lines);
