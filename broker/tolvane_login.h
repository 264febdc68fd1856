// Sign-on settings and results (the broker's LogIn) and the signed-on user.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class TTolvaneLogin : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString AccessCode READ AccessCode WRITE setAccessCode)
    Q_PROPERTY(QString VerifyCode READ VerifyCode WRITE setVerifyCode)
    Q_PROPERTY(TLoginMode Mode READ Mode WRITE setMode)
    Q_PROPERTY(QString Division READ Division WRITE setDivision)
    Q_PROPERTY(bool PromptDivision READ PromptDivision WRITE setPromptDivision)

public:
    enum TLoginMode
    {
        lmAVCodes,
        lmAppHandle,
        lmNTToken
    };
    Q_ENUM(TLoginMode)

    explicit TTolvaneLogin(QObject *parent = nullptr);

    QString AccessCode() const { return m_accessCode; }
    void setAccessCode(const QString &value) { m_accessCode = value; }
    QString VerifyCode() const { return m_verifyCode; }
    void setVerifyCode(const QString &value) { m_verifyCode = value; }
    TLoginMode Mode() const { return m_mode; }
    void setMode(TLoginMode value) { m_mode = value; }
    QString Division() const { return m_division; }
    void setDivision(const QString &value) { m_division = value; }
    bool PromptDivision() const { return m_promptDivision; }
    void setPromptDivision(bool value) { m_promptDivision = value; }

    // Sent as the sign-on code in mode lmAppHandle.
    QString AppHandle() const { return m_appHandle; }
    void setAppHandle(const QString &value) { m_appHandle = value; }
    // The "QDZ DIVISION GET" reply of the silent path.
    const QStringList &DivList() const { return m_divList; }
    void setDivList(const QStringList &value) { m_divList = value; }
    bool MultiDivision() const { return m_multiDivision; }
    void setMultiDivision(bool value) { m_multiDivision = value; }
    // Line 1 of a successful "QDZ AV CODE" reply (silent path).
    QString UserNumber() const { return m_userNumber; }
    void setUserNumber(const QString &value) { m_userNumber = value; }
    // Why the last sign-on failed; emptied whenever Connected is set.
    QString ErrorText() const { return m_errorText; }
    void setErrorText(const QString &value) { m_errorText = value; }

    // Called on a failed sign-on, before the connection attempt fails.
    std::function<void(TTolvaneLogin &sender)> OnFailedLogin;

private:
    QString m_accessCode;
    QString m_verifyCode;
    TLoginMode m_mode = lmAVCodes;
    QString m_division;
    bool m_promptDivision = false;
    QString m_appHandle;
    QStringList m_divList;
    bool m_multiDivision = false;
    QString m_userNumber;
    QString m_errorText;
};

using TLoginMode = TTolvaneLogin::TLoginMode;
inline constexpr TLoginMode lmAVCodes = TTolvaneLogin::lmAVCodes;
inline constexpr TLoginMode lmAppHandle = TTolvaneLogin::lmAppHandle;
inline constexpr TLoginMode lmNTToken = TTolvaneLogin::lmNTToken;

// The signed-on user: the first eight lines of "QDZ GET USER INFO"; Info2 is
// the name, Info4 the division.
struct TTolvaneUser
{
    QString Info1;
    QString Info2;
    QString Info3;
    QString Info4;
    QString Info5;
    QString Info6;
    QString Info7;
    QString Info8;

    // Copies lines 1 to 8 in order, stopping at the first missing one.
    void fillFrom(const QStringList &lines);
};
