/*
 * Shows the names of controls with data problems and moves the focus to the control whose line is
 * double-clicked. Two parallel lists carry this: row i of the list box belongs to entry i of
 * m_controls, which does not own the controls. A control about to go away must be reported through
 * forgetControl, or its line would lead to a dangling pointer.
 */
#include "records/frm_data_problem_list.h"

#include "records/records_messages.h"
#include "records/zov_data_control.h"

#include <QListWidget>
#include <QPushButton>

namespace {

QFont formFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

} // namespace

TfrmDataProblemList::TfrmDataProblemList(QWidget *parent)
    : QDialog(parent), m_list(new QListWidget(this)), m_help(new QPushButton(tr("&Help"), this))
{
    setObjectName(QStringLiteral("frmDataProblemList"));
    setWindowTitle(QStringLiteral("Data Problem List"));
    setFont(formFont());
    setModal(false);
    setFixedSize(293, 166);
    m_list->setObjectName(QStringLiteral("ProblemListBox"));
    m_list->setGeometry(10, 10, 273, 97);
    m_help->setObjectName(QStringLiteral("BitBtn1"));
    m_help->setGeometry(108, 120, 75, 25);
    connect(m_help, &QPushButton::clicked, this, &TfrmDataProblemList::BitBtn1Click);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &TfrmDataProblemList::ProblemListBoxDblClick);
}

// Replaces both lists together and fills them in the same order. The list box is not sorted, so
// row numbers keep matching.
void TfrmDataProblemList::setProblems(const QList<QPair<QString, TZovDataControl *>> &problems)
{
    m_list->clear();
    m_controls.clear();
    for (const auto &[name, control] : problems) {
        m_list->addItem(name);
        m_controls.append(control);
    }
}

void TfrmDataProblemList::forgetControl(TZovDataControl *control)
{
    // The entry is set to null and not removed, because removal would shift the rows after it:
    // with three lines, forgetting the second leaves row 2 on the third control. The loop runs on
    // after a match because a control may fill several lines.
    for (auto &c : m_controls) {
        if (c == control) {
            c = nullptr;
        }
    }
}

TZovDataControl *TfrmDataProblemList::controlAt(int row) const
{
    // value() gives null for a row outside the list, including -1.
    return m_controls.value(row, nullptr);
}

void TfrmDataProblemList::ShowCannotFocus(const QString &name)
{
    showRecordsMessage(QStringLiteral("Cannot set focus to ") +
                           (name.isEmpty() ? QStringLiteral("this field") : name),
                       TMsgKind::Information, TMsgButton::Ok);
}

void TfrmDataProblemList::BitBtn1Click()
{
    showRecordsMessage(QStringLiteral("Double click on item in box to correct data problem"),
                       TMsgKind::Information, TMsgButton::Ok);
}

void TfrmDataProblemList::ProblemListBoxDblClick(QListWidgetItem *item)
{
    TZovDataControl *control = controlAt(m_list->row(item));
    if (!control) {
        return;
    }
    // Read before the focus moves, so the message does not need the control afterwards.
    const QString name = control->ZovDisplayName();
    if (!control->focusForCorrection()) {
        ShowCannotFocus(name);
    }
}
