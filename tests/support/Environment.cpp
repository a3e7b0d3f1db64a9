/*
 * Holds a variable's earlier value and puts it back at scope end; one that was absent is removed
 * again, not left behind empty.
 */
#include "tests/support/Environment.h"

namespace testsupport {

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value)
    : m_name(std::move(name)), m_previous(GetVariable(m_name)) {
    Set(value);
}

ScopedVariable::~ScopedVariable() {
    Set(m_previous);
}

void ScopedVariable::Set(const std::optional<std::string>& value) {
    if (value)
        SetVariable(m_name, *value);
    else
        UnsetVariable(m_name);
}

} // namespace testsupport
