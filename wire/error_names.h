// The numeric error vocabulary of the broker and its names.
#pragma once

#include <string>

namespace wire {

enum BrokerCode : int
{
    kWsaEintr = 10004,
    kInsufficientHeap = 20001,
    kServerError = 20002,
    kSignOnNotCompleted = 20004,
    kConnectionListFailed = 20005,
    kRpcVersionEmpty = 20006,
    kRpcNotRegistered = 20201,
};

// The socket mnemonic for socket codes, the broker's text for its own codes,
// else the decimal number.
std::string ErrorName(int code);

} // namespace wire
