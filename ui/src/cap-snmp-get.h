// One SNMP GET through net-snmp's manager library. Kept apart from the driver's headers: net-snmp
// defines TRUE and FALSE as macros, which the platform's types declare as constants.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nx::ui {

struct SnmpGet {
  std::string peer;       // "udp:<address>:<port>"
  std::string community;  // the read community; cleared from the library's copies after use
  std::vector<std::uint32_t> name;
  long timeout_us = 1000 * 1000;
  int retries = 3;
};
enum class SnmpGetResult { Ok, NoSession, Failed };
// Asks for `name`; on Ok `value` is the variable's value when it is an OCTET STRING (`octets`
// true), else `octets` is false. `code` is the library's status or the agent's error status.
SnmpGetResult snmp_get(const SnmpGet& request, std::vector<std::uint8_t>& value, bool& octets, int& code);

}  // namespace nx::ui
