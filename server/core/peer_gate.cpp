/*
 * Makes a Pass wait in its constructor until its address has fewer than the limit inside, and
 * counts it there until it is destroyed.
 */
#include "server/core/peer_gate.h"

namespace server {

PeerGate::Pass::Pass(PeerGate &gate, std::string peer) : m_gate(gate), m_peer(std::move(peer))
{
    std::unique_lock lock(m_gate.m_mutex);
    m_gate.m_freed.wait(lock, [this] {
        const auto it = m_gate.m_inside.find(m_peer);
        return it == m_gate.m_inside.end() || it->second < m_gate.m_perPeer;
    });
    ++m_gate.m_inside[m_peer];
}

PeerGate::Pass::~Pass()
{
    {
        std::lock_guard lock(m_gate.m_mutex);
        const auto it = m_gate.m_inside.find(m_peer);
        if (--it->second == 0) {
            m_gate.m_inside.erase(it);
        }
    }
    // Waiters of all addresses share m_freed, so waking only one could wake one whose address is
    // still full.
    m_gate.m_freed.notify_all();
}

} // namespace server
