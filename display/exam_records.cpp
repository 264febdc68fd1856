/*
 * Sets up the record components once and ties them to one broker, which must outlive them. The two
 * readers and the lister get their file and fields in the constructor and are handed out by
 * reference. The lookup has no broker or file of its own here: it works through the lister, whose
 * settings lookUpExam renews before the dialog is shown.
 */
#include "display/exam_records.h"

#include "broker/rpc_broker.h"
#include "records/zov_gets.h"
#include "records/zov_lister.h"
#include "records/zov_lookup.h"
#include "start_up/exam_choice.h"

namespace {

const QString kPatientFile = QStringLiteral("2");
const QString kExamFile = QStringLiteral("509850.9");

} // namespace

TExamRecords::TExamRecords(TRPCBroker &broker)
    : m_getsDFN(std::make_unique<TZovGets>()), m_audGets(std::make_unique<TZovGets>()),
      m_audLister(std::make_unique<TZovLister>()), m_audLookUp(std::make_unique<TZovLookUp>())
{
    m_getsDFN->setObjectName(QStringLiteral("ZovGetsDFN"));
    m_getsDFN->setRPCBroker(&broker);
    m_getsDFN->setFileNumber(kPatientFile);
    m_getsDFN->setFieldNumbers({QStringLiteral(".01"), QStringLiteral(".09")});
    m_getsDFN->setGetsFlags(Zov::gfExternal | Zov::gfInternal);

    m_audGets->setObjectName(QStringLiteral("ZovAudGets"));
    m_audGets->setRPCBroker(&broker);
    m_audGets->setFileNumber(kExamFile);
    m_audGets->setFieldNumbers(
        {".01", ".02", ".03", ".04", ".05", ".07", ".08", ".09", ".1", ".11", ".12", "122"});
    m_audGets->setGetsFlags(Zov::gfExternal | Zov::gfInternal);

    m_audLister->setObjectName(QStringLiteral("ZovAudLister"));
    m_audLister->setRPCBroker(&broker);
    m_audLister->setFileNumber(kExamFile);
    m_audLister->setFieldNumbers(
        {".01", ".02", ".03", ".04", ".05", ".07", ".08", ".09", ".1", ".11", ".12", ".14"});
    m_audLister->setDisplayFields({QStringLiteral(".02"), QStringLiteral(".01"), QStringLiteral(".03")});
    m_audLister->setNumber(QStringLiteral("*"));

    m_audLookUp->setObjectName(QStringLiteral("ZovAudLkUp"));
    // The lookup is given a plain pointer to the lister. Members are destroyed in reverse order of
    // declaration, so the lookup goes before the lister; keep that order in the header.
    m_audLookUp->setZovLister(m_audLister.get());
    m_audLookUp->setZovFinderNumber(QStringLiteral("*"));
    m_audLookUp->setZovFinderIndex(QStringLiteral("DFN2"));
    m_audLookUp->setHelpContext(0);
}

TExamRecords::~TExamRecords() = default;

bool TExamRecords::lookUpExam(QString &ien)
{
    // Set on each call, so a screen or number left on the lister, such as the constructor's "*",
    // does not carry over into the dialog.
    m_audLister->setScreen(QString());
    m_audLister->setNumber(QStringLiteral("50"));
    m_audLookUp->setTitle(QStringLiteral("Lookup Audiogram by PATIENT"));
    // The caller's text is overwritten even without a choice; it is empty then.
    ien = LookUpEntry(*m_audLookUp);
    return !ien.isEmpty();
}
