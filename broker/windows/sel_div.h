// The "Select Division" window.
#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

class TSelDivForm : public QDialog
{
    Q_OBJECT

public:
    // divisionReply: a "QDZ DIVISION GET" reply (line 1 the count).
    explicit TSelDivForm(const QStringList &divisionReply, QWidget *parent = nullptr);

    // The chosen item's text; empty until OK with a selection.
    QString chosen() const { return m_chosen; }

    QLabel *lblMessage;
    QListWidget *lstDivisions;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QPushButton *btnHelp;

private:
    void btnOKClick();
    void btnHelpClick();

    QString m_chosen;
};

// The division code in an item "(code) name": the text between the first
// "(" and the next ")".
QString DivisionCodeOf(const QString &item);
