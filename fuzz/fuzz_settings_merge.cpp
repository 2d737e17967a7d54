// Merge of an outside settings record: arbitrary bytes as the record an application or the
// spooler hands in. Whatever arrives, the driver's record must stay one the drivers produce.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "nx/settings-fields.h"
#include "nx/settings.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool terminated(const void* record, nx::TextField f) {
  return nx::text_field_length(record, f) < f.chars;
}

void check_record(const ENVIRONMENT& pdm, bool merged) {
  const DEVMODEW& dm = pdm.dm;
  const PRIVDEVMODE& p = pdm.pdm;
  require(dm.dmSize == 220 && dm.dmDriverExtra == 1081 && dm.dmSpecVersion == 0x401);
  require(p.dwPrivDATA == PRIVDATA_SIGNATURE);
  // A default record states no colour; every merged one does, and always monochrome.
  require(dm.dmColor == DMCOLOR_MONOCHROME && (!merged || (dm.dmFields & DM_COLOR) != 0));
  require(dm.dmPrintQuality == dm.dmYResolution && (dm.dmPrintQuality == 600 || dm.dmPrintQuality == 1200));
  require(dm.dmCopies >= 1 && dm.dmCopies <= 999 && p.Copies >= 1 && p.Copies <= 999);
  require(dm.dmDuplex >= 0 && dm.dmDuplex <= 3);
  require(p.DuplexEnable != 0 || dm.dmDuplex == DMDUP_SIMPLEX);
  require(p.Density >= 1 && p.Density <= 7);
  require(p.NUP == 1 || p.NUP == 2 || p.NUP == 4 || p.NUP == 6 || p.NUP == 9 || p.NUP == 16);
  require(p.ScaleRatio >= 25 && p.ScaleRatio <= 400);
  require(p.PJLTimeOut >= 60 && p.PJLTimeOut <= 1800);
  require(p.ComponentID == 5);
  require(terminated(&dm, nx::kDmDeviceName) && terminated(&dm, nx::kDmFormName));
  for (nx::TextField f : {nx::kPdmWmName, nx::kPdmWmString, nx::kPdmReservedText, nx::kPdmActName,
                          nx::kPdmActPWD, nx::kPdmSecID, nx::kPdmSecPassWord}) {
    require(terminated(&p, f));
  }
}

const ENVIRONMENT& default_record() {
  static const ENVIRONMENT record = [] {
    ENVIRONMENT e;
    SetDefaultDevMode(&e, u"Fuzz", TRUE);
    return e;
  }();
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Through the bounded entry: a record shorter than it claims is refused, never over-read.
  ENVIRONMENT dst = default_record();
  const BOOL merged = nx::merge_outside_record(&dst, std::span<const BYTE>(data, size));
  check_record(dst, merged == TRUE);
  if (!merged) {
    // Refused records leave the destination as it was.
    const ENVIRONMENT& d = default_record();
    require(std::memcmp(&dst, &d, sizeof dst) == 0);
  }

  // The conversion onto a record of our own size, from a copy that is at least a whole record
  // long (the conversion trusts its source's sizes, as the platform's contract says).
  if (size >= offsetof(DEVMODEW, dmFields)) {
    const auto* in = reinterpret_cast<const DEVMODEW*>(data);
    const std::size_t claimed = static_cast<std::size_t>(in->dmSize) + in->dmDriverExtra;
    if (claimed <= size) {
      ENVIRONMENT work = default_record();
      const LONG copied = ConvertDevmode(in, &work.dm);
      require(copied == -1 || (copied >= 0 && copied <= static_cast<LONG>(sizeof(ENVIRONMENT))));
      require(work.dm.dmSize == 220 && work.dm.dmDriverExtra == 1081);
    }
  }

  // Every member reads back as text.
  std::string value, error;
  for (const nx::SettingsField& f : nx::kSettingsFields)
    require(nx::get_settings_field(dst, f.name, value, error));
  return 0;
}
