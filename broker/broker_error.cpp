/*
 * Builds the broker's exception. A bare code is first turned into its error name, then takes the
 * same path as a custom reason, so the message layout exists once; a UTF-8 copy is stored because
 * what() must return a lasting pointer.
 */
#include "broker/broker_error.h"

#include "wire/error_names.h"

EBrokerError::EBrokerError(const QString &message, const QString &action, int code, const QString &errorName)
    : Action(action), Code(code), ErrorName(errorName), m_message(message), m_what(message.toUtf8())
{}

EBrokerError EBrokerError::fromCode(const QString &action, int code)
{
    return withReason(action, code, QString::fromStdString(wire::ErrorName(code)));
}

EBrokerError EBrokerError::withReason(const QString &action, int code, const QString &reason)
{
    const QString message = QStringLiteral("Error encountered.\r\nFunction was: ") + action +
                            QStringLiteral("\r\nError was: ") + reason;
    return EBrokerError(message, action, code, reason);
}
