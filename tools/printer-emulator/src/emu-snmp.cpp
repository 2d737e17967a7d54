// The emulator's SNMP agent (net-snmp's agent library as a master agent without configuration
// files, persistent state or MIB modules): one read-only instance, the capability block.
#include "nx/emu-snmp.h"

// net-snmp needs its configuration header first.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/agent_callbacks.h>
// clang-format on

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace nx::emu {
namespace {

// The agent's state; net-snmp calls back into plain functions, and one agent runs per process.
SnmpAgentConfig g_config;
int g_answered = 0;
bool g_running = false;

// The access check the agent makes for every request: only the configured community may read. A
// refused request is dropped (no answer), so a manager with the wrong community times out.
int check_community(int, int, void* server_arg, void*) {
  auto* view = static_cast<view_parameters*>(server_arg);
  const netsnmp_pdu* pdu = view->pdu;
  const bool ok = pdu != nullptr && pdu->community != nullptr &&
                  pdu->community_len == g_config.community.size() &&
                  std::memcmp(pdu->community, g_config.community.data(), pdu->community_len) == 0;
  if (!ok) view->errorcode = VACM_NOSECNAME;
  return SNMP_ERR_NOERROR;
}

int answer_capability(netsnmp_mib_handler*, netsnmp_handler_registration*,
                      netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
  for (netsnmp_request_info* r = requests; r != nullptr; r = r->next) {
    if (reqinfo->mode != MODE_GET) continue;
    snmp_set_var_typed_value(r->requestvb, ASN_OCTET_STR, g_config.block.data(), g_config.block.size());
    ++g_answered;
  }
  return SNMP_ERR_NOERROR;
}

}  // namespace

bool snmp_agent_start(const SnmpAgentConfig& config, int& port, std::string& error) {
  // The community goes into a configuration line: it must be one word of printable characters.
  if (config.community.empty() || config.community.size() > 32 ||
      std::any_of(config.community.begin(), config.community.end(), [](unsigned char c) {
        return c <= ' ' || c >= 0x7F || c == '"' || c == '\'' || c == '#';
      })) {
    error = "the SNMP community must be one word of 1 to 32 printable characters";
    return false;
  }
  g_config = config;
  // Nothing is read from or written to the user's net-snmp folders: the agent is wholly ours.
  // The library logs nothing and keeps what it must keep on disk in the emulator's own folder.
  if (std::getenv("NXEMU_SNMP_DEBUG") != nullptr) {
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_STDERR, LOG_DEBUG);
    snmp_set_do_debugging(1);
    debug_register_tokens("snmp_agent,agentx,handler,helper:instance,snmp_vars,callback");
  } else {
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG);
  }
  netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, config.state_folder.c_str());
  netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CONFIGURATION_DIR, config.state_folder.c_str());
  netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIBDIRS, "");
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 0);
  netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_NO_ROOT_ACCESS, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_DONT_LOG_TCPWRAPPERS_CONNECTS, 1);
  // A free port is found by binding one first: the agent's transport does not report it.
  if (config.port == 0) {
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof in;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&in), &len) != 0) {
      if (probe >= 0) ::close(probe);
      error = "no free UDP port on 127.0.0.1 for the SNMP agent";
      return false;
    }
    port = ntohs(in.sin_port);
    ::close(probe);
  } else {
    port = config.port;
  }
  const std::string address = "udp:127.0.0.1:" + std::to_string(port);
  netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_PORTS, address.c_str());
  // The SMUX sub-agent port the library opens is put on an unused loopback port.
  netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_SMUX_SOCKET, "127.0.0.1:0");
  if (init_agent("nxprint-emulator") != 0) {
    error = "the SNMP agent library did not start";
    return false;
  }
  // The library's own access control answers nobody until it is told whom to answer: the read
  // community, from loopback, for the maker's subtree only.
  std::string access =
      "rocommunity " + config.community + " 127.0.0.1 .1.3.6.1.4.1." + std::to_string(config.enterprise);
  netsnmp_config(access.data());
  // The first check decides whether the request is answered at all, the second guards each variable.
  snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_ACM_CHECK_INITIAL, check_community,
                         nullptr);
  snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_ACM_CHECK, check_community, nullptr);
  const oid name[] = {1, 3, 6, 1, 4, 1, config.enterprise, 2, 1};
  netsnmp_handler_registration* reg = netsnmp_create_handler_registration(
      "nxprint-capability", answer_capability, name, OID_LENGTH(name), HANDLER_CAN_RONLY);
  if (reg == nullptr || netsnmp_register_instance(reg) != MIB_REGISTERED_OK) {
    error = "the SNMP agent could not register the capability variable";
    snmp_shutdown("nxprint-emulator");
    return false;
  }
  init_snmp("nxprint-emulator");
  if (init_master_agent() != 0) {
    error = "cannot listen for SNMP on 127.0.0.1:" + std::to_string(port) + " (is another program using it?)";
    snmp_shutdown("nxprint-emulator");
    return false;
  }
  g_running = true;
  return true;
}

std::vector<pollfd> snmp_agent_fds() {
  std::vector<pollfd> out;
  if (!g_running) return out;
  int numfds = 0, block = 0;
  fd_set fds;
  FD_ZERO(&fds);
  timeval tv{};
  snmp_select_info(&numfds, &fds, &tv, &block);
  for (int fd = 0; fd < numfds && fd < FD_SETSIZE; ++fd)
    if (FD_ISSET(fd, &fds)) out.push_back({fd, POLLIN, 0});
  return out;
}

void snmp_agent_process(int& answered) {
  if (!g_running) return;
  g_answered = 0;
  while (agent_check_and_process(0) > 0) {
  }
  answered = g_answered;
}

void snmp_agent_stop() {
  if (!g_running) return;
  g_running = false;
  snmp_shutdown("nxprint-emulator");
  shutdown_agent();
}

}  // namespace nx::emu
