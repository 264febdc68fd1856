/*
 * Sends the sequences' messages through dialogs(), ignoring which button closed them.
 */
#include "editor/exam/exam_session.h"

void ShowExamMessage(const TExamSession &exam, const QString &text, TMsgKind kind)
{
    dialogs().showMessage({QString(), text, kind, TMsgButton::Ok}, exam.view.window());
}
