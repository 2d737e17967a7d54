// The emulator's SNMP agent: net-snmp's agent library inside the emulator, on a UDP port of
// 127.0.0.1 only, answering one variable, the capability block (.1.3.6.1.4.1.<enterprise>.2.1,
// 64 bytes), to requests with the right read community. Requests with another community are
// dropped, as an agent does. The agent belongs to the thread that starts it (net-snmp keeps
// global state): one agent per process.
#pragma once

#include <poll.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nx::emu {

struct SnmpAgentConfig {
  int port = 0;             // UDP port on 127.0.0.1; 0: any free one
  std::string community;    // the read community the printer accepts
  unsigned enterprise = 0;  // the maker's enterprise number
  std::array<std::uint8_t, 64> block{};
  std::string state_folder;  // where the library keeps what it insists on keeping on disk
};

// Starts the agent; false with `error` when the port cannot be had. `port` gets the port used.
[[nodiscard]] bool snmp_agent_start(const SnmpAgentConfig& config, int& port, std::string& error);
// The descriptors the agent waits on (to add to the caller's poll).
std::vector<pollfd> snmp_agent_fds();
// Handles what arrived (never blocks). `answered` counts the capability answers given.
void snmp_agent_process(int& answered);
void snmp_agent_stop();

}  // namespace nx::emu
