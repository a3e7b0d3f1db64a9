/*
 * Lets a test program start itself again as a child that runs one named function. ChildRole
 * objects register the functions; StartChildRole passes the chosen name in an environment
 * variable, and RunRequestedChildRole finds it in the child and runs the function in place of the
 * tests. Parent and child then talk in lines over standard input and output.
 */
#include "tests/support/ChildRole.h"

#include "tests/support/Environment.h"
#include "tests/support/System.h"

#include <cstdio>
#include <iostream>
#include <map>

namespace testsupport {
namespace {

constexpr char kRoleVariable[] = "HARVESTOR_TEST_CHILD_ROLE";

// Built on first use, so ChildRole objects in other source files can register during static
// initialisation in any order.
std::map<std::string, ChildRoleBody>& Roles() {
    static std::map<std::string, ChildRoleBody> roles;
    return roles;
}

} // namespace

ChildRole::ChildRole(const char* name, ChildRoleBody body) {
    Roles()[name] = body;
}

bool StartChildRole(ChildProcess& child, const std::string& name, const std::vector<std::string>& args,
                    ProcessOptions options) {
    // `options` is a copy, so the caller's own environment list does not gain the role.
    options.environment.push_back(std::string(kRoleVariable) + "=" + name);
    options.outputAsPipe = true;
    return child.Start(SelfPath(), args, options);
}

int RunChildRole(const std::string& name, const std::vector<std::string>& args) {
    ChildProcess child;
    if (!StartChildRole(child, name, args))
        return -1;
    const ProcessResult result = child.Wait();
    if (!result.err.empty())
        std::cerr << "role " << name << " said: " << result.err;
    return result.exited ? result.exitCode : -1;
}

void TellParent(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    // Output to a pipe is buffered, so without the flush a parent waiting for this line could wait
    // for ever.
    std::fflush(stdout);
}

bool AwaitParent(std::string* line) {
    std::string got;
    // False means that the input has ended; an empty line still counts as a line.
    if (!std::getline(std::cin, got))
        return false;
    if (!got.empty() && got.back() == '\r')
        got.pop_back();
    if (line)
        *line = got;
    return true;
}

bool RunRequestedChildRole(int argc, char** argv, int& exitCode) {
    const std::optional<std::string> name = GetVariable(kRoleVariable);
    if (!name)
        return false;
    // Programs the role starts are not roles themselves.
    UnsetVariable(kRoleVariable);
    const auto role = Roles().find(*name);
    if (role == Roles().end()) {
        std::fprintf(stderr, "no child role \"%s\" in this program\n", name->c_str());
        exitCode = 127;
        return true;
    }
    std::vector<std::string> args = Utf8Arguments(argc, argv);
    // Drops the program's own name, so the role gets just the arguments given to StartChildRole.
    args.erase(args.begin());
    exitCode = role->second(args);
    std::fflush(stdout);
    return true;
}

} // namespace testsupport
