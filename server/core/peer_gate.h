// At most N of something at once per caller address; the rest wait their
// turn. Sign-on code checks pass through one, so that one address signing on
// many times at once cannot take every hashing slot from the others.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace server {

class PeerGate
{
public:
    explicit PeerGate(int perPeer) : m_perPeer(perPeer) {}
    PeerGate(const PeerGate &) = delete;
    PeerGate &operator=(const PeerGate &) = delete;

    // Held while the work runs; leaving the scope lets the next one in.
    class Pass
    {
    public:
        Pass(PeerGate &gate, std::string peer);
        ~Pass();
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;

    private:
        PeerGate &m_gate;
        std::string m_peer;
    };

private:
    const int m_perPeer;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::map<std::string, int> m_inside;
};

} // namespace server
