// Where the rules' standard strings meet the view's QStrings: the one
// conversion of a rule or table text, and the box texts a rule reads
// through the view.
#pragma once

#include "editor/exam/exam_context.h"
#include "editor/rules/outcome.h"

#include <QString>

#include <string_view>

// A UTF-8 text of the rules or the control table as the widgets show it.
inline QString ToQString(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// The box texts a rule reads, taken from the view.
class TViewBoxTexts : public BoxTexts
{
public:
    explicit TViewBoxTexts(TExamView &view) : m_view(view) {}
    std::string text(std::string_view control) const override;
    bool enabled(std::string_view control) const override;

private:
    TExamView &m_view;
};
