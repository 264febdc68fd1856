// TfrmDataProblemList: the non-modal list of controls that lack a required
// value; double-clicking a line takes the user to the control.
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class TZovDataControl;

class TfrmDataProblemList : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmDataProblemList(QWidget *parent = nullptr);

    QListWidget *ProblemListBox() const { return m_list; }
    QPushButton *BitBtn1() const { return m_help; }

    // One line per problem: the display name, with its control.
    void setProblems(const QList<QPair<QString, TZovDataControl *>> &problems);
    // The control is going away: its line stays without it.
    void forgetControl(TZovDataControl *control);
    // The control of a line, or nothing.
    TZovDataControl *controlAt(int row) const;

    virtual void ShowCannotFocus(const QString &name);

private:
    void BitBtn1Click();
    void ProblemListBoxDblClick(QListWidgetItem *item);

    QListWidget *m_list;
    QPushButton *m_help;
    QList<TZovDataControl *> m_controls;
};
