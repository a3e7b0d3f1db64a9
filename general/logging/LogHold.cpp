#include "general/logging/LogHold.h"

namespace logging_detail {
namespace {

thread_local HeldLogLines* t_holding = nullptr;

} // namespace

HeldLogLines* HoldingLines() {
    return t_holding;
}

} // namespace logging_detail

void HeldLogLines::Write() {
    // The lines taken out first: a destination (a callback) that logs on this thread writes after
    // them, as it would have then.
    std::vector<logging_detail::MadeLine> lines = std::move(m_lines);
    m_lines.clear();
    for (const logging_detail::MadeLine& made : lines)
        logging_detail::DeliverLine(made);
}

LogLinesHeld::LogLinesHeld(HeldLogLines* lines) : m_outer(logging_detail::t_holding) {
    logging_detail::t_holding = lines;
}

LogLinesHeld::~LogLinesHeld() {
    logging_detail::t_holding = m_outer;
}

void LogLinesHeld::HoldInto(HeldLogLines* lines) {
    logging_detail::t_holding = lines;
}

HeldLogWriter::HeldLogWriter(std::size_t waiting) : m_most(waiting > 0 ? waiting : 1) {
    m_thread = std::thread([this] { Work(); });
}

HeldLogWriter::~HeldLogWriter() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void HeldLogWriter::Hand(HeldLogLines lines) {
    if (lines.Empty())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    // A set larger than the bound is taken when nothing waits.
    m_changed.wait(lock, [this, &lines] { return m_waiting == 0 || m_waiting + lines.Size() <= m_most; });
    m_waiting += lines.Size();
    m_queue.push_back(std::move(lines));
    m_changed.notify_all();
}

void HeldLogWriter::Flush() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_waiting == 0; });
}

void HeldLogWriter::Work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        HeldLogLines lines = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        const std::size_t count = lines.Size();
        try {
            lines.Write();
        } catch (...) {
            // Out of memory while writing: the rest of these lines is lost, as a line that cannot
            // be made is.
        }
        lock.lock();
        m_waiting -= count;
        m_changed.notify_all();
    }
}
