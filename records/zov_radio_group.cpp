/*
 * Maps radio buttons to internal codes by position: button id, caption and code share one index,
 * so items and codes must be kept in the same order. fillFrom checks the button of the stored
 * code, a click updates Modified, and ExitCheck turns the choice back into code and caption for
 * the filer. The buttons take the focus, so their focus events reach the data control through
 * eventFilter.
 */
#include "records/zov_radio_group.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFocusEvent>
#include <QRadioButton>
#include <QVBoxLayout>

TZovRadioGroup::TZovRadioGroup(QWidget *parent)
    : QGroupBox(parent), m_group(new QButtonGroup(this)), m_layout(new QVBoxLayout(this))
{
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        // Modified compares with the item held at focus entry: entered on 1, a click on 2 sets it
        // and a click back on 1 clears it.
        setModified(ItemIndex() != m_entryIndex);
        emit clicked(id);
    });
}

void TZovRadioGroup::setItems(const QStringList &captions)
{
    // buttons() returns a copy of the list, so removing and deleting inside the loop is sound.
    for (QAbstractButton *old : m_group->buttons()) {
        m_group->removeButton(old);
        delete old;
    }
    m_items = captions;
    for (int i = 0; i < captions.size(); ++i) {
        auto *radio = new QRadioButton(captions.at(i), this);
        radio->installEventFilter(this);
        // The explicit id makes checkedId and the item index the same number, counted from 0.
        m_group->addButton(radio, i);
        m_layout->addWidget(radio);
    }
}

QRadioButton *TZovRadioGroup::button(int index) const
{
    return qobject_cast<QRadioButton *>(m_group->button(index));
}

int TZovRadioGroup::ItemIndex() const
{
    return m_group->checkedId();
}

void TZovRadioGroup::setItemIndex(int index)
{
    if (QRadioButton *radio = button(index)) {
        radio->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its last button by itself.
    m_group->setExclusive(false);
    for (QAbstractButton *b : m_group->buttons()) {
        b->setChecked(false);
    }
    m_group->setExclusive(true);
}

void TZovRadioGroup::fillFrom(const TZovFieldObj &field)
{
    SetIENS(field.IENS());
    // A code that is not in the list gives index -1, which unchecks all buttons.
    setItemIndex(m_codes.indexOf(field.Internal));
    setFilledValues(field.Internal, field.External);
}

bool TZovRadioGroup::ValidateValue()
{
    const int index = ItemIndex();
    // With nothing checked the answer is false without a call to validateText.
    return index >= 0 && validateText(m_codes.value(index));
}

void TZovRadioGroup::ExitCheck()
{
    if (!ZovCtrlOptions().testFlag(coValOnExit) || !Modified() || !ZovFiler()) {
        return;
    }
    const int index = ItemIndex();
    setInternalValue(index < 0 ? QString() : m_codes.value(index));
    setExternalValue(index < 0 ? QString() : m_items.value(index));
    queueOnFiler();
}

bool TZovRadioGroup::focusForCorrection()
{
    if (!isVisible() || !isEnabled() || m_group->buttons().isEmpty()) {
        return false;
    }
    // Falls back to the first button when none is checked; the test above ensures that there is
    // one.
    QRadioButton *target = button(ItemIndex() >= 0 ? ItemIndex() : 0);
    window()->activateWindow();
    target->setFocus(Qt::OtherFocusReason);
    return true;
}

bool TZovRadioGroup::ownsWidget(const QWidget *widget) const
{
    return widget && m_group->buttons().contains(
                         const_cast<QAbstractButton *>(qobject_cast<const QAbstractButton *>(widget)));
}

bool TZovRadioGroup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        handleFocusIn(static_cast<QFocusEvent *>(event)->reason());
    } else if (event->type() == QEvent::FocusOut) {
        // Moving between the group's own buttons is not leaving the group.
        if (!ownsWidget(QApplication::focusWidget())) {
            handleFocusOut(static_cast<QFocusEvent *>(event)->reason());
        }
    }
    return QGroupBox::eventFilter(watched, event);
}
