/*
 * Wraps the C library's environment calls; an absent variable gives std::nullopt, an empty one an
 * empty string, copied out before later changes.
 */
#include "tests/support/Environment.h"

#include <cstdlib>

namespace testsupport {

std::optional<std::string> GetVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void SetVariable(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetVariable(const std::string& name) {
    ::unsetenv(name.c_str());
}

} // namespace testsupport
