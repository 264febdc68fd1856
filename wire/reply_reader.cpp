#include "wire/reply_reader.h"

#include "wire/framing.h"

#include <algorithm>

namespace wire {

void ReplyReader::countLines(std::string_view data)
{
    for (const char c : data) {
        // A line starts after every CR and every LF that does not end a CR LF.
        if (c == '\r' || (c == '\n' && !m_afterCr)) {
            ++m_lines;
        }
        m_afterCr = c == '\r';
    }
}

bool ReplyReader::withinLimit(std::size_t adding)
{
    const std::size_t cost =
        m_segment1.size() + m_segment2.size() + m_data.size() + adding + kLineCost * (m_lines + 1);
    m_overLimit = m_limit != 0 && cost > m_limit;
    return !m_overLimit;
}

// Grows the data as the string would, but never past the limit: doubling
// near it would reserve twice the limit and hold both buffers while copying.
void ReplyReader::growWithinLimit(std::size_t adding)
{
    const std::size_t needed = m_data.size() + adding;
    if (m_limit != 0 && needed > m_data.capacity()) {
        m_data.reserve(std::min(m_limit, std::max(2 * m_data.capacity(), needed)));
    }
}

bool ReplyReader::feed(std::string_view bytes)
{
    if (m_overLimit) {
        return false;
    }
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
            const std::string_view data = bytes.substr(0, end);
            // Checked before the bytes are kept, so the data never outgrows the limit.
            countLines(data);
            if (!withinLimit(data.size())) {
                return false;
            }
            growWithinLimit(data.size());
            m_data.append(data);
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
    const std::size_t limit = m_limit;
    *this = ReplyReader();
    m_limit = limit;
}

} // namespace wire
