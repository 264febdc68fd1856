// TRPCBroker, the component through which the programs talk to the server,
// with its parameter objects TParams, TParamRecord and TMult.
#pragma once

#include "broker/broker_error.h"
#include "broker/tolvane_login.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class TParams;
class TParamRecord;
class TRPCBroker;

enum class TParamType : quint8
{
    Literal = 0,
    Reference = 1,
    List = 2,
    Unset = 3
};

// Raised when a TMult subscript is read that was never assigned.
class EMultUndefined : public std::out_of_range
{
public:
    explicit EMultUndefined(const QString &message)
        : std::out_of_range(message.toStdString()), m_message(message)
    {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Subscripted values of a List parameter. Entries keep the order in which
// their subscripts were first assigned; subscripts match regardless of case.
class TMult
{
public:
    // Assignable view of one subscript: mult["A"] = "x"; QString v = mult["A"];
    class Ref
    {
    public:
        Ref &operator=(const QString &value)
        {
            m_mult.setValue(m_subscript, value);
            return *this;
        }
        operator QString() const { return m_mult.value(m_subscript); }

    private:
        friend class TMult;
        Ref(TMult &mult, const QString &subscript) : m_mult(mult), m_subscript(subscript) {}
        TMult &m_mult;
        QString m_subscript;
    };

    TMult() = default;
    explicit TMult(TParamRecord *owner);
    // Copies the entries and the name, not the owner.
    TMult(const TMult &other);
    // Same as Assign: the entries are replaced, name and owner stay.
    TMult &operator=(const TMult &other);

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    TParamRecord *owner() const { return m_owner; }

    Ref operator[](const QString &subscript) { return Ref(*this, subscript); }
    QString operator[](const QString &subscript) const { return value(subscript); }
    // Throws EMultUndefined for a subscript not in the list.
    QString value(const QString &subscript) const;
    // Replaces the value of an existing subscript, else appends an entry.
    void setValue(const QString &subscript, const QString &value);

    int Count() const { return static_cast<int>(m_entries.size()); }
    QString First() const;
    QString Last() const;
    QString Order(const QString &subscript, int direction) const;
    int Position(const QString &subscript) const;
    void Clear();
    void Assign(const TMult &source);
    // Subscripts "0", "1", "2" ... get the lines in order.
    void Assign(const QStringList &source);

    // Entries by index, in list order.
    const QString &subscriptAt(int index) const { return m_entries.at(index).subscript; }
    const QString &valueAt(int index) const { return m_entries.at(index).value; }
    void setValueAt(int index, const QString &value) { m_entries.at(index).value = value; }

    // The text of the undefined-subscript error, with the broker and index
    // in front when this Mult belongs to a broker's Param.
    QString undefinedMessage(const QString &subscript) const;

private:
    struct Entry
    {
        QString subscript;
        QString value;
    };
    std::vector<Entry> m_entries;
    QHash<QString, int> m_index; // case-folded subscript -> entry
    QString m_name;
    TParamRecord *m_owner = nullptr;
};

class TParamRecord
{
public:
    explicit TParamRecord(TParams *owner = nullptr);
    TParamRecord(const TParamRecord &) = delete;
    TParamRecord &operator=(const TParamRecord &) = delete;

    TParams *owner() const { return m_owner; }

    TMult Mult{this};
    QString Value;
    TParamType Kind = TParamType::Unset;

private:
    TParams *m_owner;
};

class TParams
{
public:
    static constexpr int kMaxCount = 65535;

    explicit TParams(TRPCBroker *owner = nullptr) : m_owner(owner) {}
    // Copies the items, not the owner.
    TParams(const TParams &other);
    // Same as Assign.
    TParams &operator=(const TParams &other);

    // Extends the list up to index with Unset items first.
    TParamRecord &operator[](int index);
    int Count() const { return static_cast<int>(m_items.size()); }
    void Clear() { m_items.clear(); }
    void Assign(const TParams &source);

    int indexOf(const TParamRecord *record) const;
    TRPCBroker *owner() const { return m_owner; }

private:
    std::vector<std::unique_ptr<TParamRecord>> m_items;
    TRPCBroker *m_owner;
};

class TRPCBroker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ClearParameters READ ClearParameters WRITE setClearParameters)
    Q_PROPERTY(bool ClearResults READ ClearResults WRITE setClearResults)
    Q_PROPERTY(bool Connected READ Connected WRITE setConnected)
    Q_PROPERTY(bool DebugMode READ DebugMode WRITE setDebugMode)
    Q_PROPERTY(int ListenerPort READ ListenerPort WRITE setListenerPort)
    Q_PROPERTY(QStringList Results READ Results WRITE setResults)
    Q_PROPERTY(QString RemoteProcedure READ RemoteProcedure WRITE setRemoteProcedure)
    Q_PROPERTY(QString RpcVersion READ RpcVersion WRITE setRpcVersion)
    Q_PROPERTY(QString Server READ Server WRITE setServer)
    Q_PROPERTY(bool KernelLogIn READ KernelLogIn WRITE setKernelLogIn)
    Q_PROPERTY(TShowErrorMsgs ShowErrorMsgs READ ShowErrorMsgs WRITE setShowErrorMsgs)
    Q_PROPERTY(TTolvaneLogin *LogIn READ LogIn CONSTANT)
    Q_PROPERTY(QString BrokerVersion READ BrokerVersion CONSTANT)

public:
    enum TShowErrorMsgs
    {
        semRaise,
        semQuiet
    };
    Q_ENUM(TShowErrorMsgs)

    static constexpr int kMinCallTimeLimit = 30;
    static constexpr int kDefaultKeepAliveMs = 81000;
    static constexpr int kMaxRemoteProcedureLength = 100;
    static constexpr int kMaxShortStringLength = 255;

    // Start values come from the machine key "Software\Tolvane\Broker".
    explicit TRPCBroker(QObject *parent = nullptr);
    ~TRPCBroker() override;

    bool ClearParameters() const { return m_clearParameters; }
    virtual void setClearParameters(bool value);
    bool ClearResults() const { return m_clearResults; }
    virtual void setClearResults(bool value);
    bool Connected() const { return m_connected; }
    virtual void setConnected(bool value);
    bool DebugMode() const { return m_debugMode; }
    void setDebugMode(bool value) { m_debugMode = value; }
    int ListenerPort() const { return m_listenerPort; }
    void setListenerPort(int value) { m_listenerPort = value; }
    const QStringList &Results() const { return m_results; }
    virtual void setResults(const QStringList &value) { m_results = value; }
    QString RemoteProcedure() const { return m_remoteProcedure; }
    void setRemoteProcedure(const QString &value);
    QString RpcVersion() const { return m_rpcVersion; }
    void setRpcVersion(const QString &value);
    QString Server() const { return m_server; }
    // A different text while connected disconnects first.
    virtual void setServer(const QString &value);
    bool KernelLogIn() const { return m_kernelLogIn; }
    virtual void setKernelLogIn(bool value) { m_kernelLogIn = value; }
    TShowErrorMsgs ShowErrorMsgs() const { return m_showErrorMsgs; }
    void setShowErrorMsgs(TShowErrorMsgs value) { m_showErrorMsgs = value; }
    TTolvaneLogin *LogIn() const { return m_logIn; }
    QString BrokerVersion() const { return QStringLiteral("YLQ*1.1*31"); }

    int Tag() const { return m_tag; }
    void setTag(int value) { m_tag = value; }

    TParams &Param() { return m_param; }
    TTolvaneUser &User() { return m_user; }
    virtual void setUser(const TTolvaneUser &value) { m_user = value; }

    int CallTimeLimit() const { return m_callTimeLimit; }
    // A different value stores the larger of it and 30.
    virtual void setCallTimeLimit(int value);

    QString LastErrorText() const { return m_lastErrorText; }
    void setLastErrorText(const QString &value) { m_lastErrorText = value; }

    // The link socket (0 = none). Handing a broker another broker's socket
    // makes it share that link: it connects without signing on.
    int SocketHandle() const { return m_socketHandle; }
    void setSocketHandle(int value) { m_socketHandle = value; }

    // Set while the connection is being opened: calls made meanwhile (the
    // sign-on's) run on the new link without re-entering the opening.
    bool isConnecting() const { return m_connecting; }

    QTimer &keepAliveTimer() { return m_keepAliveTimer; }
    // From the "YLQ GET BROKER INFO" base N: N > 14 gives N * 450 ms.
    void setKeepAliveBase(int seconds);

    // Called instead of raising when a connect or a call fails.
    std::function<void(TRPCBroker &sender)> OnCallFailure;
    // Called instead of raising when the keep-alive call fails.
    std::function<void(TRPCBroker &sender, const QString &message)> OnKeepAliveFailure;

    // Reports a failure the way a failed call does: LastErrorText (with LF
    // and the LogIn error text when there is one), then OnCallFailure, else
    // raised with semRaise, else silent.
    void reportFailure(const EBrokerError &error);

    virtual void KeepAlive();
    // Results holds the reply lines (added to the old ones when ClearResults is False).
    virtual void Call();
    // The target's lines are replaced by the reply lines.
    virtual void CallToList(QStringList &target);
    virtual QByteArray CallRaw();
    // The whole reply, up to its first zero byte.
    virtual QString CallToText();
    // Sets the application context through a temporary broker on the same
    // link; RemoteProcedure, Param and Results of this broker stay as they are.
    virtual bool CreateContext(const QString &option);

private:
    void openConnection();
    void closeConnection();
    void registerConnection();
    // True when another broker remains registered for the same link.
    bool unregisterConnection();
    QString connectionKey() const;
    QString withLogInError(const QString &message) const;

    bool m_clearParameters = true;
    bool m_clearResults = true;
    bool m_connected = false;
    bool m_debugMode = false;
    int m_listenerPort = 9200;
    QStringList m_results;
    QString m_remoteProcedure;
    QString m_rpcVersion = QStringLiteral("0");
    QString m_server;
    bool m_kernelLogIn = true;
    TShowErrorMsgs m_showErrorMsgs = semRaise;
    TTolvaneLogin *m_logIn; // child object
    int m_tag = 0;
    TParams m_param{this};
    TTolvaneUser m_user;
    int m_callTimeLimit = kMinCallTimeLimit;
    QString m_lastErrorText;
    int m_socketHandle = 0;
    bool m_connecting = false;
    QTimer m_keepAliveTimer;
};

using TShowErrorMsgs = TRPCBroker::TShowErrorMsgs;
inline constexpr TShowErrorMsgs semRaise = TRPCBroker::semRaise;
inline constexpr TShowErrorMsgs semQuiet = TRPCBroker::semQuiet;
