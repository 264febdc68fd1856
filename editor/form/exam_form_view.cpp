/*
 * Gives the exam sequences and rules named access to the window's boxes, the Save command and the
 * control states, without their handling the widgets directly. Names are resolved through the
 * table of boxes, and outcomeTarget bundles that lookup with the exam's components and values for
 * applying rule outcomes. Two shared states, m_loading and m_settingText, mark changes that are
 * not the user's, so that the form's handlers leave Save alone. Opening an exam fetches its values
 * under the loading state; LockRecord and UnlockRecord set the boxes and menu commands for reading
 * or for entry.
 */
#include "editor/form/exam_form_view.h"

#include "editor/exam/save.h"
#include "editor/exam/view_texts.h"
#include "editor/form/checks_panel.h"
#include "editor/rules/tone_rules.h"
#include "records/zov_combo_box.h"
#include "records/zov_edit.h"
#include "records/zov_filer.h"
#include "records/zov_gets.h"
#include "records/zov_memo.h"
#include "records/zov_radio_group.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>

namespace {

const QString kRatingPhrase = QStringLiteral("RATING PURPOSES");

// The match is exact: "CNT" qualifies, "cnt" or " CNT" does not.
bool isNoTest(const QString &text)
{
    return text == u"CNT" || text == u"DNT";
}

} // namespace

TExamFormView::TExamFormView(QMainWindow &window, TExamController &exam, const TExamFormWidgets &widgets,
                             const TExamActions &actions, std::function<void()> selectExam)
    : m_window(window), m_exam(exam), m_widgets(widgets), m_actions(actions),
      m_selectExam(std::move(selectExam))
{
    // The two flags let a caller recompute only the averages a change touches. The lambda holds
    // this, so the view must stay where it was constructed.
    m_recomputeAverages = [this](const QString &ear, bool pta3AndPta2, bool pta4) {
        if (pta3AndPta2) {
            ComputePta3AndPta2(session(), ear);
        }
        if (pta4) {
            ComputePta4(session(), ear);
        }
    };
}

// ---- box access ----------------------------------------------------------------------

QWidget *TExamFormView::box(const QString &name) const
{
    // An unknown name gives null. The typed getters below also give null when the box is of
    // another class.
    return m_widgets.boxes.value(name);
}

TZovEdit *TExamFormView::edit(const QString &name) const
{
    return qobject_cast<TZovEdit *>(box(name));
}

TZovRadioGroup *TExamFormView::radio(const QString &name) const
{
    return qobject_cast<TZovRadioGroup *>(box(name));
}

TZovComboBoxLookUp *TExamFormView::lookupCombo(const QString &name) const
{
    return qobject_cast<TZovComboBoxLookUp *>(box(name));
}

QComboBox *TExamFormView::combo(const QString &name) const
{
    return qobject_cast<QComboBox *>(box(name));
}

TZovMemo *TExamFormView::memo() const
{
    return qobject_cast<TZovMemo *>(box(QStringLiteral("ZovMemo1")));
}

bool TExamFormView::commentsRated() const
{
    // Only the first line counts: the phrase there gives true, the same phrase on the second line
    // gives false. The comparison is case sensitive.
    return memo()->toPlainText().section(QLatin1Char('\n'), 0, 0).contains(kRatingPhrase);
}

QWidget *TExamFormView::tab(TExamTab which) const
{
    return m_widgets.tab(which);
}

QWidget *TExamFormView::window()
{
    return &m_window;
}

TZovDataControl *TExamFormView::control(const QString &name)
{
    QWidget *widget = box(name);
    // Plain Qt boxes, such as the QComboBox and QCheckBox ones, have no records control and give
    // null.
    return widget ? dynamic_cast<TZovDataControl *>(widget) : nullptr;
}

QString TExamFormView::boxText(const QString &name) const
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
    // Radio groups, check boxes and unknown names all read as empty text.
    return {};
}

void TExamFormView::setBoxText(const QString &name, const QString &text)
{
    QWidget *widget = box(name);
    if (!widget) {
        return;
    }
    // A text set by program is neither checked nor queued, and enables nothing.
    ++m_settingText;
    {
        // The blocker silences the widget's own signals, while m_settingText answers handlers that
        // ask settingText(). It is a count, so a nested call does not end the state too early.
        const QSignalBlocker blocker(widget);
        if (auto *e = qobject_cast<QLineEdit *>(widget)) {
            e->setText(text);
        } else if (auto *lookup = qobject_cast<TZovComboBox *>(widget)) {
            lookup->setText(text);
        } else if (auto *c = qobject_cast<QComboBox *>(widget)) {
            // findText gives -1 for a text that is not in the list, which leaves the combo with
            // nothing selected.
            c->setCurrentIndex(c->findText(text, Qt::MatchExactly));
        } else if (auto *m = qobject_cast<QPlainTextEdit *>(widget)) {
            m->setPlainText(text);
        }
    }
    --m_settingText;
}

// ---- Save ------------------------------------------------------------------------------

void TExamFormView::EnableSave()
{
    m_actions.mSave->setEnabled(true);
}

void TExamFormView::DisableSave()
{
    m_actions.mSave->setEnabled(false);
}

bool TExamFormView::saveEnabled() const
{
    // The command's enabled state is itself the record of whether there is something to save; no
    // separate flag is kept here.
    return m_actions.mSave->isEnabled();
}

// ---- loading ---------------------------------------------------------------------------

void TExamFormView::fetchVisit()
{
    TLoadingScope scope(m_loading);
    m_exam.fetchVisit();
}

void TExamFormView::ShowLookupTexts()
{
    const std::pair<const char *, const char *> lookups[] = {{"ZovcbLkupAud", ".03"},
                                                             {"ZovcbLkUpLoc", ".04"}};
    for (const auto &[name, field] : lookups) {
        // A missing field and an empty value both show as "Unknown".
        const TZovFieldObj *value = m_exam.components().ZovGets1->GetField(QString::fromLatin1(field));
        const QString text =
            value && !value->External.isEmpty() ? value->External : QStringLiteral("Unknown");
        setBoxText(QString::fromLatin1(name), text);
    }
}

void TExamFormView::FetchAllTabs()
{
    // Covers the whole method; LoadCombos opens its own scope on the same m_loading inside it, so
    // scopes have to nest.
    TLoadingScope scope(m_loading);
    m_exam.fetchTabs();
    LoadCombos();
    // Null until setChecksPanel is called, as the panel is made after the view. The refresh
    // follows LoadCombos so that the combos already show this exam.
    if (m_checksPanel) {
        m_checksPanel->refresh();
    }
    DisableSave();
}

void TExamFormView::LoadCombos()
{
    TLoadingScope scope(m_loading);
    // The stored external value selects the item; presentation also reads
    // the older "CD" and "Tape" as recorded material.
    auto select = [this](const char *name, TZovGets *gets, const char *field) {
        // A stored "Tape" selects "Recorded". A missing field gives an empty text, which selects a
        // blank item if the list has one and otherwise nothing.
        const TZovFieldObj *value = gets->GetField(QString::fromLatin1(field));
        QString text = value ? value->External : QString();
        if (text == u"CD" || text == u"Tape") {
            text = QStringLiteral("Recorded");
        }
        QComboBox *c = combo(QString::fromLatin1(name));
        c->setCurrentIndex(c->findText(text, Qt::MatchExactly));
    };
    // The word readers were fetched with every tab, these fields with them.
    const TExamComponents &components = m_exam.components();
    select("cbR1", components.ZovGetsRW, "110.03");
    select("cbPR1", components.ZovGetsRW, "110.05");
    select("cbRitc", components.ZovGetsRW, "120.16");
    select("cbTymTypR", components.ZovGetsRW, "1.11");
    select("cbLitc", components.ZovGetsLW, "121.16");
    select("cbTymTypL", components.ZovGetsLW, "1.12");
}

TOutcomeTarget TExamFormView::outcomeTarget()
{
    return {*this, m_exam.components(), m_exam.values(), m_recomputeAverages,
            [this](const QString &name) { return box(name); }};
}

void TExamFormView::applyOutcome(const Outcome &outcome)
{
    ApplyOutcome(outcomeTarget(), QString(), QString(), outcome);
}

void TExamFormView::ApplyNoTestRules()
{
    TViewBoxTexts texts(*this);
    // Without the leading :: the name would find this member, which takes no argument, instead of
    // the rule.
    applyOutcome(::ApplyNoTestRules(texts));
}

// ---- control states ------------------------------------------------------------------------

void TExamFormView::setGroupEnabled(const std::function<bool(const TBoxDef &)> &inGroup, bool enabled)
{
    for (const TBoxDef &def : ExamBoxes()) {
        if (inGroup(def)) {
            // Relies on BuildExamForm having made a widget for each entry of the table.
            box(ToQString(def.name))->setEnabled(enabled);
        }
    }
}

void TExamFormView::LockRecord()
{
    m_actions.mRetransmit->setVisible(true);
    m_actions.mRetransmit->setEnabled(true);
    DisableSave();
    setGroupEnabled([](const TBoxDef &def) { return def.group != TBoxGroup::VisitFixed; }, false);
    memo()->setReadOnly(true);
    HintsOff();
    // Has to follow HintsOff, because setHints(false) makes this command visible.
    m_actions.mYesHint->setVisible(false);
    m_actions.mSave->setVisible(false);
    // The label and the check box below read the fetched field .15 and the comments, so the fetch
    // comes first.
    fetchVisit();
    showReTransmitted();
    m_widgets.CkBx1->setChecked(commentsRated());
    // Nothing of a signed exam can be entered, so no box of the visit tab can
    // take the user's focus: its other tabs are open to be read at once.
    m_exam.values().window.VisitTabVisited = true;
}

void TExamFormView::showReTransmitted()
{
    const TZovFieldObj *again = m_exam.components().ZovGets1->GetField(QStringLiteral(".15"));
    // An exam without the field clears the label, so the text of the exam before does not linger.
    m_widgets.ReTransLabel->setText(
        again && !again->External.isEmpty() ? QStringLiteral("ReTransmitted ") + again->External : QString());
}

void TExamFormView::UnlockRecord()
{
    DisableSave();
    m_actions.mSave->setVisible(true);
    // Only the third type of visit, index 2, opens the other text.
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
            // Boxes of the remaining groups are left as they are, not disabled.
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
    m_actions.mRetransmit->setEnabled(false);
    m_actions.mRetransmit->setVisible(false);
    // The box shows the comments of the exam now open, not of the one before.
    const bool rated = commentsRated();
    m_widgets.CkBx1->setEnabled(!rated);
    m_widgets.CkBx1->setChecked(rated);
    // Must follow the enabling of the groups above, which would otherwise switch the ear's boxes
    // on again.
    disableSrtEarOnNoTest('R');
    disableSrtEarOnNoTest('L');
    HintsOn();
}

void TExamFormView::disableSrtEarOnNoTest(char ear)
{
    // For 'R' this is "eRSRTi". If it reads "CNT", the Srt boxes tied to it by leader, name or
    // twinOf go off, and those of the left ear are untouched.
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

void TExamFormView::setHints(bool on)
{
    for (const TBoxDef &def : ExamBoxes()) {
        // rfind with position 0 tests for a prefix: of the averages, only those whose names begin
        // with "ePTA" have their hints switched.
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
    m_actions.mNoHint->setVisible(on);
    m_actions.mYesHint->setVisible(!on);
}

void TExamFormView::selectVisitType(int index)
{
    // The index is set under the loading state, so it does not pass for the user's choice.
    TLoadingScope scope(m_loading);
    radio(QStringLiteral("rgTypeVis"))->setItemIndex(index);
}

void TExamFormView::setOtherTextEnabled(bool enabled)
{
    box(QStringLiteral("eZovOther"))->setEnabled(enabled);
}

void TExamFormView::focusActiveTab()
{
    // The current widget is the scroll area around the page; the sheet that takes the focus is the
    // widget inside it.
    if (QScrollArea *scroller = qobject_cast<QScrollArea *>(m_widgets.pages->currentWidget())) {
        scroller->widget()->setFocus(Qt::OtherFocusReason);
    }
}

void TExamFormView::showVisitTab()
{
    // The page change this emits has index 0, for which onCurrentTabChanged does nothing, so the
    // show handlers can call this without a loop. Focus set on the sheet does not count as a visit
    // either.
    m_widgets.pages->setCurrentIndex(0);
    m_widgets.tsVisit->setFocus(Qt::OtherFocusReason);
}

void TExamFormView::SelectExam()
{
    // Runs the function given at construction, so the view need not know the start-up chain.
    m_selectExam();
}

void TExamFormView::setReTransLabel(const QString &text)
{
    m_widgets.ReTransLabel->setText(text);
}
