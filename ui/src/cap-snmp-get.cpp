// The SNMP GET of the capability query (SNMPv1, one variable).
#include "cap-snmp-get.h"

#include "nx/root.h"

// net-snmp needs its configuration header first.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include <algorithm>
#include <mutex>
#include <string>

namespace nx::ui {
namespace {

// net-snmp's library is set up once per process, without reading configuration or MIB files (the
// request names its variable by number), with what it insists on keeping on disk in a folder of
// our root instead of the system's, and without any log: a packet dump would show the community.
void init_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG);
    const std::string state = (nx::folder(nx::Folder::UserTemp) / "snmp").string();
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, state.c_str());
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIBDIRS, "");
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CONFIGURATION_DIR, state.c_str());
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    snmp_set_do_debugging(0);
    init_snmp("nxprint-uidrv");
  });
}

}  // namespace

SnmpGetResult snmp_get(const SnmpGet& request, std::vector<std::uint8_t>& value, bool& octets, int& code) {
  value.clear();
  octets = false;
  code = 0;
  init_once();
  std::string peer = request.peer;
  std::string community = request.community;
  netsnmp_session config;
  snmp_sess_init(&config);
  config.version = SNMP_VERSION_1;
  config.peername = peer.data();
  config.community = reinterpret_cast<u_char*>(community.data());
  config.community_len = community.size();
  config.timeout = request.timeout_us;
  config.retries = request.retries;
  void* session = snmp_sess_open(&config);
  std::fill(community.begin(), community.end(), '\0');
  if (session == nullptr) return SnmpGetResult::NoSession;
  std::vector<oid> name(request.name.begin(), request.name.end());
  netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
  snmp_add_null_var(pdu, name.data(), name.size());
  netsnmp_pdu* response = nullptr;
  const int status = snmp_sess_synch_response(session, pdu, &response);
  SnmpGetResult result = SnmpGetResult::Failed;
  if (status != STAT_SUCCESS || response == nullptr) {
    code = status;
  } else if (response->errstat != SNMP_ERR_NOERROR) {
    code = static_cast<int>(response->errstat);
  } else {
    result = SnmpGetResult::Ok;
    const netsnmp_variable_list* v = response->variables;
    if (v != nullptr && v->type == ASN_OCTET_STR && v->val.string != nullptr) {
      octets = true;
      value.assign(v->val.string, v->val.string + v->val_len);
    }
  }
  if (response != nullptr) snmp_free_pdu(response);
  snmp_sess_close(session);
  return result;
}

}  // namespace nx::ui
