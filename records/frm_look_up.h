// TfrmLookUp, the modal pick list of the lookup component, with More, Find
// and New.
#pragma once

#include <QDialog>

class QCheckBox;
class QListWidget;
class QPushButton;
class TZovLister;

class TfrmLookUp : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmLookUp(QWidget *parent = nullptr);

    QListWidget *lstPick() const { return m_lstPick; }
    QPushButton *OKBtn() const { return m_ok; }
    QPushButton *CancelBtn() const { return m_cancel; }
    QPushButton *MoreBtn() const { return m_more; }
    QPushButton *cmdFind() const { return m_find; }
    QPushButton *cmdNew() const { return m_new; }
    QPushButton *HelpBtn() const { return m_help; }
    QCheckBox *chkNew() const { return m_chkNew; }
    TZovLister *Listr() const { return m_listr; }

    QString ZovFinderIndex;
    QString ZovFinderNumber;

    // Listr's first page into the pick list; false when it reported errors
    // (they are not shown here).
    bool loadFirstPage();
    // What the window does as it is shown.
    void FormShow();

    void MoreBtnClick();
    void cmdFindClick();
    void cmdNewClick();
    void OKBtnClick();
    // Empties the partial value and lists from the start.
    void listAgain();

private:
    void selectRow(int row);

    QListWidget *m_lstPick;
    QPushButton *m_ok;
    QPushButton *m_cancel;
    QPushButton *m_more;
    QPushButton *m_find;
    QPushButton *m_new;
    QPushButton *m_help;
    QCheckBox *m_chkNew;
    TZovLister *m_listr;
};
