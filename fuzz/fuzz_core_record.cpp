// The core driver's settings record of the XL and PS classes: arbitrary bytes as the record the
// spooler or an application hands in. Both conversions must stay inside the record, keep the
// working record's texts terminated, and leave the core record's foreign bytes alone.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "nx/feature.h"
#include "nx/settings-fields.h"
#include "nx/settings.h"
#include "nx/uidrv-data.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool terminated(const ENVIRONMENT& env, std::size_t offset, std::size_t chars) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&env.pdm) + offset;
  for (std::size_t i = 0; i < chars; ++i)
    if (p[2 * i] == 0 && p[2 * i + 1] == 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  auto ui = std::make_unique<UIDATA>();
  ui->pSelf = ui->pSelf2 = ui.get();
  ui->dwSize = sizeof(UIDATA);
  ui->dwVersion = UIDATA_VERSION;
  ui->DriverFeature = (data[0] & 1) ? nx::drv_feature::kXL : nx::drv_feature::kPS;
  for (std::size_t i = 0; i < nx::kFixedPaperTable.size(); ++i) {
    ui->PaperTable[i] = nx::kFixedPaperTable[i];
    if (ui->PaperTable[i].code != 0) ui->PaperTable[i].status = 1;
  }
  // The record in a buffer of exactly its size, so that any read past it is caught.
  std::vector<std::uint8_t> core(data + 1, data + size);
  ENVIRONMENT work{};
  SetDefaultDevMode(&work, u"Fuzz", TRUE);
  const bool ok = MT2NOX(core.data(), core.size(), &work, ui.get());
  require(ok == (core.size() >= CORE_RECORD_MIN_SIZE));
  for (const auto& [offset, chars] : {std::pair<std::size_t, std::size_t>{offsetof(PRIVDEVMODE, wmName), 64},
                                      {offsetof(PRIVDEVMODE, wmString), 260},
                                      {offsetof(PRIVDEVMODE, SecID), 34},
                                      {offsetof(PRIVDEVMODE, SecPassWord), 17},
                                      {offsetof(PRIVDEVMODE, ActName), 29},
                                      {offsetof(PRIVDEVMODE, ActPWD), 29}})
    require(terminated(work, offset, chars));
  const std::vector<std::uint8_t> before = core;
  require(NOX2MT(&work, core.data(), core.size(), ui.get()) == ok);
  if (!ok) require(core == before);
  // Bytes between the mapped rows belong to the core driver.
  for (std::size_t i = 640; i < 1724 && i < core.size(); ++i) require(core[i] == before[i]);
  return 0;
}
