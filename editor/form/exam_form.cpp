#include "editor/form/exam_form.h"

#include "broker/dialog_service.h"
#include "broker/rpc_broker.h"
#include "broker/server_list.h"
#include "broker/windows/err_msg.h"
#include "broker/windows/scripted_dialogs.h"
#include "editor/exam/save.h"
#include "editor/exam/transmit.h"
#include "editor/exam/view_texts.h"
#include "editor/form/box_exit.h"
#include "editor/form/checks_panel.h"
#include "editor/form/exam_form_builder.h"
#include "editor/form/exam_menus.h"
#include "editor/rules/immittance_rules.h"
#include "editor/rules/speech_rules.h"
#include "editor/rules/tone_rules.h"
#include "records/zov_combo_box.h"
#include "records/zov_edit.h"
#include "records/zov_lister.h"
#include "records/zov_lookup.h"
#include "records/zov_memo.h"
#include "records/zov_radio_group.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPalette>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>

namespace {

const QString kRatingPhrase = QStringLiteral("RATING PURPOSES");

bool isNoTest(const QString &text)
{
    return text == u"CNT" || text == u"DNT";
}

} // namespace

void RunFormHandler(const std::function<void()> &handler)
{
    std::exception_ptr ended;
    RunGuarded([&] {
        try {
            handler();
        } catch (const TProgramEnded &) {
            ended = std::current_exception();
        }
    });
    if (ended) {
        std::rethrow_exception(ended);
    }
}

TfAdgrmEdtPrt::TfAdgrmEdtPrt(const QStringList &arguments, bool startUp, QWidget *parent)
    : QMainWindow(parent), m_exam(*this)
{
    setObjectName(QStringLiteral("TfAdgrmEdtPrt"));
    setWindowTitle(QStringLiteral("Audiometric Exam Edit (ZEHL*3.0*12)"));

    recomputeAverages = [this](const QString &ear, bool pta3AndPta2, bool pta4) {
        if (pta3AndPta2) {
            ComputePta3AndPta2(session(), ear);
        }
        if (pta4) {
            ComputePta4(session(), ear);
        }
    };
    WatchLink(session());
    m_widgets = BuildExamForm(*this, [this](const TBoxDef &def, QWidget *widget) { wireBox(def, widget); });
    pcVisit = m_widgets.pages;
    tsVisit = m_widgets.tsVisit;
    tsTone = m_widgets.tsTone;
    tsSpeech = m_widgets.tsSpeech;
    tsAcoustic = m_widgets.tsAcoustic;
    ReTransLabel = m_widgets.ReTransLabel;
    CkBx1 = m_widgets.CkBx1;
    connect(pcVisit, &QTabWidget::currentChanged, this,
            [this](int index) { RunFormHandler([&] { onCurrentTabChanged(index); }); });
    setBoxText(QStringLiteral("ZoveDFN"), QStringLiteral("Unknown"));
    BuildExamMenus(*this);
    checksPanel = new TChecksPanel(*this);
    useLegibleDisabledText();
    fitDefaultSize();
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &TfAdgrmEdtPrt::onFocusChanged);
    DisableSave();
    if (startUp) {
        FormCreate(arguments);
    }
}

TfAdgrmEdtPrt::~TfAdgrmEdtPrt()
{
    qApp->removeEventFilter(this);
    components().RPCBroker1->OnKeepAliveFailure = nullptr; // it points at this window
}

// A signed exam shows every value disabled: its text keeps a contrast of
// more than 4.5:1 with the disabled boxes' background (the style's grey gives 2:1).
void TfAdgrmEdtPrt::useLegibleDisabledText()
{
    QPalette legible = pcVisit->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        legible.setColor(QPalette::Disabled, role, QColor(0x4a, 0x4a, 0x4a));
    }
    pcVisit->setPalette(legible);
}

// Large enough for every row of the biggest page above the checks panel,
// within the screen the window opens on.
void TfAdgrmEdtPrt::fitDefaultSize()
{
    QSize pages;
    for (QWidget *page : {tsVisit, tsTone, tsSpeech, tsAcoustic}) {
        pages = pages.expandedTo(page->sizeHint());
    }
    const int chrome = pcVisit->tabBar()->sizeHint().height() + menuBar()->sizeHint().height() + 24;
    const QSize wanted(std::max(840, pages.width() + 24),
                       std::max(740, pages.height() + chrome + checksPanel->sizeHint().height()));
    const QRect room =
        screen() ? screen()->availableGeometry() : QRect(0, 0, wanted.width(), wanted.height());
    // The window manager's frame takes some room too.
    resize(wanted.boundedTo(room.size() - QSize(16, 48)));
}

// ---- pages and boxes ----------------------------------------------------------------

QWidget *TfAdgrmEdtPrt::tab(TExamTab which) const
{
    return m_widgets.tab(which);
}

void TfAdgrmEdtPrt::wireBox(const TBoxDef &def, QWidget *widget)
{
    TZovDataControl *control = zovControlOf(widget);
    if (control && !def.field.empty()) {
        m_exam.bindBox(def, *control);
    }
    if (def.readOnly) {
        widget->setEnabled(false);
        if (auto *e = qobject_cast<QLineEdit *>(widget)) {
            e->setReadOnly(true);
        }
    }
    if (auto *c = qobject_cast<QComboBox *>(widget); c && def.widget == TBoxWidget::Combo) {
        connect(c, &QComboBox::activated, this, [this, &def] { onComboActivated(def); });
        return;
    }
    auto *e = qobject_cast<TZovEdit *>(widget);
    if (e && !def.readOnly) {
        connect(e, &QLineEdit::textChanged, this, [this, &def] {
            if (def.name == "eZovOther") {
                if (!loading() && !m_settingText) {
                    EnableSave(); // the other text enables Save on every change
                }
                return;
            }
            eBoxChange();
        });
    }
    if (def.family != BoxFamily::Visit) {
        if (e && !def.readOnly) {
            connect(e, &TZovEdit::exited, this, [this, &def] { onBoxExit(def); });
        }
        return;
    }
    // The visit tab's boxes: the records controls check and register their
    // own values on exit; the form's handlers run after that check.
    if (control && !def.readOnly && def.name != "rgTypeVis" && def.name != "eZovOther") {
        control->setZovCtrlOptions(Zov::coValOnExit);
    }
    if (def.name == "rgTypeVis") {
        connect(static_cast<TZovRadioGroup *>(widget), &TZovRadioGroup::clicked, this,
                &TfAdgrmEdtPrt::rgTypeVisClick);
    } else if (def.name == "eZovOther") {
        connect(e, &TZovEdit::exited, this, &TfAdgrmEdtPrt::eZovOtherExit);
    } else if (def.name == "ZovcbLkupAud" || def.name == "ZovcbLkUpLoc") {
        auto *c = static_cast<TZovComboBoxLookUp *>(widget);
        c->setZovLister(def.name == "ZovcbLkupAud" ? m_exam.selection().ZovListerAud
                                                   : m_exam.selection().LocLister);
        c->setZovFinderIndex(QStringLiteral("B"));
        c->setZovFinderNumber(QStringLiteral("100"));
        const QString name = ToQString(def.name);
        const QString field = ToQString(def.field);
        connect(c, &TZovComboBoxLookUp::exited, this, [this, name, field] { lookupBoxExit(name, field); });
    } else if (def.name == "rgTransTyp") {
        connect(static_cast<TZovRadioGroup *>(widget), &TZovRadioGroup::exited, this,
                &TfAdgrmEdtPrt::rgTransTypExit);
    } else if (def.name == "eClaimNo") {
        connect(e, &TZovEdit::entered, this, &TfAdgrmEdtPrt::eClaimNoEnter);
    } else if (def.name == "ZovMemo1") {
        connect(static_cast<TZovMemo *>(widget), &TZovMemo::exited, this, &TfAdgrmEdtPrt::ZovMemo1Exit);
        connect(static_cast<TZovMemo *>(widget), &QPlainTextEdit::textChanged, this,
                [this] { eBoxChange(); });
    } else if (def.name == "ZoveDatSign") {
        connect(e, &TZovEdit::exited, this, &TfAdgrmEdtPrt::ZoveDatSignExit);
    } else if (def.name == "CkBx1") {
        connect(static_cast<QCheckBox *>(widget), &QCheckBox::clicked, this, &TfAdgrmEdtPrt::CkBx1Click);
    }
}

// ---- box access ----------------------------------------------------------------------

QWidget *TfAdgrmEdtPrt::box(const QString &name) const
{
    return m_widgets.boxes.value(name);
}

TZovEdit *TfAdgrmEdtPrt::edit(const QString &name) const
{
    return qobject_cast<TZovEdit *>(box(name));
}

TZovRadioGroup *TfAdgrmEdtPrt::radio(const QString &name) const
{
    return qobject_cast<TZovRadioGroup *>(box(name));
}

TZovComboBoxLookUp *TfAdgrmEdtPrt::lookupCombo(const QString &name) const
{
    return qobject_cast<TZovComboBoxLookUp *>(box(name));
}

QComboBox *TfAdgrmEdtPrt::combo(const QString &name) const
{
    return qobject_cast<QComboBox *>(box(name));
}

TZovMemo *TfAdgrmEdtPrt::memo() const
{
    return qobject_cast<TZovMemo *>(box(QStringLiteral("ZovMemo1")));
}

TZovGets *TfAdgrmEdtPrt::reader(const QString &name) const
{
    return m_exam.reader(name);
}

TZovDataControl *TfAdgrmEdtPrt::control(const QString &name)
{
    QWidget *widget = box(name);
    return widget ? dynamic_cast<TZovDataControl *>(widget) : nullptr;
}

QString TfAdgrmEdtPrt::boxText(const QString &name) const
{
    QWidget *widget = box(name);
    if (auto *e = qobject_cast<QLineEdit *>(widget)) {
        return e->text();
    }
    if (auto *c = qobject_cast<QComboBox *>(widget)) {
        return c->currentText();
    }
    if (auto *m = qobject_cast<QPlainTextEdit *>(widget)) {
        return m->toPlainText();
    }
    return {};
}

void TfAdgrmEdtPrt::setBoxText(const QString &name, const QString &text)
{
    QWidget *widget = box(name);
    if (!widget) {
        return;
    }
    // A text set by program is neither checked nor queued, and enables nothing.
    ++m_settingText;
    {
        const QSignalBlocker blocker(widget);
        if (auto *e = qobject_cast<QLineEdit *>(widget)) {
            e->setText(text);
        } else if (auto *lookup = qobject_cast<TZovComboBox *>(widget)) {
            lookup->setText(text);
        } else if (auto *c = qobject_cast<QComboBox *>(widget)) {
            c->setCurrentIndex(c->findText(text, Qt::MatchExactly));
        } else if (auto *m = qobject_cast<QPlainTextEdit *>(widget)) {
            m->setPlainText(text);
        }
    }
    --m_settingText;
}

bool TfAdgrmEdtPrt::inside(const QWidget *widget, const QWidget *area) const
{
    return widget && area && (widget == area || area->isAncestorOf(widget));
}

// ---- Save ------------------------------------------------------------------------------

void TfAdgrmEdtPrt::EnableSave()
{
    mSave->setEnabled(true);
}

void TfAdgrmEdtPrt::DisableSave()
{
    mSave->setEnabled(false);
}

bool TfAdgrmEdtPrt::saveEnabled() const
{
    return mSave->isEnabled();
}

void TfAdgrmEdtPrt::eBoxChange()
{
    if (values().window.VisitTabVisited && !loading() && !m_settingText) {
        EnableSave();
    }
}

// ---- loading ---------------------------------------------------------------------------

void TfAdgrmEdtPrt::LoadExam(bool isNew, const QString &ien)
{
    TLoadingScope scope(m_loading);
    box(QStringLiteral("ZoveDFN"))->setEnabled(false);
    radio(QStringLiteral("rgTypeVis"))->setItemIndex(-1);
    for (const char *name : {"ZoveAge", "ZoveDatSign", "eClaimNo"}) {
        setBoxText(QString::fromLatin1(name), QString());
    }
    for (TZovFiler *filer :
         {components().ZovFiler1, components().ZovFilerR, components().ZovFilerL, components().ZovFilerA}) {
        filer->ClearChanges();
    }
    values().IENS.clear();
    for (const char *name : {"ZovcbLkUpLoc", "ZovcbLkupAud"}) {
        TZovComboBoxLookUp *lookup = lookupCombo(QString::fromLatin1(name));
        lookup->LoadList();
        if (!lookup->ZovLister()->ErrorList().empty()) {
            lookup->ZovLister()->DisplayErrors();
        }
    }
    if (isNew) {
        CreateNewExam(values().patient.dateOfBirth, values().patient.valueForNewExam);
    } else if (ien.isEmpty()) {
        return;
    } else {
        values().IENS = ien + u',';
    }
    components().ZovGets1->setIENS(values().IENS);
    if (values().IENS.isEmpty()) {
        showMessageAndExit(QStringLiteral("Must have an entry established to continue"), 1, TMsgKind::Error);
    }
    components().ZovValidator1->setIENS(values().IENS);
    fetchVisit();
    showReTransmitted();
    TakeVisitType(values(), *components().ZovGets1);
    if (values().VisitTypeIndex == 2) {
        setBoxText(QStringLiteral("eZovOther"), values().VisitTypeText);
    }
    selectVisitType(values().VisitTypeIndex);
    ShowLookupTexts();
    for (const char *name : {"ePIR", "ePIL", "ePBL", "ePBR"}) {
        edit(QString::fromLatin1(name))->setReadOnly(true);
    }
    FetchAllTabs();
}

void TfAdgrmEdtPrt::fetchVisit()
{
    TLoadingScope scope(m_loading);
    m_exam.fetchVisit();
}

void TfAdgrmEdtPrt::ShowLookupTexts()
{
    const std::pair<const char *, const char *> lookups[] = {{"ZovcbLkupAud", ".03"},
                                                             {"ZovcbLkUpLoc", ".04"}};
    for (const auto &[name, field] : lookups) {
        const TZovFieldObj *value = components().ZovGets1->GetField(QString::fromLatin1(field));
        const QString text =
            value && !value->External.isEmpty() ? value->External : QStringLiteral("Unknown");
        setBoxText(QString::fromLatin1(name), text);
    }
}

void TfAdgrmEdtPrt::FetchAllTabs()
{
    TLoadingScope scope(m_loading);
    m_exam.fetchTabs();
    LoadCombos();
    checksPanel->refresh();
    DisableSave();
}

void TfAdgrmEdtPrt::LoadCombos()
{
    TLoadingScope scope(m_loading);
    // The stored external value selects the item; presentation also reads
    // the older "CD" and "Tape" as recorded material.
    auto select = [this](const char *name, TZovGets *gets, const char *field) {
        const TZovFieldObj *value = gets->GetField(QString::fromLatin1(field));
        QString text = value ? value->External : QString();
        if (text == u"CD" || text == u"Tape") {
            text = QStringLiteral("Recorded");
        }
        QComboBox *c = combo(QString::fromLatin1(name));
        c->setCurrentIndex(c->findText(text, Qt::MatchExactly));
    };
    // The word readers were fetched with every tab, these fields with them.
    select("cbR1", components().ZovGetsRW, "110.03");
    select("cbPR1", components().ZovGetsRW, "110.05");
    select("cbRitc", components().ZovGetsRW, "120.16");
    select("cbTymTypR", components().ZovGetsRW, "1.11");
    select("cbLitc", components().ZovGetsLW, "121.16");
    select("cbTymTypL", components().ZovGetsLW, "1.12");
}

TOutcomeTarget TfAdgrmEdtPrt::outcomeTarget()
{
    return {*this, components(), values(), recomputeAverages,
            [this](const QString &name) { return box(name); }};
}

void TfAdgrmEdtPrt::applyFormOutcome(const Outcome &outcome)
{
    ApplyOutcome(outcomeTarget(), QString(), QString(), outcome);
}

void TfAdgrmEdtPrt::onComboActivated(const TBoxDef &def)
{
    components().ZovValidatorR->setIENS(components().ZovGets1->IENS());
    components().ZovValidatorL->setIENS(components().ZovGets1->IENS());
    BoxEntry entry;
    entry.control = def.name;
    entry.field = def.field;
    entry.text = combo(ToQString(def.name))->currentText().toStdString();
    entry.family = def.family;
    TViewBoxTexts texts(*this);
    applyFormOutcome(ComboChange(entry, texts));
}

void TfAdgrmEdtPrt::onBoxExit(const TBoxDef &def)
{
    TZovEdit *e = edit(ToQString(def.name));
    BoxEntry entry;
    entry.control = def.name;
    entry.field = def.field;
    entry.text = e->text().toStdString();
    entry.entryText = e->focusEntryText().toStdString();
    entry.family = def.family;
    if (const TZovFieldObj *stored = e->ZovGets() ? e->ZovGets()->GetField(ToQString(def.field)) : nullptr) {
        entry.storedText = stored->External.toStdString();
    }
    RunBoxExit(outcomeTarget(), entry);
}

// ---- control states ------------------------------------------------------------------------

void TfAdgrmEdtPrt::setGroupEnabled(const std::function<bool(const TBoxDef &)> &inGroup, bool enabled)
{
    for (const TBoxDef &def : ExamBoxes()) {
        if (inGroup(def)) {
            box(ToQString(def.name))->setEnabled(enabled);
        }
    }
}

void TfAdgrmEdtPrt::LockRecord()
{
    mRetransmit->setVisible(true);
    mRetransmit->setEnabled(true);
    DisableSave();
    setGroupEnabled([](const TBoxDef &def) { return def.group != TBoxGroup::VisitFixed; }, false);
    memo()->setReadOnly(true);
    HintsOff();
    mYesHint->setVisible(false);
    mSave->setVisible(false);
    fetchVisit();
    showReTransmitted();
    // Nothing of a signed exam can be entered, so no box of the visit tab can
    // take the user's focus: its other tabs are open to be read at once.
    values().window.VisitTabVisited = true;
}

void TfAdgrmEdtPrt::showReTransmitted()
{
    const TZovFieldObj *again = components().ZovGets1->GetField(QStringLiteral(".15"));
    ReTransLabel->setText(
        again && !again->External.isEmpty() ? QStringLiteral("ReTransmitted ") + again->External : QString());
}

void TfAdgrmEdtPrt::UnlockRecord()
{
    DisableSave();
    mSave->setVisible(true);
    setOtherTextEnabled(radio(QStringLiteral("rgTypeVis"))->ItemIndex() == 2);
    setGroupEnabled(
        [](const TBoxDef &def) {
            switch (def.group) {
            case TBoxGroup::VisitEntry:
            case TBoxGroup::PureTones:
            case TBoxGroup::Srt:
            case TBoxGroup::Speech:
            case TBoxGroup::Immittance:
                return true;
            default:
                return false;
            }
        },
        true);
    memo()->setEnabled(true);
    memo()->setReadOnly(false);
    for (const char *name : {"ZoveAge", "ZoveDate", "ZoveDFN"}) {
        edit(QString::fromLatin1(name))->setReadOnly(true);
    }
    mRetransmit->setEnabled(false);
    mRetransmit->setVisible(false);
    CkBx1->setEnabled(!memo()->toPlainText().section(QLatin1Char('\n'), 0, 0).contains(kRatingPhrase));
    disableSrtEarOnNoTest('R');
    disableSrtEarOnNoTest('L');
    HintsOn();
}

void TfAdgrmEdtPrt::disableSrtEarOnNoTest(char ear)
{
    const std::string initial = std::string("e") + ear + "SRTi";
    if (!isNoTest(boxText(ToQString(initial)))) {
        return;
    }
    setGroupEnabled(
        [&initial](const TBoxDef &def) {
            return def.group == TBoxGroup::Srt &&
                   (def.leader == initial || def.name == initial || def.twinOf == initial);
        },
        false);
}

void TfAdgrmEdtPrt::setHints(bool on)
{
    for (const TBoxDef &def : ExamBoxes()) {
        const bool touched = def.group != TBoxGroup::VisitFixed && def.name != "CkBx1" &&
                             (def.family != BoxFamily::Average || def.name.rfind("ePTA", 0) == 0);
        if (!touched) {
            continue;
        }
        // Every opening turns the hints on again: an unchanged hint sends no event.
        QWidget *widget = box(ToQString(def.name));
        const QString hint = on ? ToQString(def.hint) : QString();
        if (widget->toolTip() != hint) {
            widget->setToolTip(hint);
        }
    }
    mNoHint->setVisible(on);
    mYesHint->setVisible(!on);
}

void TfAdgrmEdtPrt::HintsOff()
{
    setHints(false);
}

void TfAdgrmEdtPrt::HintsOn()
{
    setHints(true);
}

void TfAdgrmEdtPrt::ApplyNoTestRules()
{
    TViewBoxTexts texts(*this);
    applyFormOutcome(::ApplyNoTestRules(texts));
}

void TfAdgrmEdtPrt::selectVisitType(int index)
{
    TLoadingScope scope(m_loading);
    radio(QStringLiteral("rgTypeVis"))->setItemIndex(index);
}

void TfAdgrmEdtPrt::setOtherTextEnabled(bool enabled)
{
    box(QStringLiteral("eZovOther"))->setEnabled(enabled);
}

void TfAdgrmEdtPrt::focusActiveTab()
{
    if (QScrollArea *scroller = qobject_cast<QScrollArea *>(pcVisit->currentWidget())) {
        scroller->widget()->setFocus(Qt::OtherFocusReason);
    }
}

void TfAdgrmEdtPrt::showVisitTab()
{
    pcVisit->setCurrentIndex(0);
    tsVisit->setFocus(Qt::OtherFocusReason);
}

// ---- tabs -------------------------------------------------------------------------------------

void TfAdgrmEdtPrt::onCurrentTabChanged(int index)
{
    m_previousTab = index;
    // Hiding the visit sheet takes the focus out of it by program: that is
    // no visit of the user's (the focus and keys on its boxes are).
    m_focusInVisit = false;
    switch (index) {
    case 1:
        tsToneShow();
        // The switch itself puts the focus on the page's first box at once,
        // so that a later click of the user's is no first entry of the page.
        if (index == pcVisit->currentIndex() && values().window.VisitTabVisited &&
            !inside(QApplication::focusWidget(), tsTone)) {
            tsToneEnter();
        }
        break;
    case 2:
        tsSpeechShow();
        break;
    case 3:
        tsAcousticShow();
        break;
    default:
        break;
    }
}

void TfAdgrmEdtPrt::onFocusChanged(QWidget *old, QWidget *now)
{
    if (!now) {
        m_focusInVisit = false; // the focus cleared, or the window left
        return;
    }
    if (now->window() != this) {
        return;
    }
    // After an activation change (a message box closed) the focus comes back
    // from nothing: it is compared with the box that last had it here.
    QWidget *previous = old ? old : m_lastFocus.data();
    m_lastFocus = now;
    m_focusInVisit = inside(now, tsVisit);
    // Focus coming back from another window (a message box) enters nothing.
    if (previous && previous->window() != this) {
        return;
    }
    if (inside(now, pcVisit) && !inside(previous, pcVisit)) {
        pcVisitEnter();
    }
    if (inside(now, tsTone) && !inside(previous, tsTone)) {
        tsToneEnter();
    } else if (inside(now, tsSpeech) && !inside(previous, tsSpeech)) {
        tsSpeechEnter();
    } else if (inside(now, tsAcoustic) && !inside(previous, tsAcoustic)) {
        tsAcousticEnter();
    }
}

void TfAdgrmEdtPrt::tsToneShow()
{
    // A lost link is offered a new sign-on, as the idle keep-alive does; the
    // window and what was typed stay whatever the answer.
    if (!components().RPCBroker1->Connected()) {
        LinkLost(session());
    }
    if (!values().window.VisitTabVisited) {
        showVisitTab();
        return;
    }
    ApplyNoTestRules();
}

void TfAdgrmEdtPrt::tsToneEnter()
{
    if (!values().window.VisitTabVisited) {
        showVisitTab();
        return;
    }
    if (focusChosenByUser(tsTone)) {
        return;
    }
    QWidget *first = box(QStringLiteral("eR250i"));
    if (first->isEnabled()) {
        first->setFocus(Qt::OtherFocusReason);
    }
}

// The speech tab's SRT finals are copied into the pure tones ones.
static void copySpeechSrtFinals(TfAdgrmEdtPrt &form)
{
    for (const char ear : {'R', 'L'}) {
        const QString tone = QStringLiteral("e%1SRTf").arg(QLatin1Char(ear));
        const QString speech = tone + u'2';
        if (form.boxText(tone) != form.boxText(speech)) {
            form.setBoxText(tone, form.boxText(speech));
        }
    }
}

void TfAdgrmEdtPrt::tsSpeechEnter()
{
    if (!values().window.VisitTabVisited) {
        showVisitTab();
    }
    copySpeechSrtFinals(*this);
    if (focusChosenByUser(tsSpeech)) {
        return;
    }
    QWidget *mcl = box(QStringLiteral("ZoveMCLR"));
    if (mcl->isEnabled()) {
        mcl->setFocus(Qt::OtherFocusReason);
    }
}

void TfAdgrmEdtPrt::tsSpeechShow()
{
    if (!values().window.VisitTabVisited) {
        showVisitTab();
        return;
    }
    copySpeechSrtFinals(*this);
    QWidget *mcl = box(QStringLiteral("ZoveMCLR"));
    if (mcl->isEnabled()) {
        mcl->setFocus(Qt::OtherFocusReason);
    }
    TViewBoxTexts texts(*this);
    applyFormOutcome(ApplyWordRowNoTestRules(texts));
}

void TfAdgrmEdtPrt::tsAcousticShow()
{
    if (!values().window.VisitTabVisited) {
        showVisitTab();
        return;
    }
    {
        TLoadingScope scope(m_loading);
        m_exam.fetchAcousticOnce();
    }
    // A no-test pressure switches the ear's immittance boxes off, empty.
    TViewBoxTexts texts(*this);
    applyFormOutcome(ApplyPressureRuleOnShow(texts));
    tsAcousticEnter();
}

void TfAdgrmEdtPrt::tsAcousticEnter()
{
    if (focusChosenByUser(tsAcoustic)) {
        return;
    }
    QWidget *pressure = box(QStringLiteral("eMEPR"));
    if (pressure->isEnabled() && pressure->isVisible()) {
        pressure->setFocus(Qt::OtherFocusReason);
    }
}

// ---- menus and the other commands --------------------------------------------------------------

void TfAdgrmEdtPrt::setReTransLabel(const QString &text)
{
    ReTransLabel->setText(text);
}

void TfAdgrmEdtPrt::FormShow()
{
    if (auto *scroller = qobject_cast<QScrollArea *>(pcVisit->currentWidget())) {
        scroller->ensureVisible(0, 0);
    }
    if (memo()->toPlainText().section(QLatin1Char('\n'), 0, 0).contains(kRatingPhrase)) {
        CkBx1->setChecked(true);
    }
}

void TfAdgrmEdtPrt::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_formShown) {
        m_formShown = true;
        FormShow();
    }
}

bool TfAdgrmEdtPrt::focusChosenByUser(const QWidget *page) const
{
    QWidget *focused = QApplication::focusWidget();
    return m_focusReason == Qt::MouseFocusReason && inside(focused, page) && focused != page;
}

void TfAdgrmEdtPrt::noteVisitTabUse(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this || !inside(widget, tsVisit) || widget == tsVisit) {
        return;
    }
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
            reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
            tsVisitExit();
        }
    } else if (event->type() == QEvent::KeyPress && widget == QApplication::focusWidget()) {
        // Typing counts; a shortcut such as Alt+T for another tab does not.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->text().isEmpty() && !(key->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
            tsVisitExit();
        }
    }
}

bool TfAdgrmEdtPrt::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (auto *widget = qobject_cast<QWidget *>(watched); widget && widget->window() == this) {
            m_focusReason = static_cast<QFocusEvent *>(event)->reason();
        }
    }
    if (values().window.ExamOpened &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::KeyPress)) {
        noteVisitTabUse(watched, event);
    }
    if (event->type() == QEvent::KeyPress) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == this && widget == QApplication::focusWidget()) {
            if (formKeyDown(static_cast<QKeyEvent *>(event))) {
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TfAdgrmEdtPrt::formKeyDown(QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) {
        return false;
    }
    if (event->key() == Qt::Key_Right) {
        focusNextChild();
        return true;
    }
    if (event->key() == Qt::Key_Left) {
        focusPrevious();
        return true;
    }
    return false;
}

void TfAdgrmEdtPrt::focusPrevious()
{
    // Backwards through the focus chain, also to the boxes Tab skips.
    QWidget *start = QApplication::focusWidget();
    if (!start) {
        return;
    }
    for (QWidget *w = start->previousInFocusChain(); w && w != start; w = w->previousInFocusChain()) {
        const bool sameControl = zovControlOf(w) && zovControlOf(w) == zovControlOf(start);
        const bool sheet = w == tsVisit || w == tsTone || w == tsSpeech || w == tsAcoustic;
        if (w->window() == this && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus &&
            !sameControl && !sheet) {
            w->setFocus(Qt::BacktabFocusReason);
            return;
        }
    }
}
