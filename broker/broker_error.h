// The one exception type of the broker: link failures, server errors and
// sign-on that did not complete.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

class EBrokerError : public std::exception
{
public:
    EBrokerError(const QString &message, const QString &action, int code, const QString &errorName);

    // "Error encountered." CR LF "Function was: " action CR LF "Error was: " name.
    static EBrokerError fromCode(const QString &action, int code);
    // The same message with a reason of the broker's own in place of the
    // error name; ErrorName holds the reason.
    static EBrokerError withReason(const QString &action, int code, const QString &reason);

    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

    QString Action;
    int Code = 0;
    QString ErrorName;

private:
    QString m_message;
    QByteArray m_what;
};
