/*
 * Turns a division reply into a sorted pick list and hands back the user's choice as text. The
 * constructor builds one item per reply line, with the code in parentheses before the name, and
 * preselects the marked one. OK or a double-click stores the item's text and closes the window;
 * DivisionCodeOf later cuts the code out of that text, so the item format and that function must
 * change together.
 */
#include "broker/windows/sel_div.h"

#include "broker/dialog_service.h"
#include "broker/utilities.h"
#include "broker/windows/err_msg.h"
#include "broker/windows/signon_values.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TSelDivForm::TSelDivForm(const QStringList &divisionReply, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      lblMessage(new QLabel(QStringLiteral("Must Select Division To Continue Signon!"), this)),
      lstDivisions(new QListWidget(this)),
      btnOK(MakeButton(QStringLiteral("btnOK"), QStringLiteral("&OK"), this)),
      btnCancel(MakeButton(QStringLiteral("btnCancel"), QStringLiteral("Cancel"), this)),
      btnHelp(MakeButton(QStringLiteral("btnHelp"), QStringLiteral("Help"), this))
{
    InstallFontSubstitutions();
    setObjectName(QStringLiteral("SelDivForm"));
    setWindowTitle(QStringLiteral("Select Division"));
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setWordWrap(true);
    QFont bold = lblMessage->font();
    bold.setBold(true);
    lblMessage->setFont(bold);
    lstDivisions->setObjectName(QStringLiteral("lstDivisions"));
    lstDivisions->setAccessibleName(QStringLiteral("Division"));
    lstDivisions->setAccessibleDescription(lblMessage->text());
    btnOK->setDefault(true);

    const QString caret = QStringLiteral("^");
    const int count = divisionReply.value(0).toInt();
    QString preferred;
    // A missing or non-numeric count reads as 0 and leaves the list empty. The clamp matters
    // because mid() takes a length of -1 as "everything that is left". A count larger than the
    // reply yields just the lines present.
    for (const QString &line : divisionReply.mid(1, std::max(count, 0))) {
        const QString item =
            QLatin1Char('(') + Piece(line, caret, 3) + QStringLiteral(") ") + Piece(line, caret, 2);
        lstDivisions->addItem(item);
        // Remembers the text, not the row, because sorting below moves the rows. If several lines
        // are marked, the last one wins.
        if (Piece(line, caret, 4) == QLatin1String("1")) {
            preferred = item;
        }
    }
    lstDivisions->sortItems();
    if (!preferred.isEmpty()) {
        const auto found = lstDivisions->findItems(preferred, Qt::MatchExactly);
        if (!found.isEmpty()) {
            lstDivisions->setCurrentItem(found.first());
        }
    } else {
        // With no marked division nothing is preselected, so OK can't silently accept an arbitrary
        // first row.
        lstDivisions->setCurrentRow(-1);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *button : {btnOK, btnCancel, btnHelp}) {
        buttons->addWidget(button);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage);
    layout->addWidget(lstDivisions, 1);
    layout->addLayout(buttons);
    resize(360, 300);

    connect(btnOK, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(lstDivisions, &QListWidget::itemDoubleClicked, this,
            [this] { RunGuarded([this] { btnOKClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnHelpClick(); }); });
    lstDivisions->setFocus();
}

void TSelDivForm::btnOKClick()
{
    // Without a selection the window stays open after the warning. The text is stored before
    // accept(), so it is ready when the modal call returns, and Cancel leaves it empty.
    const QList<QListWidgetItem *> selected = lstDivisions->selectedItems();
    if (selected.isEmpty()) {
        showMessage(QStringLiteral("A Division was not selected!"), TMsgKind::Warning, TMsgButton::Ok);
        return;
    }
    m_chosen = selected.first()->text();
    accept();
}

void TSelDivForm::btnHelpClick()
{
    showMessage(
        QStringLiteral("Select a division from the list and click OK.  A division must be selected in order "
                       "to continue with your signon.  To abort process click on Cancel but signon will "
                       "NOT be completed."),
        TMsgKind::Information, TMsgButton::Ok);
}

// For "(500) MAIN", open is 0 and close is 4, so mid(1, 3) gives "500". Text without "(" gives an
// empty code; without a ")" after it, everything past the "(" is returned.
QString DivisionCodeOf(const QString &item)
{
    const qsizetype open = item.indexOf(QLatin1Char('('));
    if (open < 0) {
        return {};
    }
    const qsizetype close = item.indexOf(QLatin1Char(')'), open + 1);
    return close < 0 ? item.mid(open + 1) : item.mid(open + 1, close - open - 1);
}
