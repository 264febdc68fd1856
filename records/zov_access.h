// TZovAccess, the base of every record-access component: its broker, the
// errors and help texts of the last reply, and the set-up checks.
#pragma once

#include "broker/rpc_broker.h"
#include "records/reply_readers.h"
#include "records/zov_objects.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

// Set-up faults of the record-access components; they carry their message.
class EZovError : public std::runtime_error
{
public:
    explicit EZovError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message)
    {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

class ENoBrokerLink : public EZovError
{
public:
    using EZovError::EZovError;
};

class EMissingProp : public EZovError
{
public:
    using EZovError::EZovError;
};

class ENullParam : public EZovError
{
public:
    using EZovError::EZovError;
};

// A subscript word as M string text: the word between double-quote characters.
QString mSubscript(const QString &word);
// The non-empty lines, each followed by ";".
QString joinFieldNumbers(const QStringList &fieldNumbers);
// Sets the subscript word only when there is a value: an empty one is not sent.
void sendIfSet(TMult &mult, const char *word, const QString &value);

class TZovAccess : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TRPCBroker *RPCBroker READ RPCBroker WRITE setRPCBroker)

public:
    explicit TZovAccess(QObject *parent = nullptr);
    ~TZovAccess() override;

    // Cleared by itself when the broker is destroyed.
    TRPCBroker *RPCBroker() const { return m_broker; }
    void setRPCBroker(TRPCBroker *broker) { m_broker = broker; }

    const TZovErrorList &ErrorList() const { return m_errors; }
    const TZovHelpList &HelpList() const { return m_help; }
    bool HelpFound() const { return m_helpFound; }

    // ENoBrokerLink without a broker; otherwise prepares the broker for a call.
    bool CheckBroker();
    // EMissingProp naming the last empty property of the component's table.
    bool CheckProps();

    virtual void LoadErrors(const QStringList &results, int &index);
    virtual void AddError(std::unique_ptr<TZovErrorObj> error);
    virtual void LoadHelp(const QStringList &results, int &index);
    virtual void AddHelp(std::unique_ptr<TZovHelpObj> help);
    virtual void ClearHelp();
    // One error window per error, in order.
    virtual void DisplayErrors();
    virtual void ClearErrors();
    // From the broker's Results: help first, then errors.
    virtual void LoadErrorsAndHelp(TRPCBroker &broker);
    virtual std::unique_ptr<TZovHelpObj> MakeHelpObj(const QStringList &results, int &index);

protected:
    // The properties the component's call needs, in checking order: value
    // and the part of the message that names it.
    virtual std::vector<std::pair<QString, QString>> requiredProps() const { return {}; }
    // One call: empties ErrorList, checks the broker, lets build set the call
    // up, calls, hands the Results to read, then loads the errors and help.
    void callBroker(const std::function<void()> &build, const std::function<void(const QStringList &)> &read);
    // Keeps a lister or finder reply's records, appends them to the target
    // (when given) under their display text, and adds its malformed-line errors.
    void takeRecords(zovreply::TListerReply &reply, TZovRecords &records, TZovItemList *target,
                     const std::function<QString(const TZovRecordObj &)> &displayText);
    // Appends the errors and help of a reply that was read apart.
    void takeErrorsAndHelp(zovreply::TErrorsAndHelp &&read);
    // Empties ErrorList only, keeping the help texts.
    void clearErrorList() { m_errors.clear(); }
    // The name used in messages.
    QString componentName() const { return objectName(); }

private:
    QPointer<TRPCBroker> m_broker;
    TZovErrorList m_errors;
    TZovHelpList m_help;
    bool m_helpFound = false;
};
