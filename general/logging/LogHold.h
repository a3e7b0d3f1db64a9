// Held lines: a thread's messages made as usual (text, time and thread in the prefix, tested
// against the thresholds and the filter) but written later, in their order, to the destinations
// that would have taken them then. A thread holds its lines while what it logs must wait behind
// work that goes on elsewhere and may log first.
#pragma once

#include "general/logging/Logger.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace logging_detail {

// One message made into its full line, with what decides where it goes.
struct MadeLine {
    DWORD flags = 0;
    DWORD category = 0;
    DWORD messageId = 0;
    DWORD fileThreshold = 0; // the thresholds when it was made
    DWORD consoleThreshold = 0;
    std::u16string line;
    std::size_t prefixLength = 0;
};

// Hands a made line to its destinations (file, side channels, console, callback).
void DeliverLine(const MadeLine& made);

} // namespace logging_detail

class HeldLogLines {
public:
    HeldLogLines() = default;
    HeldLogLines(HeldLogLines&&) = default;
    HeldLogLines& operator=(HeldLogLines&&) = default;
    HeldLogLines(const HeldLogLines&) = delete;
    HeldLogLines& operator=(const HeldLogLines&) = delete;

    bool Empty() const { return m_lines.empty(); }
    std::size_t Size() const { return m_lines.size(); }

    // Writes the lines, in their order, and forgets them. The calling thread must not hold its
    // own lines into this set meanwhile.
    void Write();

    void Add(logging_detail::MadeLine made) {
        if (m_lines.empty())
            m_lines.reserve(64);
        m_lines.push_back(std::move(made));
    }

private:
    std::vector<logging_detail::MadeLine> m_lines;
};

// Writes held lines on a thread of its own, in the order they are handed over, so that the thread
// that made them goes on meanwhile; a callback is then called on that thread. At most about
// `waiting` lines wait to be written: Hand waits while more do.
class HeldLogWriter {
public:
    explicit HeldLogWriter(std::size_t waiting = 4096);
    // Writes every line handed over first.
    ~HeldLogWriter();
    HeldLogWriter(const HeldLogWriter&) = delete;
    HeldLogWriter& operator=(const HeldLogWriter&) = delete;

    void Hand(HeldLogLines lines);
    // Returns once every line handed over has been written.
    void Flush();

private:
    void Work();

    std::size_t m_most;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<HeldLogLines> m_queue;
    std::size_t m_waiting = 0; // lines in m_queue and being written
    bool m_stopping = false;
    std::thread m_thread;
};

// While it lives, the messages of the calling thread go into `lines` (none: written as usual); at
// its end the thread holds into what it held into before.
class LogLinesHeld {
public:
    explicit LogLinesHeld(HeldLogLines* lines);
    ~LogLinesHeld();
    LogLinesHeld(const LogLinesHeld&) = delete;
    LogLinesHeld& operator=(const LogLinesHeld&) = delete;

    // Holds into `lines` from now on (none: writes as usual).
    void HoldInto(HeldLogLines* lines);

private:
    HeldLogLines* m_outer;
};

namespace logging_detail {
// Where the calling thread's lines go instead of their destinations; none when they are written.
HeldLogLines* HoldingLines();
} // namespace logging_detail
