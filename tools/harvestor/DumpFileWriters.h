// The dump files of a collection run, written on a few threads of their own while the collecting
// thread goes on measuring the next printers. The log reads as if each printer's files had been
// written at their place: the collecting thread's lines are held (made as usual, with its thread
// and their time) and written in their order by a thread of the log's own, each printer's failure
// line, when its files could not be written, between the lines before its files were handed over
// and those after.
#pragma once

#include "general/logging/LogHold.h"
#include "tools/harvestor/PaperGeometryDumps.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class DumpFileWriters {
public:
    using Job = std::function<DumpWriteOutcome()>;

    // Made and used on the collecting thread, whose lines are held from now on; while it lives it
    // is the run's (RunDumpFileWriters). `threads` write; at most `depth` printers' files wait or
    // are being written at a time, so that what is held stays small.
    DumpFileWriters(unsigned threads, std::size_t depth);
    // As Finish, when a run ends early (an exception), but for a job that raised.
    ~DumpFileWriters();
    DumpFileWriters(const DumpFileWriters&) = delete;
    DumpFileWriters& operator=(const DumpFileWriters&) = delete;

    // Takes one printer's files; waits first while `depth` printers' files are pending.
    void Hand(Job job);
    // Passes on the lines (and failures) whose turn has come, without waiting.
    void WriteKnown();
    // Waits for every file and every line to be written; the thread's lines are then written at
    // once again. An exception of a job (out of memory) is raised here, at its place.
    void Finish();

private:
    struct Task {
        Job job;
        DumpWriteOutcome outcome;
        std::exception_ptr failure;
        bool done = false;
    };
    // Lines held before a hand-over, and the files handed over (none for the lines held now).
    struct Pending {
        HeldLogLines lines;
        std::shared_ptr<Task> task;
    };

    void Work();
    // Passes on pending lines and outcomes in order until at most `tasksLeft` tasks are pending,
    // waiting for a task's outcome only when `wait`.
    void WriteOut(std::size_t tasksLeft, bool wait);
    // The failure's line of an outcome, made on this thread and passed on.
    void PassOn(const DumpWriteOutcome& outcome);
    void HoldIntoCurrent();

    std::size_t m_depth;
    std::deque<std::unique_ptr<Pending>> m_pending; // never empty: its last holds the lines now
    std::size_t m_tasks = 0;                        // of m_pending
    bool m_finished = false;
    HeldLogWriter m_lines;
    LogLinesHeld m_hold;
    DumpFileWriters* m_outer;

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<std::shared_ptr<Task>> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// The writers of the collection run that is going on; none outside one (files are written at once).
DumpFileWriters* RunDumpFileWriters();
