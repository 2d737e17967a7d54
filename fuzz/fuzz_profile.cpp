// Printer profiles (the model data files `nxprint printer add --profile` reads) and the typed
// printer data assignments of the command line: arbitrary text in, either a clear error with a
// line number or values that every reader of printer data can take.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "nx/printer-profile.h"
#include "nx/strings.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// What every value the reader hands out must satisfy.
void check_value(const nx::spool::PrinterDataValue& v) {
  require(!v.name.empty() && v.name.size() <= nx::profile::kMaxNameChars);
  switch (v.type) {
    case REG_DWORD:
      require(v.data.size() == 4);
      break;
    case REG_SZ:
      // Written as the installation writes texts: 520 bytes, terminated inside.
      require(v.data.size() == nx::profile::kStoredTextBytes);
      require(v.data[v.data.size() - 1] == 0 && v.data[v.data.size() - 2] == 0);
      break;
    case REG_BINARY:
      require(!v.data.empty() && v.data.size() <= nx::profile::kMaxBinaryBytes);
      break;
    default:
      require(false);
  }
  nx::profile::ValueType t;
  require(nx::profile::stored_value_type(v, t));
  (void)nx::profile::describe_value(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  nx::profile::PrinterProfile profile;
  std::string error;
  if (nx::profile::parse_profile(text, "fuzz.profile", profile, error)) {
    for (const auto& v : profile.values) check_value(v);
    for (std::size_t i = 0; i < profile.values.size(); ++i)
      for (std::size_t j = i + 1; j < profile.values.size(); ++j)
        require(!nx::u16eq_ci(profile.values[i].name, profile.values[j].name));
    for (const auto& r : profile.required) require(!r.name.empty() && !r.what.empty());
  } else {
    // Every error names the file and the line.
    require(error.rfind("fuzz.profile", 0) == 0);
  }

  // The first line as a command-line assignment, made into each type of value.
  const std::string_view first = text.substr(0, text.find('\n'));
  nx::profile::Assignment a;
  if (nx::profile::parse_assignment(first, a, error)) {
    for (auto type : {nx::profile::ValueType::Dword, nx::profile::ValueType::Sz, nx::profile::ValueType::List,
                      nx::profile::ValueType::Hex}) {
      nx::spool::PrinterDataValue v;
      if (nx::profile::make_value(type, a.name, a.value, v, error)) check_value(v);
    }
  }
  return 0;
}
