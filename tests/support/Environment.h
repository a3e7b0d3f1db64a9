// Environment variables of the test process. On Windows both copies are changed: the C runtime's
// (getenv) and the process's own (GetEnvironmentVariable, ExpandEnvironmentStrings, child processes).
#pragma once

#include <optional>
#include <string>

namespace testsupport {

std::optional<std::string> GetVariable(const std::string& name);
void SetVariable(const std::string& name, const std::string& value);
void UnsetVariable(const std::string& name);

// Sets a variable (or removes it, for std::nullopt) for one scope and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::optional<std::string>& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

    void Set(const std::optional<std::string>& value);

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

} // namespace testsupport
