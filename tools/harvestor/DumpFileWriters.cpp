/*
 * Runs file-writing jobs on worker threads and releases the collecting thread's log lines in
 * hand-over order. Hand ties the current entry of m_pending to its task and opens a new entry for
 * the lines that follow; WriteOut works from the front, passing on an entry's lines first and then
 * its task's outcome. m_mutex guards the queue, the stop flag and the done flags, while m_pending
 * and m_tasks are used by the collecting thread alone. Finish comes after the last Hand.
 */
#include "tools/harvestor/DumpFileWriters.h"

#include "platform/system/WritePoint.h"

#include <utility>

namespace {

DumpFileWriters* g_runWriters = nullptr;

} // namespace

DumpFileWriters* RunDumpFileWriters() {
    return g_runWriters;
}

DumpFileWriters::DumpFileWriters(unsigned threads, std::size_t depth)
    : m_depth(depth > 0 ? depth : 1), m_hold(nullptr), m_outer(g_runWriters) {
    // HoldIntoCurrent needs an entry to point at. Entries are held by pointer, so their addresses
    // stay valid while the deque grows and shrinks.
    m_pending.push_back(std::make_unique<Pending>());
    HoldIntoCurrent();
    for (unsigned i = 0; i < (threads > 0 ? threads : 1); ++i)
        m_threads.emplace_back([this] { Work(); });
    g_runWriters = this;
}

DumpFileWriters::~DumpFileWriters() {
    g_runWriters = m_outer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_all();
    // The workers write every file handed over before they end.
    for (std::thread& thread : m_threads)
        thread.join();
    // The joined workers have settled every task, so nothing waits here. A job's exception is
    // dropped, since a destructor must not throw.
    if (!m_finished) {
        for (const std::unique_ptr<Pending>& pending : m_pending) {
            m_lines.Hand(std::move(pending->lines));
            if (pending->task && !pending->task->failure)
                PassOn(pending->task->outcome);
        }
        m_hold.HoldInto(nullptr);
        m_lines.Flush();
    }
}

void DumpFileWriters::HoldIntoCurrent() {
    m_hold.HoldInto(&m_pending.back()->lines);
}

void DumpFileWriters::Work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // An empty queue after the wait means stopping; while files are queued, a stop does not
        // end the worker.
        if (m_queue.empty())
            return;
        const std::shared_ptr<Task> task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        {
            // A test's stop at a write point lands between files, as it does on one thread.
            const platform::WritePointWork work;
            try {
                task->outcome = task->job();
            } catch (...) {
                task->failure = std::current_exception();
            }
        }
        task->job = nullptr;
        lock.lock();
        task->done = true;
        m_done.notify_all();
    }
}

void DumpFileWriters::Hand(Job job) {
    auto task = std::make_shared<Task>();
    task->job = std::move(job);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(task);
    }
    m_work.notify_one();
    m_pending.back()->task = std::move(task);
    ++m_tasks;
    m_pending.push_back(std::make_unique<Pending>());
    HoldIntoCurrent();
    // With a depth of 2, the third pending hand-over waits until the oldest task is done and its
    // outcome passed on.
    if (m_tasks > m_depth)
        WriteOut(m_depth, true);
}

void DumpFileWriters::WriteKnown() {
    WriteOut(0, false);
}

void DumpFileWriters::Finish() {
    WriteOut(0, true);
    m_finished = true;
    m_hold.HoldInto(nullptr);
    m_lines.Flush();
}

void DumpFileWriters::PassOn(const DumpWriteOutcome& outcome) {
    if (outcome.result == platform::WholeFileResult::Written)
        return;
    // Held apart because the current entry lies behind lines that come later than this failure.
    HeldLogLines failure;
    m_hold.HoldInto(&failure);
    LogDumpWriteOutcome(outcome);
    HoldIntoCurrent();
    m_lines.Hand(std::move(failure));
}

void DumpFileWriters::WriteOut(std::size_t tasksLeft, bool wait) {
    for (;;) {
        Pending& front = *m_pending.front();
        // Leaves the entry empty, so its lines are not passed on twice when it stays in front
        // waiting for its task.
        m_lines.Hand(std::exchange(front.lines, HeldLogLines()));
        if (!front.task || m_tasks <= tasksLeft)
            return; // the lines held now, or enough done
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!front.task->done && !wait)
                return;
            m_done.wait(lock, [&front] { return front.task->done; });
        }
        const std::shared_ptr<Task> task = std::move(front.task);
        // Removed before a rethrow, so that the destructor does not meet the failed task again.
        m_pending.pop_front();
        --m_tasks;
        if (task->failure)
            std::rethrow_exception(task->failure);
        PassOn(task->outcome);
    }
}
