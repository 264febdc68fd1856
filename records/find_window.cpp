#include "records/find_window.h"

#include "broker/rpc_broker.h"
#include "records/external_date.h"
#include "records/zov_finder.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIenRole = Qt::UserRole;
constexpr int kDateRole = Qt::UserRole + 1; // .01, external

} // namespace

TfFind::TfFind(TRPCBroker &broker, QWidget *parent)
    : QDialog(parent), m_finder(std::make_unique<TZovFinder>())
{
    setObjectName(QStringLiteral("TfFind"));
    setWindowTitle(QStringLiteral("Find Patient Audiogram"));
    ZovLabel1 = new QLabel(QStringLiteral("Available Audiograms"), this);
    ZovLabel1->setObjectName(QStringLiteral("ZovLabel1"));
    ZovListA = new QListWidget(this);
    ZovListA->setObjectName(QStringLiteral("ZovListA"));
    ZovListA->setAccessibleName(QStringLiteral("Exams"));
    ZovListA->setSortingEnabled(false);
    ZovLabel1->setBuddy(ZovListA);
    Label1 = new QLabel(QStringLiteral("Highlite desired entry and click OK "), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    bOK = new QPushButton(QStringLiteral("OK"), this);
    bOK->setObjectName(QStringLiteral("bOK"));
    // Laid out rather than placed: with large text every line keeps its room.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->addWidget(ZovLabel1);
    layout->addWidget(ZovListA, 1);
    layout->addWidget(Label1);
    layout->addWidget(bOK, 0, Qt::AlignHCenter);
    resize(361, 418);
    connect(bOK, &QPushButton::clicked, this, &TfFind::bOKClick);
    connect(ZovListA, &QListWidget::itemDoubleClicked, this, &TfFind::bOKClick);

    m_finder->setObjectName(QStringLiteral("ZovFindA"));
    m_finder->setRPCBroker(&broker);
    m_finder->setFileNumber(QStringLiteral("509850.9"));
    m_finder->setFieldNumbers({".01", ".02", ".03", ".04", ".05", ".06", ".07", ".08", ".09"});
    m_finder->setDisplayFields({QStringLiteral(".01"), QStringLiteral(".02"), QStringLiteral(".03")});
    m_finder->setNumber(QStringLiteral("15"));
}

TfFind::~TfFind() = default;

void TfFind::FormShow(const QString &dfn, const QString &patientName)
{
    m_finder->setFileNumber(QStringLiteral("509850.9"));
    if (dfn.isEmpty()) {
        return;
    }
    m_finder->setZovIndex(QStringLiteral("DFN2"));
    m_finder->setNumber(QStringLiteral("15"));
    m_finder->setValue(patientName);
    // Only exams whose patient is this DFN pass.
    m_finder->setScreen(QStringLiteral("I $P(^QOB(509850.9,+Y,0),U,2)=") + dfn);
    TZovItemList items;
    m_finder->GetFinderList(&items);
    if (!m_finder->ErrorList().empty()) {
        m_finder->DisplayErrors();
    }
    // One insertion for the whole list: item by item costs more with each.
    ZovListA->clear();
    QStringList texts;
    for (const TZovListItem &item : items) {
        texts << item.text;
    }
    ZovListA->addItems(texts);
    for (int row = 0; row < items.size(); ++row) {
        const TZovRecordPtr &record = items.at(row).record;
        ZovListA->item(row)->setData(kIenRole, record ? record->IEN : QString());
        const TZovFieldObj *date = record ? record->GetField(QStringLiteral(".01")) : nullptr;
        ZovListA->item(row)->setData(kDateRole, date ? date->External : QString());
    }
    highlightFirstOrHideOK();
}

void TfFind::highlightFirstOrHideOK()
{
    if (ZovListA->count() > 0) {
        ZovListA->setCurrentRow(0);
    } else {
        bOK->hide();
        Label1->hide();
    }
}

void TfFind::KeepExamsBefore(const QString &shownIEN, const QDateTime &shownDate)
{
    for (int row = ZovListA->count() - 1; row >= 0; --row) {
        const QListWidgetItem *item = ZovListA->item(row);
        const QDateTime date = ExternalDateTime(item->data(kDateRole).toString());
        const bool notBefore = shownDate.isValid() && date.isValid() && date >= shownDate;
        if (item->data(kIenRole).toString() == shownIEN || notBefore) {
            delete ZovListA->takeItem(row);
        }
    }
    highlightFirstOrHideOK();
}

void TfFind::bOKClick()
{
    const QListWidgetItem *item = ZovListA->currentItem();
    if (!item) {
        return;
    }
    m_chosenIEN = item->data(kIenRole).toString();
    accept();
}
