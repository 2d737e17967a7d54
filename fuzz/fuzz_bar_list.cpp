// The "%4d|" lists of the printer data (printer-model lists, capability items, default settings)
// and the member assignments of the command-line host: arbitrary text in, sound tables out.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "nx/bar-list.h"
#include "nx/paper-readers.h"
#include "nx/settings-fields.h"
#include "nx/settings.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // UTF-16 from pairs of bytes; the stored lists are at most 260 characters.
  std::u16string list;
  for (std::size_t i = 0; i + 1 < size && list.size() < 260; i += 2) {
    list.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  const std::u16string terminated = list.substr(0, list.find(u'\0'));

  const auto values = nx::parse_bar_list(terminated);
  require(nx::parse_bar_list(nx::format_bar_list(values)) == values);

  std::array<PAPERFORMAT, PAPER_TABLE_ROWS> papers{};
  const int np = MISC_FillPaperFromINF(0x10000000, terminated.c_str(), papers, nx::kFixedPaperTable);
  require(np >= 0 && np <= 24 && papers[static_cast<std::size_t>(np)].code == 0);
  for (int i = 0; i < np; ++i) require(papers[static_cast<std::size_t>(i)].status == 1);
  std::array<TRAYINFO, TRAY_TABLE_ROWS> trays{};
  const int nt = FillTrayFromINF(0x20000000, terminated.c_str(), trays, nx::kFixedTrayTable);
  require(nt >= 0 && nt <= 6 && trays[static_cast<std::size_t>(nt)].code == 0);
  std::array<MEDIAINFO, MEDIA_TABLE_ROWS> media{};
  const int nm = FillMediatypeFromINF(terminated.c_str(), media);
  require(nm >= 0 && nm <= 10 && media[static_cast<std::size_t>(nm)].code == 0);

  // The same bytes as an assignment typed on the command line.
  ENVIRONMENT pdm;
  SetDefaultDevMode(&pdm, nullptr, FALSE);
  const ENVIRONMENT before = pdm;
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!nx::set_settings_field(pdm, text, error))
    require(std::memcmp(&pdm, &before, sizeof pdm) == 0 && !error.empty());
  return 0;
}
