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
