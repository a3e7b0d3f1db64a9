// The components whose logging InitComponentLogging and InitAgentLogging set up, and the agents
// that host components.
#pragma once

#include "general/logging/Logger.h"
#include "platform/registry/Registry.h"

#include <cstddef>
#include <span>

struct LogComponent {
    DWORD id;
    const char16_t* name;        // upper-case word; the suffix of the logger's lock name
    platform::HKEY root;         // HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER
    const char16_t* keyPath;     // below SOFTWARE\Corvane\, ending in '\'; null: nothing to set up
    const char16_t* logFileName; // ends in ".txt"; null with the key path
};

// The component table.
std::span<const LogComponent> LogComponents();

// The row of a component identifier, or null (reported by a debug assertion).
const LogComponent* FindLogComponent(DWORD componentId);

// The agent key name of an agent kind (the byte at offset 984 of the shared agent block), or null.
const char16_t* AgentKeyName(unsigned agentKind);

// The shared agent block: published by the hosting agent, read here.
constexpr std::size_t kAgentBlockBytes = 1004;
constexpr std::size_t kAgentKindOffset = 984;
// "Global\VexaAgent " followed by the agent GUID.
extern const char16_t* const kAgentBlockName;
