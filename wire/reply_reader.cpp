#include "wire/reply_reader.h"

#include "wire/framing.h"

#include <algorithm>

namespace wire {

bool ReplyReader::feed(std::string_view bytes)
{
    while (!bytes.empty()) {
        switch (m_state) {
        case State::Count1:
        case State::Count2:
            m_remaining = static_cast<unsigned char>(bytes.front());
            bytes.remove_prefix(1);
            m_state = m_state == State::Count1 ? State::Segment1 : State::Segment2;
            break;
        case State::Segment1:
        case State::Segment2: {
            std::string &segment = m_state == State::Segment1 ? m_segment1 : m_segment2;
            const std::size_t take = std::min(m_remaining, bytes.size());
            segment.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            m_remaining -= take;
            break;
        }
        case State::Data: {
            const std::size_t end = bytes.find(kEot);
            m_data.append(bytes.substr(0, end));
            if (end == std::string_view::npos) {
                return false;
            }
            bytes.remove_prefix(end + 1);
            m_state = State::Done;
            break;
        }
        case State::Done:
            m_trailing += bytes.size();
            return true;
        }
        if (m_remaining == 0) {
            if (m_state == State::Segment1) {
                m_state = State::Count2;
            } else if (m_state == State::Segment2) {
                m_state = State::Data;
            }
        }
    }
    return complete();
}

void ReplyReader::reset()
{
    *this = ReplyReader();
}

} // namespace wire
