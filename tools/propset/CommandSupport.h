// What propset's XML and inventory commands share: their failure type, COM for the length of a
// command, reading a document file, and the one-line reports of every failure.
#pragma once

#include "general/propertysets/PropertySet.h"
#include "general/propertysets/exceptions/WinExceptions.h"
#include "platform/system/Debug.h"

#include <stdexcept>
#include <string>

// Exit statuses of every command.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1; // the command ran and failed
constexpr int kExitUsage = 2;   // the command line was wrong

// A failure of a command: what() is the line that standard error gets after "propset: ".
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command line the command cannot take (unknown option, missing value, wrong operand count).
class UsageError : public CommandError {
public:
    using CommandError::CommandError;
};

// COM on this thread for the duration of a command. The persistence layer's diagnostic lines for
// failed calls are kept out of standard error: the command reports each failure in one line of its
// own, with the same explanation.
class ComSession {
public:
    ComSession();
    ~ComSession();
    ComSession(const ComSession&) = delete;
    ComSession& operator=(const ComSession&) = delete;

private:
    platform::DebugOutputHandler m_previousOutput = nullptr;
};

// The document of the file `path`: a set with one entry named after its root element. Throws a
// CommandError naming the file and why it could not be read. Needs a ComSession.
PropertySets::PropertySet LoadDocument(const std::string& path);

// Runs `command` and turns every failure it raises into one line on standard error. Returns the
// command's exit status, or kExitUsage after a UsageError and `failureStatus` after any other
// failure.
int RunReportingFailures(int (*command)(int argc, char** argv), int argc, char** argv,
                         int failureStatus = kExitFailure);

// "<step> failed: <system text> (0x........)" for a failure of the persistence layer.
std::string PersistenceFailure(const char* step, const CSException::PtrT<CSWin32Exception>& failure);
