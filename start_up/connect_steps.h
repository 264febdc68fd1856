// The first start-up steps both programs take: connect (which signs the user
// on), read the user's information, open the program's option. Each program
// passes the texts it shows and what follows each failure; the steps and the
// order of their calls are the same for both.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class TRPCBroker;

// What follows a failure once its message is shown.
enum class TAfterFailure
{
    EndProgram,  // the program ends after the message
    StopStartUp, // the step gives up; the program carries on without it
    NextCheck,   // the step goes on to its next check; where there is none, it gives up
};

struct TStartUpFailure
{
    QString message;
    TAfterFailure then = TAfterFailure::EndProgram;
};

struct TConnectFailures
{
    // No server or no port, after the server list when one was missing.
    TStartUpFailure noServer;
    // The port is not a number; "%1" stands for its text. There is no port
    // to connect to, so NextCheck gives up too.
    TStartUpFailure badPort;
    // Signing on raised a broker error; NextCheck disconnects the broker
    // and goes on to the connected check.
    TStartUpFailure connectRaised;
    // The broker is not connected after signing on.
    TStartUpFailure notConnected;
};

// The server and port the broker was connected to.
struct TServerAddress
{
    QString server;
    QString port;
};

// Takes the command line's server and port, asks the server list when either
// is missing, and connects the broker. Empty when a failure that does not
// end the program stopped the step.
std::optional<TServerAddress> ConnectToServer(TRPCBroker &broker, const QString &server, const QString &port,
                                              const TConnectFailures &failures);

// The user-information call's reply, line by line; missing lines and pieces
// read as empty.
struct TUserInformation
{
    QStringList lines;

    QString userNumber() const;    // piece 1 of line 0
    QString name() const;          // piece 1 of line 1
    QString division() const;      // piece 1 of line 3: the user's division entry
    QString stationNumber() const; // piece 3 of line 3: its station number
    // Piece 1 of line 5; its meaning is the server's.
    QString valueForTransmission() const;
};

// Calls the user-information procedure; a broker error ends the program
// with `callFailed`.
TUserInformation ReadUserInformation(TRPCBroker &broker, const QString &callFailed);

struct TOptionFailures
{
    // The user may not run the option: the program ends with this text.
    QString refused;
    // The check raised a broker error: the program ends with this text; with
    // none, the error passes on to the caller.
    std::optional<QString> raised;
};

// Opens the context of the program's option for the signed-on user.
void OpenOption(TRPCBroker &broker, const QString &option, const TOptionFailures &failures);
