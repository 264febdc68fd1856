#include "records/frm_look_up.h"

#include "records/item_records.h"
#include "records/records_messages.h"
#include "records/zov_finder.h"
#include "records/zov_lister.h"
#include "records/zov_lookup.h"

#include <QCheckBox>
#include <QFrame>
#include <QListWidget>
#include <QPushButton>

namespace {

// All buttons share one column and size; the callers step `top` by 35, from 8 to 183, which leaves
// 8 pixels between buttons 27 high.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const QString &hint,
                        int top)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    button->setGeometry(296, top, 85, 27);
    return button;
}

// A failure inside a button of the window is reported, never thrown
// through the window's event loop.
template <typename Fn> void reportingFailures(Fn &&fn)
{
    try {
        fn();
    } catch (const std::exception &error) {
        showLookUpFailure(error);
    }
}

} // namespace

TfrmLookUp::TfrmLookUp(QWidget *parent)
    : QDialog(parent), m_lstPick(new QListWidget(this)), m_listr(new TZovLister(this))
{
    setObjectName(QStringLiteral("frmLookUp"));
    setWindowTitle(QStringLiteral("Look Up"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    font.setBold(true);
    setFont(font);
    setFixedSize(390, 221);

    auto *bevel = new QFrame(this);
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel->setGeometry(8, 8, 278, 205);
    m_lstPick->setObjectName(QStringLiteral("lstPick"));
    m_lstPick->setAccessibleName(QStringLiteral("Entries"));
    m_lstPick->setGeometry(14, 15, 266, 191);
    m_lstPick->setSortingEnabled(true);
    m_lstPick->raise();

    m_ok = makeButton(this, "OKBtn", QStringLiteral("&OK"), QStringLiteral("Choose selected entry"), 8);
    m_ok->setDefault(true);
    m_cancel =
        makeButton(this, "CancelBtn", QStringLiteral("&Cancel"), QStringLiteral("Choose no entry"), 43);
    m_more = makeButton(this, "MoreBtn", QStringLiteral("&More"), QStringLiteral("Show more entries"), 78);
    m_more->setEnabled(false);
    m_find = makeButton(this, "cmdFind", QStringLiteral("&Find"), QStringLiteral("Find an entry"), 113);
    m_new = makeButton(this, "cmdNew", QStringLiteral("&New"), QStringLiteral("Add new entry"), 148);
    m_help = makeButton(this, "HelpBtn", QStringLiteral("&Help"), QString(), 183);
    m_help->setProperty("HelpContext", 10000);
    m_chkNew = new QCheckBox(this);
    m_chkNew->setObjectName(QStringLiteral("chkNew"));
    m_chkNew->hide();
    m_listr->setObjectName(QStringLiteral("Listr"));

    connect(m_ok, &QPushButton::clicked, this, &TfrmLookUp::OKBtnClick);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_more, &QPushButton::clicked, this, [this] { reportingFailures([this] { MoreBtnClick(); }); });
    connect(m_find, &QPushButton::clicked, this, [this] { reportingFailures([this] { cmdFindClick(); }); });
    connect(m_new, &QPushButton::clicked, this, &TfrmLookUp::cmdNewClick);
    connect(m_lstPick, &QListWidget::itemDoubleClicked, m_ok, &QPushButton::click);
}

void TfrmLookUp::selectRow(int row)
{
    m_lstPick->setCurrentRow(row);
}

// Returns false when the lister reports errors and leaves showing them to the caller. Entries that
// did arrive are in the list either way.
bool TfrmLookUp::loadFirstPage()
{
    TZovItemList items;
    m_listr->GetList(&items);
    m_lstPick->clear();
    appendItems(*m_lstPick, items);
    return m_listr->ErrorList().empty();
}

void TfrmLookUp::FormShow()
{
    // With no rows there is nothing to choose, so OK goes off and the More button is left as it
    // was.
    if (m_lstPick->count() == 0) {
        m_ok->setEnabled(false);
        return;
    }
    m_ok->setEnabled(true);
    selectRow(0);
    m_more->setVisible(m_listr->Number() != QStringLiteral("*"));
    m_more->setEnabled(m_listr->MoreAvailable());
}

void TfrmLookUp::MoreBtnClick()
{
    // Switched off first and on again only at the very end, so it stays off when the fetch throws
    // or reports errors.
    m_more->setEnabled(false);
    TZovItemList items;
    m_listr->GetMore(&items);
    appendItems(*m_lstPick, items);
    if (!m_listr->ErrorList().empty()) {
        m_listr->DisplayErrors();
        return;
    }
    selectRow(m_lstPick->count() - 1);
    m_more->setEnabled(m_listr->MoreAvailable());
}

void TfrmLookUp::cmdFindClick()
{
    QString text;
    // Nothing to look for: as good as cancelled.
    if (!dialogs().askText(QStringLiteral("Find..."), QStringLiteral("Enter search string:"), text, this) ||
        text.isEmpty()) {
        return;
    }
    // More stays off after a successful search, because further pages would belong to the listing
    // and not to the matches.
    m_more->setEnabled(false);
    m_lstPick->clear();
    TZovFinder finder;
    finder.copyListerSearch(*m_listr, ZovFinderIndex, ZovFinderNumber);
    finder.setValue(text);
    TZovItemList items;
    finder.GetFinderList(&items);
    appendItems(*m_lstPick, items);
    // The order of the cases matters: errors come first, and "too many" is tested before "empty",
    // so a reply that is over the limit but has no entries is not reported as no match.
    if (!finder.ErrorList().empty()) {
        finder.DisplayErrors();
    } else if (finder.TooMany()) {
        m_lstPick->clear();
        showRecordsMessage(QStringLiteral("Too many matches found.  Please be more specific."),
                           TMsgKind::Information, TMsgButton::Ok);
        listAgain();
    } else if (items.isEmpty()) {
        // OK stays off until listAgain has rows to offer again.
        m_ok->setEnabled(false);
        showRecordsMessage(QStringLiteral("No match was found"), TMsgKind::Information, TMsgButton::Ok);
        listAgain();
    } else {
        // The finder ends with this method, so its records move to the lister, which would
        // otherwise still hold those of the earlier listing.
        m_listr->Records() = finder.Records();
        m_ok->setEnabled(true);
        selectRow(0);
    }
}

// Brings back the first page after a search without a usable result. The part list is cleared
// before the fetch, and OK and More are set only when rows arrived.
void TfrmLookUp::listAgain()
{
    m_listr->setPartList({});
    m_lstPick->clear();
    if (!loadFirstPage()) {
        m_listr->DisplayErrors();
        return;
    }
    if (m_lstPick->count() > 0) {
        m_ok->setEnabled(true);
        selectRow(0);
        m_more->setEnabled(m_listr->MoreAvailable());
    }
}

void TfrmLookUp::cmdNewClick()
{
    // New ends through the OK button, so the accepted result alone would not tell it from a picked
    // row; the hidden check box does. It is set, and the selection cleared, before the click
    // because the click may close the window.
    m_chkNew->setChecked(true);
    m_lstPick->clearSelection();
    m_lstPick->setCurrentRow(-1);
    m_ok->click();
}

void TfrmLookUp::OKBtnClick()
{
    accept();
}
