// The "RPCBroker Debug Info" notice of the debug link opening.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TfrmDebugInfo : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmDebugInfo(QWidget *parent = nullptr);

    QLabel *lblDebugInfo;
    QPushButton *btnOK;
};
