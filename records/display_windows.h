// TFrmDisplayError, one modal window per server error (Help opens the help
// texts of the same reply), and TFrmDisplayHelp, the modal help window.
#pragma once

#include "records/zov_objects.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFrmDisplayError : public QDialog
{
    Q_OBJECT

public:
    explicit TFrmDisplayError(QWidget *parent = nullptr);

    QPlainTextEdit *memError() const { return m_memError; }
    QLabel *lblFile() const { return m_lblFile; }
    QLabel *lblField() const { return m_lblField; }
    QLabel *lblIENS() const { return m_lblIENS; }
    QPushButton *btnOK() const { return m_btnOK; }
    QPushButton *btnHelp() const { return m_btnHelp; }

    // The window keeps the list only while it is shown.
    void setHelpList(const TZovHelpList *helpList) { m_helpList = helpList; }
    void btnHelpClick();

private:
    QPlainTextEdit *m_memError;
    QLabel *m_lblFile;
    QLabel *m_lblField;
    QLabel *m_lblIENS;
    QPushButton *m_btnOK;
    QPushButton *m_btnHelp;
    const TZovHelpList *m_helpList = nullptr;
};

class TFrmDisplayHelp : public QDialog
{
    Q_OBJECT

public:
    explicit TFrmDisplayHelp(QWidget *parent = nullptr);

    QPlainTextEdit *memHelp() const { return m_memHelp; }
    QPushButton *bbtnClose() const { return m_bbtnClose; }
    QPushButton *bbtnPrint() const { return m_bbtnPrint; }

private:
    QPlainTextEdit *m_memHelp;
    QPushButton *m_bbtnClose;
    QPushButton *m_bbtnPrint;
};
