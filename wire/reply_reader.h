// Incremental reader of one reply: segment 1, segment 2, data up to EOT.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wire {

class ReplyReader
{
public:
    // Feeds received bytes; returns true once the reply is complete. Bytes
    // after the EOT are not part of this reply and are counted as trailing.
    bool feed(std::string_view bytes);
    bool complete() const { return m_state == State::Done; }

    const std::string &segment1() const { return m_segment1; }
    const std::string &segment2() const { return m_segment2; }
    // The data without the final EOT.
    const std::string &data() const { return m_data; }
    // True when the data begins with CAN: a server error, text in serverErrorText().
    bool isServerError() const { return !m_data.empty() && m_data.front() == '\x18'; }
    std::string serverErrorText() const { return isServerError() ? m_data.substr(1) : std::string(); }
    std::size_t trailingBytes() const { return m_trailing; }

    // A reply may take at most `limit` (0: no limit), counted as its bytes
    // plus kLineCost for every line of its data, since each line becomes a
    // text of its own once split. Past the limit the reader stops taking
    // bytes: overLimit() is true and the reply never completes.
    static constexpr std::size_t kLineCost = 64;
    void setLimit(std::size_t limit) { m_limit = limit; }
    bool overLimit() const { return m_overLimit; }

    // Empties the reply; the limit stays.
    void reset();

private:
    enum class State
    {
        Count1,
        Segment1,
        Count2,
        Segment2,
        Data,
        Done
    };
    State m_state = State::Count1;
    std::size_t m_remaining = 0;
    std::string m_segment1;
    std::string m_segment2;
    std::string m_data;
    std::size_t m_trailing = 0;
    std::size_t m_limit = 0;
    std::size_t m_lines = 0;
    bool m_afterCr = false;
    bool m_overLimit = false;

    void countLines(std::string_view data);
    bool withinLimit(std::size_t adding);
    void growWithinLimit(std::size_t adding);
};

} // namespace wire
