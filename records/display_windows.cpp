/*
 * Builds and shows two modal windows, one for a server error and one for a help text. Each
 * object's Display makes its window on the stack, fills the fields from its own data and hands the
 * window to the dialog service, which returns when it is closed. Help in the error window walks
 * the help list lent to it and calls Display on each entry, so the help windows open on top of the
 * error window. The helpers at the top give both windows the same fonts and colours.
 */
#include "records/display_windows.h"

#include "broker/dialog_service.h"
#include "records/records_messages.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The size is in pixels rather than points, so text keeps its height beside the pixel sizes of the
// windows whatever the screen resolution.
QFont pixelFont(const QString &family, int pixels, bool bold)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Sets one colour for three roles because labels, text fields and buttons each draw with a
// different one. Child widgets inherit the palette, so a call on the dialog also reaches the
// widgets made in it.
void makeNavy(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Qt::darkBlue);
    palette.setColor(QPalette::Text, Qt::darkBlue);
    palette.setColor(QPalette::ButtonText, Qt::darkBlue);
    widget->setPalette(palette);
}

// A read-only memo in the button-face colour.
QPlainTextEdit *makeMemo(const char *name, int pixels, QWidget *parent)
{
    auto *memo = new QPlainTextEdit(parent);
    memo->setObjectName(QLatin1String(name));
    memo->setReadOnly(true);
    memo->setFont(pixelFont(QStringLiteral("MS Sans Serif"), pixels, false));
    QPalette palette = memo->palette();
    // Base is the background of a text field; giving it the button colour makes the memo look like
    // part of the window rather than a field to type in.
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    palette.setColor(QPalette::Text, Qt::darkBlue);
    memo->setPalette(palette);
    return memo;
}

// Puts a captioned box with one label into the row and returns the label, not the box, because the
// label is what Display fills in later. The parents own both widgets.
QLabel *groupLabel(const QString &caption, const char *name, QWidget *parent, QHBoxLayout *row)
{
    auto *box = new QGroupBox(caption, parent);
    auto *label = new QLabel(box);
    label->setObjectName(QLatin1String(name));
    label->setFont(pixelFont(QStringLiteral("Times New Roman"), 11, false));
    makeNavy(label);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(label);
    row->addWidget(box);
    return label;
}

} // namespace

TFrmDisplayError::TFrmDisplayError(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmDisplayError"));
    resize(281, 169);
    setFont(pixelFont(QStringLiteral("MS Sans Serif"), 13, true));
    makeNavy(this);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);

    auto *layout = new QVBoxLayout(panel);
    m_memError = makeMemo("memError", 12, panel);
    m_memError->setMinimumSize(257, 65);
    layout->addWidget(m_memError);
    // Made without a parent; addLayout below hands it to the panel's layout, which then owns it.
    auto *groups = new QHBoxLayout;
    m_lblFile = groupLabel(QStringLiteral("File"), "lblFile", panel, groups);
    m_lblField = groupLabel(QStringLiteral("Field"), "lblField", panel, groups);
    m_lblIENS = groupLabel(QStringLiteral("IENS"), "lblIENS", panel, groups);
    layout->addLayout(groups);

    auto *buttons = new QHBoxLayout;
    m_btnOK = new QPushButton(QStringLiteral("&OK"), panel);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setDefault(true);
    m_btnHelp = new QPushButton(QStringLiteral("&Help"), panel);
    m_btnHelp->setObjectName(QStringLiteral("btnHelp"));
    buttons->addStretch();
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnHelp);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnHelp, &QPushButton::clicked, this, &TFrmDisplayError::btnHelpClick);
}

// Shows the help texts one after another, since each Display call blocks until its window is
// closed. An empty list shows nothing.
void TFrmDisplayError::btnHelpClick()
{
    // The list is null until setHelpList is called.
    if (!m_helpList) {
        return;
    }
    for (const auto &help : *m_helpList) {
        help->Display();
    }
}

TFrmDisplayHelp::TFrmDisplayHelp(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmDisplayHelp"));
    resize(320, 148);
    setFont(pixelFont(QStringLiteral("MS Sans Serif"), 13, true));
    makeNavy(this);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);

    auto *layout = new QVBoxLayout(panel);
    m_memHelp = makeMemo("memHelp", 11, panel);
    m_memHelp->setMinimumSize(305, 81);
    layout->addWidget(m_memHelp);
    auto *buttons = new QHBoxLayout;
    m_bbtnClose = new QPushButton(QStringLiteral("&OK"), panel);
    m_bbtnClose->setObjectName(QStringLiteral("bbtnClose"));
    m_bbtnPrint = new QPushButton(QStringLiteral("&Print"), panel);
    m_bbtnPrint->setObjectName(QStringLiteral("bbtnPrint"));
    m_bbtnPrint->hide();
    buttons->addStretch();
    buttons->addWidget(m_bbtnClose);
    buttons->addWidget(m_bbtnPrint);
    buttons->addStretch();
    layout->addLayout(buttons);
    // Without this the memo, first in the tab order, would take the keyboard focus when the window
    // opens.
    m_bbtnClose->setFocus();

    connect(m_bbtnClose, &QPushButton::clicked, this, &QDialog::accept);
}

void TZovErrorObj::Display(bool showHelpButton, const TZovHelpList &helpList) const
{
    TFrmDisplayError window(activeOwnerWindow());
    window.setWindowTitle(QStringLiteral("Error # ") + ErrorNumber + QStringLiteral(" Report"));
    window.lblFile()->setText(FileNumber);
    window.lblField()->setText(Field);
    window.lblIENS()->setText(IENS);
    // Each entry becomes one line: the entries "a" and "b" show as two lines, with no line break
    // after the last.
    window.memError()->setPlainText(ErrorText.join(QLatin1Char('\n')));
    window.btnHelp()->setVisible(showHelpButton);
    // Only the address is kept, so the caller's list must outlive the window. It does, because the
    // window is destroyed before this method returns.
    window.setHelpList(&helpList);
    dialogs().runModal(window);
}

void TZovHelpObj::Display() const
{
    TFrmDisplayHelp window(activeOwnerWindow());
    window.setWindowTitle(QStringLiteral("Help Display"));
    window.memHelp()->setPlainText(HelpText.join(QLatin1Char('\n')));
    window.bbtnPrint()->hide();
    dialogs().runModal(window);
}
