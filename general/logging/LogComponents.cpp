/*
 * Holds the fixed tables that tie a component identifier to its registry key and default log file
 * name, and an agent kind to its key name. The logging setup finds rows here by linear search; the
 * tables are constant and static, so the returned pointers stay valid for the whole run.
 */
#include "general/logging/LogComponents.h"

#include "platform/system/Debug.h"

namespace {

using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;

// Four components configured for the machine, one for each user, and the universal driver, which
// has no key of its own and so is not set up here.
const LogComponent kComponents[] = {
    {1, u"HARVESTOR", HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\Harvestor\\", u"harvestor_log.txt"},
    {2, u"SPOOLAGENT", HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\SpoolAgent\\", u"spoolagent_log.txt"},
    {3, u"PORTMONITOR", HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\PortMonitor\\", u"portmonitor_log.txt"},
    {4, u"DRIVERSETUP", HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\DriverSetup\\", u"driversetup_log.txt"},
    {5, u"USERTRAY", HKEY_CURRENT_USER, u"SOFTWARE\\Corvane\\UserTray\\", u"usertray_log.txt"},
    {6, u"UNIVERSALDRIVER", HKEY_LOCAL_MACHINE, nullptr, nullptr},
};

struct AgentKind {
    unsigned kind;
    const char16_t* keyName;
};

const AgentKind kAgentKinds[] = {
    {1, u"ClientAgent"},
    {2, u"ServerAgent"},
    {3, u"GatewayAgent"},
};

} // namespace

const char16_t* const kAgentBlockName = u"Global\\VexaAgent {9C4E7A10-2B6D-4F83-8E51-A07D3C92B6E4}";

std::span<const LogComponent> LogComponents() {
    return kComponents;
}

const LogComponent* FindLogComponent(DWORD componentId) {
    for (const LogComponent& component : kComponents)
        if (component.id == componentId)
            return &component;
    PLATFORM_ASSERT(!"unknown logging component");
    return nullptr;
}

// Unlike FindLogComponent this does not assert: the kind is a byte read from shared memory, and a
// 0 or a 4 simply gives null, on which InitAgentLogging returns false.
const char16_t* AgentKeyName(unsigned agentKind) {
    for (const AgentKind& agent : kAgentKinds)
        if (agent.kind == agentKind)
            return agent.keyName;
    return nullptr;
}
