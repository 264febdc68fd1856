/*
 * Answers the rules' questions about boxes from the view.
 */
#include "editor/exam/view_texts.h"

#include "records/zov_data_control.h"

#include <QWidget>

std::string TViewBoxTexts::text(std::string_view control) const
{
    return m_view.boxText(ToQString(control)).toStdString();
}

bool TViewBoxTexts::enabled(std::string_view control) const
{
    TZovDataControl *box = m_view.control(ToQString(control));
    // A control the view does not have counts as enabled.
    return !box || box->widget()->isEnabled();
}
