// The server's side of the broker protocol, played by script on loopback:
// answers the connect request, connects back to the announced port and
// answers each call with the reply its RPC's script gives.
#pragma once

#include "platform/platform.h"
#include "wire/request_parser.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TScriptedPeer
{
public:
    struct Reply
    {
        std::string bytes;        // sent as they stand
        int delayMs = 0;          // wait before sending
        bool closeAfter = false;  // close the link once sent
        bool stopReading = false; // once sent, read nothing more until the client ends the link
    };
    using Handler = std::function<Reply(const wire::CallRequest &)>;

    // Listens on 127.0.0.1 with a port of the system's choice.
    TScriptedPeer();
    ~TScriptedPeer();
    TScriptedPeer(const TScriptedPeer &) = delete;
    TScriptedPeer &operator=(const TScriptedPeer &) = delete;

    int port() const { return m_port; }

    // Reply data lines, or an error in segment 1, or a CAN server error.
    static Reply lines(const std::vector<std::string> &lines);
    static Reply segmentError(const std::string &text);
    static Reply serverError(const std::string &text);

    // Scripts per RPC: queued handlers are used once each in order, the last
    // one stays. Replaces the default for that RPC.
    void on(const std::string &remoteProcedure, Handler handler);
    void onLines(const std::string &remoteProcedure, const std::vector<std::string> &replyLines);
    void clearScript(const std::string &remoteProcedure);

    // What the connect request gets ("accept" unless told otherwise).
    void setConnectAnswer(const std::string &answer);
    // Before calling back, connect to the client's port from 127.0.0.2 first.
    void setRogueCallbackFirst(bool rogue) { m_rogueFirst = rogue; }
    // Call back from this local address instead of 127.0.0.1.
    void setCallbackFrom(const std::string &address);
    // Codes the default "QDZ AV CODE" script accepts.
    void setCodes(const std::string &access, const std::string &verify);

    std::vector<wire::CallRequest> calls() const;
    std::vector<std::string> callNames() const;
    int countOf(const std::string &remoteProcedure) const;
    wire::ConnectRequest lastConnect() const;
    int connectRequests() const { return m_connects; }
    int disconnects() const { return m_disconnects; }
    bool rogueRefused() const { return m_rogueRefused; }
    // Replies sent to calls, all links together.
    int repliesSent() const { return m_repliesSent; }
    // Links the client ended while the peer had stopped reading.
    int linksEndedUnread() const { return m_endedUnread; }

    // Waits up to timeoutMs for the count of disconnects to reach n.
    bool waitForDisconnects(int n, int timeoutMs) const;

private:
    void acceptLoop();
    void serveClient(platform::Socket client);
    void serveLink(platform::Socket link);
    void waitUnread(platform::SocketHandle link);
    Reply answer(const wire::CallRequest &call);
    Reply defaultAnswer(const wire::CallRequest &call);

    platform::Socket m_listener;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptThread;
    std::vector<std::thread> m_linkThreads;

    mutable std::mutex m_mutex;
    std::map<std::string, std::deque<Handler>> m_scripts;
    std::string m_connectAnswer = "accept";
    std::string m_access = "ACCESS1";
    std::string m_verify = "VERIFY1";
    std::vector<wire::CallRequest> m_calls;
    wire::ConnectRequest m_lastConnect;
    std::atomic<int> m_connects{0};
    std::atomic<int> m_disconnects{0};
    std::atomic<bool> m_rogueFirst{false};
    std::atomic<bool> m_rogueRefused{false};
    std::atomic<int> m_endedUnread{0};
    std::atomic<int> m_repliesSent{0};
    std::string m_callbackFrom;
};
