/*
 * Turns the editor window's events into work on the exam. The constructor builds the widgets,
 * wiring each box as it is made, then adds the menus and the checks panel, and may end by running
 * the start-up chain. Afterwards a combo pick or a box exit is packed into a BoxEntry for the
 * rules, and the result reaches the boxes through m_view. Tabs have separate show and enter
 * handlers, the first run by a page change and the second mainly by focus moves. VisitTabVisited
 * is their shared gate: while it is false, they lead back to the visit tab.
 */
#include "editor/form/exam_form.h"

#include "broker/dialog_service.h"
#include "broker/rpc_broker.h"
#include "broker/windows/err_msg.h"
#include "broker/windows/scripted_dialogs.h"
#include "editor/exam/save.h"
#include "editor/exam/view_texts.h"
#include "editor/form/box_exit.h"
#include "editor/form/checks_panel.h"
#include "editor/rules/immittance_rules.h"
#include "editor/rules/speech_rules.h"
#include "editor/rules/tone_rules.h"
#include "records/zov_combo_box.h"
#include "records/zov_edit.h"
#include "records/zov_memo.h"
#include "records/zov_radio_group.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>

namespace {} // namespace

// TProgramEnded is caught inside the guarded call, so RunGuarded does not get to handle it as a
// failure. It is kept as an exception_ptr and thrown again once the guard has returned.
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

// The order of the members in the class matters: m_widgets and m_actions are constructed, though
// still empty, before m_view is given them, and m_startUp comes last because it takes m_view. The
// lambda reaches m_startUp only when it is called, so naming it early is harmless.
TfAdgrmEdtPrt::TfAdgrmEdtPrt(const QStringList &arguments, bool startUp, QWidget *parent)
    : QMainWindow(parent), m_exam(*this),
      m_view(*this, m_exam, m_widgets, m_actions, [this] { m_startUp.selectExam(); }),
      m_startUp(*this, m_exam, m_view)
{
    setObjectName(QStringLiteral("TfAdgrmEdtPrt"));
    setWindowTitle(QStringLiteral("Audiometric Exam Edit (ZEHL*3.0*12)"));

    WatchLink(session());
    // wireBox runs during this call, while m_widgets is still empty. It must work on the widget it
    // is handed and cannot look up boxes through m_view.
    m_widgets = BuildExamForm(*this, [this](const TBoxDef &def, QWidget *widget) { wireBox(def, widget); });
    pcVisit = m_widgets.pages;
    tsVisit = m_widgets.tsVisit;
    connect(pcVisit, &QTabWidget::currentChanged, this,
            [this](int index) { RunFormHandler([&] { onCurrentTabChanged(index); }); });
    m_view.setBoxText(QStringLiteral("ZoveDFN"), QStringLiteral("Unknown"));
    buildMenus();
    // The panel takes a reference to mExit, so the menus come first; fitDefaultSize then measures
    // both the menu bar and the panel.
    m_checksPanel = new TChecksPanel(*this, m_view, *m_actions.mExit);
    m_view.setChecksPanel(m_checksPanel);
    fitDefaultSize();
    // Installed on the application, the filter sees the events of every window, which is why the
    // handlers below compare window() with this one.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &TfAdgrmEdtPrt::onFocusChanged);
    m_view.DisableSave();
    if (startUp) {
        m_startUp.run(arguments);
    }
}

TfAdgrmEdtPrt::~TfAdgrmEdtPrt()
{
    qApp->removeEventFilter(this);
    components().RPCBroker1->OnKeepAliveFailure = nullptr; // it points at this window
}

// Large enough for every row of the biggest page above the checks panel,
// within the screen the window opens on.
void TfAdgrmEdtPrt::fitDefaultSize()
{
    QSize pages;
    for (QWidget *page : {m_widgets.tsVisit, m_widgets.tsTone, m_widgets.tsSpeech, m_widgets.tsAcoustic}) {
        pages = pages.expandedTo(page->sizeHint());
    }
    const int chrome = pcVisit->tabBar()->sizeHint().height() + menuBar()->sizeHint().height() + 24;
    // With pages of 900 by 700, a tab bar of 30, a menu bar of 22 and a panel of 60, chrome is 76
    // and wanted is 924 by 836. On a screen with 1280 by 800 available, the result is 924 by 752.
    const QSize wanted(std::max(840, pages.width() + 24),
                       std::max(740, pages.height() + chrome + m_checksPanel->sizeHint().height()));
    const QRect room =
        screen() ? screen()->availableGeometry() : QRect(0, 0, wanted.width(), wanted.height());
    // The window manager's frame takes some room too.
    resize(wanted.boundedTo(room.size() - QSize(16, 48)));
}

// ---- pages and boxes ----------------------------------------------------------------

void TfAdgrmEdtPrt::wireBox(const TBoxDef &def, QWidget *widget)
{
    TZovDataControl *control = zovControlOf(widget);
    if (control && !def.field.empty()) {
        m_exam.bindBox(def, *control);
    }
    // A later setEnabled(true) on the box's group does not undo setReadOnly, so a line edit of
    // this kind still refuses typing.
    if (def.readOnly) {
        widget->setEnabled(false);
        if (auto *e = qobject_cast<QLineEdit *>(widget)) {
            e->setReadOnly(true);
        }
    }
    if (auto *c = qobject_cast<QComboBox *>(widget); c && def.widget == TBoxWidget::Combo) {
        // activated is emitted for a user's pick and not for setCurrentIndex, so LoadCombos does
        // not come through here. The lambda keeps a reference to def: the control table's entries
        // must stay in place as long as the window lives.
        connect(c, &QComboBox::activated, this, [this, &def] { onComboActivated(def); });
        return;
    }
    auto *e = qobject_cast<TZovEdit *>(widget);
    if (e && !def.readOnly) {
        // textChanged also follows changes made by program, hence the tests of loading and
        // settingText. Unlike eBoxChange, the branch for eZovOther does not wait for
        // VisitTabVisited.
        connect(e, &QLineEdit::textChanged, this, [this, &def] {
            if (def.name == "eZovOther") {
                if (!m_view.loading() && !m_view.settingText()) {
                    m_view.EnableSave(); // the other text enables Save on every change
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
    // The static_casts in this chain depend on the control table giving each name the matching
    // widget kind; change the two together.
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

bool TfAdgrmEdtPrt::inside(const QWidget *widget, const QWidget *area) const
{
    // A null widget, such as no focus at all, is inside nothing, while an area counts as inside
    // itself.
    return widget && area && (widget == area || area->isAncestorOf(widget));
}

// ---- Save ------------------------------------------------------------------------------

void TfAdgrmEdtPrt::eBoxChange()
{
    if (values().window.VisitTabVisited && !m_view.loading() && !m_view.settingText()) {
        m_view.EnableSave();
    }
}

void TfAdgrmEdtPrt::onComboActivated(const TBoxDef &def)
{
    // Both ears' validators are pointed at the open exam's record before applyOutcome passes the
    // components on.
    components().ZovValidatorR->setIENS(components().ZovGets1->IENS());
    components().ZovValidatorL->setIENS(components().ZovGets1->IENS());
    BoxEntry entry;
    entry.control = def.name;
    entry.field = def.field;
    entry.text = m_view.combo(ToQString(def.name))->currentText().toStdString();
    entry.family = def.family;
    TViewBoxTexts texts(m_view);
    m_view.applyOutcome(ComboChange(entry, texts));
}

void TfAdgrmEdtPrt::onBoxExit(const TBoxDef &def)
{
    TZovEdit *e = m_view.edit(ToQString(def.name));
    BoxEntry entry;
    entry.control = def.name;
    entry.field = def.field;
    entry.text = e->text().toStdString();
    entry.entryText = e->focusEntryText().toStdString();
    entry.family = def.family;
    // The rules get three texts: the present one, the one at focus entry and the stored one.
    // storedText stays empty when the box has no reader or the reader lacks the field.
    if (const TZovFieldObj *stored = e->ZovGets() ? e->ZovGets()->GetField(ToQString(def.field)) : nullptr) {
        entry.storedText = stored->External.toStdString();
    }
    RunBoxExit(m_view.outcomeTarget(), entry);
}

// ---- tabs -------------------------------------------------------------------------------------

void TfAdgrmEdtPrt::onCurrentTabChanged(int index)
{
    switch (index) {
    case 1:
        // This may turn back to the visit tab. currentIndex is then 0 while index is still 1, and
        // the test below skips the enter step.
        tsToneShow();
        // The switch itself puts the focus on the page's first box at once,
        // so that a later click of the user's is no first entry of the page.
        if (index == pcVisit->currentIndex() && values().window.VisitTabVisited &&
            !inside(QApplication::focusWidget(), m_widgets.tsTone)) {
            tsToneEnter();
        }
        break;
    // Pages 2 and 3 need no enter call here: tsSpeechShow sets the focus itself and tsAcousticShow
    // ends with tsAcousticEnter.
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
        return; // the focus cleared, or the window left
    }
    if (now->window() != this) {
        return;
    }
    // After an activation change (a message box closed) the focus comes back
    // from nothing: it is compared with the box that last had it here.
    QWidget *previous = old ? old : m_lastFocus.data();
    // Updated only after previous has been read, but before the return for another window's focus,
    // so the last box is remembered in that case too.
    m_lastFocus = now;
    // Focus coming back from another window (a message box) enters nothing.
    if (previous && previous->window() != this) {
        return;
    }
    // One focus move can run two handlers: coming from outside the page control to a tone box runs
    // pcVisitEnter, then tsToneEnter. A move between two pages runs the page's handler alone.
    if (inside(now, pcVisit) && !inside(previous, pcVisit)) {
        pcVisitEnter();
    }
    if (inside(now, m_widgets.tsTone) && !inside(previous, m_widgets.tsTone)) {
        tsToneEnter();
    } else if (inside(now, m_widgets.tsSpeech) && !inside(previous, m_widgets.tsSpeech)) {
        tsSpeechEnter();
    } else if (inside(now, m_widgets.tsAcoustic) && !inside(previous, m_widgets.tsAcoustic)) {
        tsAcousticEnter();
    }
}

void TfAdgrmEdtPrt::pcVisitEnter()
{
    // Entering the pages without a link ends the program, whereas tsToneShow offers a new sign-on.
    if (!components().RPCBroker1->Connected()) {
        QCoreApplication::quit();
        return;
    }
    if (!values().window.VisitTabVisited) {
        m_view.showVisitTab();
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
        m_view.showVisitTab();
        return;
    }
    m_view.ApplyNoTestRules();
}

void TfAdgrmEdtPrt::tsToneEnter()
{
    if (!values().window.VisitTabVisited) {
        m_view.showVisitTab();
        return;
    }
    if (focusChosenByUser(m_widgets.tsTone)) {
        return;
    }
    QWidget *first = m_view.box(QStringLiteral("eR250i"));
    if (first->isEnabled()) {
        // eventFilter records this reason, so the move is not taken for a click by
        // focusChosenByUser. When eR250i is disabled the focus stays where it is.
        first->setFocus(Qt::OtherFocusReason);
    }
}

// The speech tab's SRT finals are copied into the pure tones ones.
static void copySpeechSrtFinals(TExamView &form)
{
    // For 'R', eRSRTf takes the text of eRSRTf2; an empty speech final empties the tone one as
    // well. setBoxText keeps the copy from counting as the user's change.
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
        m_view.showVisitTab();
    }
    copySpeechSrtFinals(m_view);
    if (focusChosenByUser(m_widgets.tsSpeech)) {
        return;
    }
    QWidget *mcl = m_view.box(QStringLiteral("ZoveMCLR"));
    if (mcl->isEnabled()) {
        mcl->setFocus(Qt::OtherFocusReason);
    }
}

void TfAdgrmEdtPrt::tsSpeechShow()
{
    if (!values().window.VisitTabVisited) {
        m_view.showVisitTab();
        return;
    }
    copySpeechSrtFinals(m_view);
    QWidget *mcl = m_view.box(QStringLiteral("ZoveMCLR"));
    if (mcl->isEnabled()) {
        mcl->setFocus(Qt::OtherFocusReason);
    }
    TViewBoxTexts texts(m_view);
    m_view.applyOutcome(ApplyWordRowNoTestRules(texts));
}

void TfAdgrmEdtPrt::tsAcousticShow()
{
    if (!values().window.VisitTabVisited) {
        m_view.showVisitTab();
        return;
    }
    {
        // The scope closes with this block, so fetched values do not enable Save through
        // eBoxChange, while the rule's outcome below is applied outside loading.
        const TLoadingScope scope = m_view.whileLoading();
        m_exam.fetchAcousticOnce();
    }
    // A no-test pressure switches the ear's immittance boxes off, empty.
    TViewBoxTexts texts(m_view);
    m_view.applyOutcome(ApplyPressureRuleOnShow(texts));
    // Comes after the pressure rule, so that the isEnabled test there sees the state the rule
    // left.
    tsAcousticEnter();
}

void TfAdgrmEdtPrt::tsAcousticEnter()
{
    if (focusChosenByUser(m_widgets.tsAcoustic)) {
        return;
    }
    QWidget *pressure = m_view.box(QStringLiteral("eMEPR"));
    if (pressure->isEnabled() && pressure->isVisible()) {
        pressure->setFocus(Qt::OtherFocusReason);
    }
}

// ---- menus and the other commands --------------------------------------------------------------

void TfAdgrmEdtPrt::FormShow()
{
    if (auto *scroller = qobject_cast<QScrollArea *>(pcVisit->currentWidget())) {
        scroller->ensureVisible(0, 0);
    }
    if (m_view.commentsRated()) {
        // setChecked does not emit clicked, so CkBx1Click is not run by this.
        m_widgets.CkBx1->setChecked(true);
    }
}

void TfAdgrmEdtPrt::closeEvent(QCloseEvent *event)
{
    // The exit sequence asks to save what is queued; a cancel keeps the form.
    if (!::mExitClick(session())) {
        event->ignore();
        return;
    }
    // The link is dropped only once the exit sequence has agreed, since a cancelled close must
    // leave the exam usable.
    components().RPCBroker1->setConnected(false);
    event->accept();
    QCoreApplication::quit();
}

void TfAdgrmEdtPrt::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Show events can come again, for instance after the window was minimized; FormShow belongs to
    // the first one only.
    if (!m_formShown) {
        m_formShown = true;
        FormShow();
    }
}

bool TfAdgrmEdtPrt::focusChosenByUser(const QWidget *page) const
{
    QWidget *focused = QApplication::focusWidget();
    // Qt delivers FocusIn before it emits focusChanged, so m_focusReason already belongs to the
    // move being handled. A click on the bare sheet chooses no box, hence the last test.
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
        // Focus set by program or returning with the window's activation has another reason and
        // does not count as a visit.
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
            reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
            tsVisitExit();
        }
    } else if (event->type() == QEvent::KeyPress && widget == QApplication::focusWidget()) {
        // Typing counts; a shortcut such as Alt+T for another tab does not.
        const auto *key = static_cast<QKeyEvent *>(event);
        // A typed "5" has text and counts; an arrow key has none and does not.
        if (!key->text().isEmpty() && !(key->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
            tsVisitExit();
        }
    }
}

bool TfAdgrmEdtPrt::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (auto *widget = qobject_cast<QWidget *>(watched); widget && widget->window() == this) {
            // Recorded before anything else in the filter, because the enter handlers rely on it.
            m_focusReason = static_cast<QFocusEvent *>(event)->reason();
        }
    }
    if (values().window.ExamOpened &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::KeyPress)) {
        noteVisitTabUse(watched, event);
    }
    if (event->type() == QEvent::KeyPress) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // A key the focused widget does not accept is offered to its parents, each time through
        // this filter. Acting on the focused widget alone handles the key once.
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
    // Plain Left and Right leave the box instead of moving its caret. With Shift, Ctrl or Alt the
    // key goes on to the widget.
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
    // The focus chain is a ring, so coming back to start means no other box qualifies and the
    // focus stays. Parts of the same control and the sheets themselves, which accept focus by
    // click, are passed over.
    for (QWidget *w = start->previousInFocusChain(); w && w != start; w = w->previousInFocusChain()) {
        const bool sameControl = zovControlOf(w) && zovControlOf(w) == zovControlOf(start);
        const bool sheet =
            w == tsVisit || w == m_widgets.tsTone || w == m_widgets.tsSpeech || w == m_widgets.tsAcoustic;
        if (w->window() == this && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus &&
            !sameControl && !sheet) {
            w->setFocus(Qt::BacktabFocusReason);
            return;
        }
    }
}
