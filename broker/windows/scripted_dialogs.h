// Test double of the dialog seam: every modal moment is answered by script
// and recorded, so tests can assert on exact texts.
#pragma once

#include "broker/dialog_service.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <stdexcept>
#include <vector>

// Thrown by showMessageAndExit in tests, in place of ending the process.
struct TProgramEnded : std::runtime_error
{
    TProgramEnded(const QString &text, int code)
        : std::runtime_error(text.toStdString()), message(text), exitCode(code)
    {}
    QString message;
    int exitCode;
};

class TScriptedDialogs : public TDialogService
{
public:
    // A modal window handler: inspect or fill the window, return its result
    // (QDialog::Accepted / Rejected). Handlers are used in order.
    using ModalScript = std::function<int(QDialog &)>;

    // Answers for messages, used in order; when none is queued the default
    // button, else the first of Ok, Yes, Close, Cancel that the box offers.
    void answerMessage(TMsgButton button) { m_messageAnswers.push_back(button); }
    void answerText(bool accepted, const QString &value = {}) { m_textAnswers.push_back({accepted, value}); }
    void onModal(ModalScript script) { m_modalScripts.push_back(std::move(script)); }

    const std::vector<TMessage> &messages() const { return m_messages; }
    QStringList messageTexts() const;
    QStringList prompts() const { return m_prompts; }
    QStringList modalWindows() const { return m_modalWindows; } // objectName or class name
    void clear();

    TMsgButton showMessage(const TMessage &message, QWidget *parent = nullptr) override;
    bool askText(const QString &title, const QString &prompt, QString &value,
                 QWidget *parent = nullptr) override;
    // Without a queued script the window is rejected; a window is never shown.
    int runModal(QDialog &dialog) override;
    [[noreturn]] void showMessageAndExit(const TMessage &message, int exitCode) override;

private:
    struct TextAnswer
    {
        bool accepted;
        QString value;
    };
    std::deque<TMsgButton> m_messageAnswers;
    std::deque<TextAnswer> m_textAnswers;
    std::deque<ModalScript> m_modalScripts;
    std::vector<TMessage> m_messages;
    QStringList m_prompts;
    QStringList m_modalWindows;
};

// Installs a TScriptedDialogs for the lifetime of the guard and restores the
// previous service afterwards.
class TScriptedDialogsGuard
{
public:
    TScriptedDialogsGuard();
    ~TScriptedDialogsGuard();
    TScriptedDialogs &operator*() { return *m_dialogs; }
    TScriptedDialogs *operator->() { return m_dialogs; }

private:
    TScriptedDialogs *m_dialogs;
    std::unique_ptr<TDialogService> m_previous;
};
