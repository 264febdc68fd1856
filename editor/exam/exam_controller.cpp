/*
 * Builds the record-access components behind the exam form and runs their fetches. The constructor
 * makes the broker, then the exam's readers, writers and validators, then the patient and exam
 * lookups, giving each a name and the owner as parent. Later bindBox() ties a box to these
 * components by the names in its row, and the fetch methods load the open exam through them. The
 * name maps and m_components point to the same objects, so a component found by name and one used
 * by a sequence share one queue and one error list.
 */
#include "editor/exam/exam_controller.h"

#include "broker/rpc_broker.h"
#include "broker/server_list.h"
#include "editor/exam/exam_boxes.h"
#include "editor/exam/view_texts.h"
#include "records/zov_data_control.h"
#include "records/zov_filer.h"
#include "records/zov_gets.h"
#include "records/zov_lister.h"
#include "records/zov_lookup.h"
#include "records/zov_validator.h"

#include <QObject>

#include <utility>

namespace {

// Makes a reader owned by `owner`, so no caller deletes it. It asks for both forms of a value
// because the program uses both: TakePatientDetails() takes internal values, TakeVisitType() the
// external text.
TZovGets *makeReader(QObject &owner, TRPCBroker *broker, const char *name, const QString &file)
{
    auto *gets = new TZovGets(&owner);
    gets->setObjectName(QString::fromLatin1(name));
    gets->setRPCBroker(broker);
    gets->setFileNumber(file);
    gets->setGetsFlags(Zov::gfExternal | Zov::gfInternal);
    return gets;
}

// The fields fetched and the fields shown are separate lists: AudLister fetches eight fields and
// shows three, in the order .02, .01, .03.
TZovLister *makeLister(QObject &owner, TRPCBroker *broker, const char *name, const QString &file,
                       const QStringList &fields, const QStringList &display, const QString &number)
{
    auto *lister = new TZovLister(&owner);
    lister->setObjectName(QString::fromLatin1(name));
    lister->setRPCBroker(broker);
    lister->setFileNumber(file);
    lister->setFieldNumbers(fields);
    lister->setDisplayFields(display);
    lister->setNumber(number);
    return lister;
}

void fetchShowingErrors(TZovGets &gets)
{
    gets.GetAndFillControls();
    if (!gets.ErrorList().empty()) {
        gets.DisplayErrors();
    }
}

} // namespace

TExamController::TExamController(QObject &owner)
{
    // The broker comes first, because the two later steps hand m_components.RPCBroker1 to what
    // they make.
    makeBroker(owner);
    makeExamComponents(owner);
    makeSelection(owner);
}

void TExamController::makeBroker(QObject &owner)
{
    auto *broker = new TRPCBroker(&owner);
    broker->setObjectName(QStringLiteral("RPCBroker1"));
    broker->setClearParameters(true);
    broker->setClearResults(true);
    broker->setListenerPort(9200);
    broker->setRpcVersion(QStringLiteral("1"));
    broker->setKernelLogIn(true);
    broker->setServer(SiteDefaultServerName());
    m_components.RPCBroker1 = broker;
}

void TExamController::makeExamComponents(QObject &owner)
{
    TRPCBroker *broker = m_components.RPCBroker1;
    for (const std::string &name : ExamReaders()) {
        TZovGets *gets = makeReader(owner, broker, name.c_str(), kExamFile);
        for (const std::string &field : ExtraReaderFields(name)) {
            gets->AddField(ToQString(field));
        }
        m_readers[name] = gets;
    }
    // The members are filled from the map, so each name here must be in ExamReaders(): at() throws
    // for one that is not.
    const std::pair<const char *, TZovGets * TExamComponents::*> readers[] = {
        {"ZovGets1", &TExamComponents::ZovGets1},   {"ZovGetsR", &TExamComponents::ZovGetsR},
        {"ZovGetsL", &TExamComponents::ZovGetsL},   {"ZovGetsRB", &TExamComponents::ZovGetsRB},
        {"ZovGetsLB", &TExamComponents::ZovGetsLB}, {"ZovGetsRW", &TExamComponents::ZovGetsRW},
        {"ZovGetsLW", &TExamComponents::ZovGetsLW}, {"ZovGetsA", &TExamComponents::ZovGetsA}};
    for (const auto &[name, member] : readers) {
        m_components.*member = m_readers.at(name);
    }

    // Slots and names pair by position: the writer named ExamWriters()[i] goes into filers[i]. The
    // two lists must keep the same order and length, or a sequence would file through a writer of
    // another name.
    TZovFiler **filers[] = {&m_components.ZovFilerR,     &m_components.ZovFilerL,
                            &m_components.ZovFilerPB,    &m_components.ZovFilerPBL,
                            &m_components.ZovFilerPTA4L, &m_components.ZovFilerPTA4R,
                            &m_components.ZovFilerPTA2L, &m_components.ZovFilerPTA2R,
                            &m_components.ZovFilerA,     &m_components.ZovFiler1};
    for (std::size_t i = 0; i < ExamWriters().size(); ++i) {
        auto *filer = new TZovFiler(&owner);
        filer->setObjectName(ToQString(ExamWriters()[i]));
        filer->setRPCBroker(broker);
        *filers[i] = filer;
    }
    const std::pair<const char *, TZovValidator * TExamComponents::*> validators[] = {
        {"ZovValidator1", &TExamComponents::ZovValidator1},
        {"ZovValidatorR", &TExamComponents::ZovValidatorR},
        {"ZovValidatorL", &TExamComponents::ZovValidatorL},
        {"ZovValidatorA", &TExamComponents::ZovValidatorA}};
    for (const auto &[name, member] : validators) {
        auto *validator = new TZovValidator(&owner);
        validator->setObjectName(QString::fromLatin1(name));
        validator->setRPCBroker(broker);
        validator->setFileNumber(kExamFile);
        m_validators[name] = validator;
        m_components.*member = validator;
    }
}

void TExamController::makeSelection(QObject &owner)
{
    TRPCBroker *broker = m_components.RPCBroker1;
    TExamSelection &s = m_selection;
    s.ZovGetsDFN = makeReader(owner, broker, "ZovGetsDFN", QStringLiteral("2"));
    // TakePatientDetails() reads .03, .09 and .3611 from a patient reader, so these must stay in
    // the list.
    s.ZovGetsDFN->setFieldNumbers({".01", ".03", ".09", ".3611"});
    s.AudGets = makeReader(owner, broker, "AudGets", kExamFile);
    s.AudGets->setFieldNumbers({".01", ".02", ".03", ".04", ".05", ".07", ".08", ".09"});

    s.ZovListDFN = makeLister(owner, broker, "ZovListDFN", QStringLiteral("2"), {".01", ".09"},
                              {".01", ".09"}, QStringLiteral("100"));
    s.ZovLookUpDFN = new TZovLookUp(&owner);
    s.ZovLookUpDFN->setObjectName(QStringLiteral("ZovLookUpDFN"));
    s.ZovLookUpDFN->setZovLister(s.ZovListDFN);
    s.ZovLookUpDFN->setTitle(
        QStringLiteral("Use FIND. Enter 1st letter of L name & last 4 of SSN or begin L name"));
    s.ZovLookUpDFN->setZovFinderIndex(QStringLiteral("B^BS5"));
    s.AudLister = makeLister(owner, broker, "AudLister", kExamFile,
                             {".01", ".02", ".03", ".04", ".05", ".07", ".08", ".09"}, {".02", ".01", ".03"},
                             QStringLiteral("*"));
    s.AudLkUp = new TZovLookUp(&owner);
    s.AudLkUp->setObjectName(QStringLiteral("AudLkUp"));
    s.AudLkUp->setZovLister(s.AudLister);
    s.AudLkUp->setTitle(QStringLiteral("Find Audiogram by Patient Name"));
    s.AudLkUp->setZovFinderNumber(QStringLiteral("*"));
    s.AudLkUp->setZovFinderIndex(QStringLiteral("NM2^DFN2"));
    s.LocLister =
        makeLister(owner, broker, "LocLister", QStringLiteral("44"), {".01"}, {".01"}, QStringLiteral("100"));
    s.LocLister->setZovIndex(QStringLiteral("B^C"));
    s.ZovListerAud = makeLister(owner, broker, "ZovListerAud", QStringLiteral("200"), {".01"}, {".01"},
                                QStringLiteral("100"));
    s.ZovListerAud->setZovIndex(QStringLiteral("B^C"));
}

TZovGets *TExamController::reader(const QString &name) const
{
    const auto it = m_readers.find(name.toStdString());
    return it == m_readers.end() ? nullptr : it->second;
}

// An empty reader or validator name leaves that tie unset, while a name the maps do not hold
// throws from at(). The writer is looked up by filer(), which gives nullptr for an unknown name,
// and is set in either case.
void TExamController::bindBox(const TBoxDef &def, TZovDataControl &control) const
{
    control.setZovField(ToQString(def.field));
    control.setZovFile(kExamFile);
    if (!def.reader.empty()) {
        control.setZovGets(m_readers.at(def.reader));
    }
    control.setZovFiler(m_components.filer(ToQString(def.writer)));
    if (!def.validator.empty()) {
        control.setZovValidator(m_validators.at(def.validator));
    }
}

void TExamController::fetchVisit()
{
    fetchShowingErrors(*m_components.ZovGets1);
}

// Works in two passes: every reader but ZovGets1, and the ear and acoustic validators, get the
// exam's IENS before the first fetch starts. ZovGets1 is left out because fetchVisit() serves it.
// ZovGetsA is among the readers fetched, and the AcousticLoaded flag is not touched here.
void TExamController::fetchTabs()
{
    const QString iens = m_values.IENS;
    m_components.ZovValidatorR->setIENS(iens);
    m_components.ZovValidatorL->setIENS(iens);
    for (const std::string &name : ExamReaders()) {
        if (name != "ZovGets1") {
            m_readers.at(name)->setIENS(iens);
        }
    }
    m_components.ZovValidatorA->setIENS(iens);
    for (const std::string &name : ExamReaders()) {
        if (name != "ZovGets1") {
            fetchShowingErrors(*m_readers.at(name));
        }
    }
}

// Does nothing while AcousticLoaded is set. The flag is raised after the fetch even when errors
// were shown, so another exam needs it lowered before this method fetches its acoustic values.
void TExamController::fetchAcousticOnce()
{
    if (m_values.window.AcousticLoaded) {
        return;
    }
    m_components.ZovGetsA->setIENS(m_values.IENS);
    m_components.ZovValidatorA->setIENS(m_values.IENS);
    fetchShowingErrors(*m_components.ZovGetsA);
    m_values.window.AcousticLoaded = true;
}

// Relies on filer() knowing each name in ExamWriters(), so a writer added to that list needs its
// member and its name there as well.
void TExamController::dropQueuedChanges()
{
    for (const std::string &name : ExamWriters()) {
        m_components.filer(QString::fromStdString(name))->ClearChanges();
    }
}
