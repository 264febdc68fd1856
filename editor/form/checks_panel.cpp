#include "editor/form/checks_panel.h"

#include "editor/exam/open_findings.h"
#include "editor/exam/view_texts.h"
#include "editor/form/exam_form_view.h"
#include "records/zov_edit.h"
#include "records/zov_radio_group.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QShortcut>
#include <QTabWidget>

#include <algorithm>

namespace {

// The name becomes the kFindingProperty value of a marked box. The switch has no default, so a
// compiler can warn about a kind that is not handled.
const char *kindName(FindingKind kind)
{
    switch (kind) {
    case FindingKind::MaskingNeeded:
        return "masking";
    case FindingKind::Implausible:
        return "implausible";
    case FindingKind::Consistency:
        break;
    }
    return "consistency";
}

// A frame that stands out from the form's own: orange where masking is
// needed, red where results disagree.
QString frameStyle(const QWidget &box, FindingKind kind)
{
    // Both stand out at 3:1 at least from the sheet behind the box.
    const char *colour = kind == FindingKind::MaskingNeeded ? "rgb(200, 95, 0)" : "rgb(200, 0, 0)";
    return QStringLiteral("%1 { border: 2px solid %2; }")
        .arg(QLatin1String(box.metaObject()->className()), QLatin1String(colour));
}

constexpr int kControlRole = Qt::UserRole;

// "Suggested: R tympanogram type C (peak pressure -150 daPa, below -100 daPa)"
std::vector<Finding> suggestedTypes(const BoxTexts &texts, const AdmittanceRange &normalAdmittance)
{
    std::vector<Finding> suggestions;
    for (char ear : {'R', 'L'}) {
        if (const auto suggested = SuggestTympanogram(texts, ear, normalAdmittance)) {
            suggestions.push_back({ear == 'R' ? "cbTymTypR" : "cbTymTypL", FindingKind::Consistency,
                                   "Suggested: " + std::string(1, ear) + " tympanogram type " +
                                       suggested->type + " (" + suggested->values + ")"});
        }
    }
    return suggestions;
}

} // namespace

TChecksPanel::TChecksPanel(QMainWindow &window, TExamFormView &view, QAction &exit)
    : QDockWidget(QStringLiteral("Checks"), &window), m_view(view), m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("ChecksPanel"));
    setFeatures(QDockWidget::DockWidgetClosable);
    m_list->setObjectName(QStringLiteral("lbFindings"));
    m_list->setAccessibleName(QStringLiteral("Findings"));
    m_list->setWordWrap(true);
    m_list->setMinimumHeight(48);
    setWidget(m_list);
    window.addDockWidget(Qt::BottomDockWidgetArea, this);
    // A few rows of findings; the pages keep the rest of the window.
    window.resizeDocks({this}, {110}, Qt::Vertical);
    // A double-click or Enter on a finding: the keyboard reaches its box too.
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { focusBox(item); });
    // F6 goes to the findings from anywhere in the form, as to a window's next pane.
    auto *toFindings = new QShortcut(QKeySequence(Qt::Key_F6), &window);
    connect(toFindings, &QShortcut::activated, this, [this] {
        show();
        m_list->setFocus(Qt::ShortcutFocusReason);
        if (!m_list->currentItem() && m_list->count() > 0) {
            m_list->setCurrentRow(0);
        }
    });
    watchBoxes();
    addMenuCommand(exit);
    addSuggestions();
}

void TChecksPanel::watchBoxes()
{
    // Connected after the form's own handlers: the findings read the texts
    // the entry rules left.
    for (const TBoxDef &def : ExamBoxes()) {
        QWidget *widget = m_view.box(ToQString(def.name));
        if (auto *edit = qobject_cast<TZovEdit *>(widget)) {
            connect(edit, &TZovEdit::exited, this, &TChecksPanel::refresh);
        } else if (auto *combo = qobject_cast<QComboBox *>(widget);
                   combo && def.widget == TBoxWidget::Combo) {
            connect(combo, &QComboBox::activated, this, &TChecksPanel::refresh);
        } else if (auto *radio = qobject_cast<TZovRadioGroup *>(widget)) {
            connect(radio, &TZovRadioGroup::clicked, this, &TChecksPanel::refresh);
        }
    }
}

void TChecksPanel::addMenuCommand(QAction &exit)
{
    QAction *toggle = toggleViewAction();
    toggle->setObjectName(QStringLiteral("mChecks"));
    toggle->setText(QStringLiteral("<&C>hecks Panel"));
    for (QObject *owner : exit.associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(owner)) {
            menu->insertAction(&exit, toggle);
        }
    }
}

void TChecksPanel::addSuggestions()
{
    for (char ear : {'R', 'L'}) {
        QWidget *box = m_view.box(ear == 'R' ? QStringLiteral("cbRitc") : QStringLiteral("cbLitc"));
        auto *grid = box ? qobject_cast<QGridLayout *>(box->parentWidget()->layout()) : nullptr;
        if (!grid) {
            continue;
        }
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(box), &row, &column, &rows, &columns);
        auto *label = new QLabel(box->parentWidget());
        label->setWordWrap(true); // never wider than the columns beside the box
        label->setObjectName(ear == 'R' ? QStringLiteral("lbRitcSuggestion")
                                        : QStringLiteral("lbLitcSuggestion"));
        grid->addWidget(label, row, column + columns, 1, 4);
        m_suggestions[ear == 'L' ? 1 : 0] = label;
    }
}

void TChecksPanel::refresh()
{
    const TCheckSettings settings = ReadCheckSettings();
    std::vector<Finding> findings = ExamFindings(m_view, settings);
    std::vector<Finding> suggestions = suggestedTypes(TViewBoxTexts(m_view), settings.normalAdmittance);
    showSuggestions();
    // Unchanged findings leave the list alone: a box left by a click on the
    // list must not replace the row under the mouse.
    if (findings == m_findings && suggestions == m_typeSuggestions && m_list->count() > 0) {
        return;
    }
    m_findings = std::move(findings);
    m_typeSuggestions = std::move(suggestions);
    showList();
    markBoxes();
}

void TChecksPanel::showList()
{
    m_list->clear();
    for (const Finding &finding : m_findings) {
        auto *item = new QListWidgetItem(ToQString(finding.text), m_list);
        item->setData(kControlRole, ToQString(finding.control));
    }
    if (m_findings.empty()) {
        auto *item = new QListWidgetItem(QStringLiteral("No findings."), m_list);
        item->setFlags(Qt::NoItemFlags);
        // Not a finding to choose, yet as readable as one (7:1 on white).
        item->setForeground(QColor(89, 89, 89));
    }
    for (const Finding &suggestion : m_typeSuggestions) {
        auto *item = new QListWidgetItem(ToQString(suggestion.text), m_list);
        item->setData(kControlRole, ToQString(suggestion.control));
    }
}

void TChecksPanel::markBoxes()
{
    for (const std::string &name : m_marked) {
        if (QWidget *box = m_view.box(ToQString(name))) {
            box->setStyleSheet(QString());
            box->setProperty(kFindingProperty, QVariant());
        }
    }
    m_marked.clear();
    for (const Finding &finding : m_findings) {
        QWidget *box = m_view.box(ToQString(finding.control));
        if (!box || std::find(m_marked.begin(), m_marked.end(), finding.control) != m_marked.end()) {
            continue; // the first finding of a box decides its frame
        }
        box->setStyleSheet(frameStyle(*box, finding.kind));
        box->setProperty(kFindingProperty, QString::fromLatin1(kindName(finding.kind)));
        m_marked.push_back(finding.control);
    }
}

void TChecksPanel::showSuggestions()
{
    const TViewBoxTexts texts(m_view);
    for (char ear : {'R', 'L'}) {
        QLabel *label = suggestion(ear);
        if (!label) {
            continue;
        }
        const std::optional<SrtComparison> comparison = CompareSrt(texts, ear);
        label->setText(comparison ? QStringLiteral("Suggested: %1 (SRT %2 dB, three-frequency average %3 dB)")
                                        .arg(ToQString(comparison->agreement))
                                        .arg(comparison->srt)
                                        .arg(comparison->average)
                                  : QString());
    }
}

void TChecksPanel::focusBox(const QListWidgetItem *item)
{
    QWidget *box = item ? m_view.box(item->data(kControlRole).toString()) : nullptr;
    if (!box) {
        return;
    }
    for (int index = 0; index < m_view.pages()->count(); ++index) {
        if (m_view.pages()->widget(index)->isAncestorOf(box)) {
            m_view.pages()->setCurrentIndex(index);
        }
    }
    box->setFocus(Qt::OtherFocusReason);
    // Entering a sheet from outside runs its enter handler, which may move
    // the focus to the sheet's first box: the box is focused once more.
    if (QApplication::focusWidget() != box) {
        box->setFocus(Qt::OtherFocusReason);
    }
}
