// The About box of both programs: product, version, the program file's
// checksum and the site's statement and warning.
#pragma once

#include "shell/shell_program.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QFrame;

class TfrmTolvaneAbout : public QDialog
{
    Q_OBJECT

public:
    // `programPath` is the running program's file; empty means the
    // application's own.
    explicit TfrmTolvaneAbout(TShellProgram program, const QString &programPath = {},
                              QWidget *parent = nullptr);

    QFrame *Panel1 = nullptr;
    QLabel *TolvaneLogo = nullptr;
    QLabel *ProgramIcon = nullptr;
    QLabel *lblProductName = nullptr;
    QLabel *lblGovStatement = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblDate = nullptr;
    QLabel *lblCRC = nullptr;
    QPushButton *OKButton = nullptr;

private:
    void FormCreate(TShellProgram program, const QString &programPath);
};

// Creates the About box, runs it modally through the dialog seam and frees
// it when it closes.
void ShowAbout(TShellProgram program, QWidget *parent = nullptr);

// "About " and the program file's bare name: folders dropped, and the
// extension with its dot when the name has one.
QString AboutCaption(const QString &programPath);
