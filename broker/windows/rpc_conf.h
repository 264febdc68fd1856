// The "Connect To" window: choosing a server from the list, adding one.
#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;

class TrpcConfig : public QDialog
{
    Q_OBJECT

public:
    // entries: "server,port", the first one selected.
    explicit TrpcConfig(const QStringList &entries, QWidget *parent = nullptr);

    // Piece 1 of the chosen entry and the port shown.
    QString chosenServer() const;
    QString chosenPort() const;

    QComboBox *cboServer;
    QLabel *Panel1;
    QLabel *Panel4;
    QLabel *Panel3;
    QLabel *pnlPort;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    QPushButton *btnHelp;
    QPushButton *New;

private:
    // Shows the entry's port and looked-up address.
    void showEntry(int index);
    void NewClick();
};
