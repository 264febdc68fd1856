/*
 * Answers dialog calls from queues filled beforehand and records what each call would have shown,
 * so no box waits for a user. Messages, text prompts and modal windows have separate queues, so
 * the order of answers counts only within one kind. The guard puts such a service in place and
 * gives the earlier one back when it goes out of scope.
 */
#include "broker/windows/scripted_dialogs.h"

#include <QDialog>

QStringList TScriptedDialogs::messageTexts() const
{
    QStringList texts;
    for (const auto &m : m_messages) {
        texts << m.text;
    }
    return texts;
}

void TScriptedDialogs::clear()
{
    m_messageAnswers.clear();
    m_textAnswers.clear();
    m_modalScripts.clear();
    m_messages.clear();
    m_prompts.clear();
    m_modalWindows.clear();
}

TMsgButton TScriptedDialogs::showMessage(const TMessage &message, QWidget *)
{
    m_messages.push_back(message);
    if (m_messageAnswers.empty()) {
        return DefaultAnswer(message);
    }
    const TMsgButton answer = m_messageAnswers.front();
    m_messageAnswers.pop_front();
    return answer;
}

bool TScriptedDialogs::askText(const QString &, const QString &prompt, QString &value, QWidget *)
{
    m_prompts << prompt;
    if (m_textAnswers.empty()) {
        return false;
    }
    const TextAnswer answer = m_textAnswers.front();
    m_textAnswers.pop_front();
    // A refused prompt leaves the caller's value untouched, as a cancelled box would.
    if (answer.accepted) {
        value = answer.value;
    }
    return answer.accepted;
}

int TScriptedDialogs::runModal(QDialog &dialog)
{
    m_modalWindows << (dialog.objectName().isEmpty() ? QString::fromLatin1(dialog.metaObject()->className())
                                                     : dialog.objectName());
    if (m_modalScripts.empty()) {
        dialog.setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    // The script leaves the queue before it runs, so one that opens a further window takes the
    // next script and not itself.
    ModalScript script = std::move(m_modalScripts.front());
    m_modalScripts.pop_front();
    const int result = script(dialog);
    // exec never runs here, so the result is set by hand to make dialog.result() agree with the
    // returned value.
    dialog.setResult(result);
    return result;
}

void TScriptedDialogs::showMessageAndExit(const TMessage &message, int exitCode)
{
    m_messages.push_back(message);
    throw TProgramEnded(message.text, exitCode);
}

TScriptedDialogsGuard::TScriptedDialogsGuard()
{
    auto scripted = std::make_unique<TScriptedDialogs>();
    // The raw pointer is taken before ownership moves to the installed service.
    m_dialogs = scripted.get();
    m_previous = installDialogService(std::move(scripted));
}

TScriptedDialogsGuard::~TScriptedDialogsGuard()
{
    installDialogService(std::move(m_previous));
}
