// What the Paper and Layout pages offer: trays, papers a tray can feed, media a tray accepts, the
// size fields of the working record and the custom-size limits.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cwctype>
#include <type_traits>

#include "nx/feature.h"
#include "nx/lasterror.h"
#include "nx/strings.h"
#include "ui-pages.h"
#include "ui-private.h"

namespace nx::ui {
std::array<LONG, 4> read_print_area(HANDLE hPrinter);
}

namespace {

namespace f = nx::drv_feature;

struct FeedRow {
  int source;
  DWORD bit;
};
// Which feed bit a paper source selects, per driver class; any other source feeds like the main
// tray.
constexpr FeedRow kFeedGDI[] = {{4, 0x1000},   {7, 0x400},    {14, 0x800},
                                {257, 0x2000}, {258, 0x4000}, {259, 0x8000}};
constexpr FeedRow kFeedXL[] = {{257, 0x400},  {258, 0x1000}, {260, 0x800},
                               {261, 0x2000}, {263, 0x4000}, {264, 0x8000}};
constexpr FeedRow kFeedPS[] = {{257, 0x2000}, {259, 0x1000}, {260, 0x4000}, {261, 0x8000}, {265, 0x400}};
constexpr DWORD kFeedMainTray = 0x800;
constexpr DWORD kManualTrayBit = 0x1000;

struct MediaBit {
  int code;
  DWORD bit;
};
// The media types a tray's attribute word accepts; a media type with another code is never listed.
constexpr MediaBit kMediaBits[] = {{257, 0x100},   {258, 0x200},   {262, 0x400},  {260, 0x800},
                                   {263, 0x1000},  {259, 0x2000},  {261, 0x4000}, {277, 0x8000},
                                   {265, 0x10000}, {264, 0x20000}, {276, 0x40000}};

constexpr SHORT kA4 = 9;
constexpr SHORT kAutoTray = 7;

const PAPERFORMAT* paper_of(const UIDATA* ui, int code) {
  for (const PAPERFORMAT& p : ui->PaperTable) {
    if (p.code == 0) break;
    if (p.code == code) return &p;
  }
  return nullptr;
}

bool offered(const PAPERFORMAT& p) {
  return (p.status & 1) != 0;
}

void show_size(HWND page, int id, double value, const char* unit) {
  if (page == nullptr) return;
  char text[48];
  std::snprintf(text, sizeof text, "%4.2f %s", value, unit);
  SetDlgItemText(page, id, nx::to_utf16(text).c_str());
}

}  // namespace

DWORD Paper_FeedBit(DWORD feature, int source) {
  std::span<const FeedRow> rows = kFeedGDI;
  if (feature & f::kXL)
    rows = kFeedXL;
  else if (feature & f::kPS)
    rows = kFeedPS;
  for (const FeedRow& r : rows)
    if (r.source == source) return r.bit;
  return kFeedMainTray;
}

std::vector<SHORT> Paper_ListedPapers(const UIDATA* ui, BOOL duplexSwitch) {
  const ENVIRONMENT& e = ui->env;
  const DWORD feed = Paper_FeedBit(ui->DriverFeature, e.dm.dmDefaultSource);
  const DWORD duplex = e.pdm.DuplexEx == DMDUP_MANUAL ? kManualTrayBit : PAPER_ATTRIB_AUTO_DUPLEX;
  const bool no_reduction = duplexSwitch && e.pdm.DuplexEx == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION;
  auto feeds = [&](DWORD attrib) {
    return (attrib & feed) != 0 && (!duplexSwitch || (attrib & duplex) != 0);
  };
  std::vector<SHORT> codes;
  for (const PAPERFORMAT& p : ui->PaperTable) {
    if (p.code == 0) break;
    if (!offered(p)) continue;
    if (no_reduction) {
      // A booklet without reduction prints on the paper twice the size: only a paper that has one
      // is offered, and also when only that one can be fed and turned.
      if (p.DoubleCode == 0) continue;
      const PAPERFORMAT* twice = paper_of(ui, p.DoubleCode);
      if (feeds(p.attrib) || (twice != nullptr && (twice->attrib & feed) && (twice->attrib & duplex)))
        codes.push_back(p.code);
      continue;
    }
    if (feeds(p.attrib)) codes.push_back(p.code);
  }
  return codes;
}

int Paper_BuildPaperList(HWND combo, UIDATA* ui, SHORT* paperCode, BOOL duplexSwitch) {
  nx::ui::LogScope scope("Paper_BuildPaperList");
  const std::vector<SHORT> codes = Paper_ListedPapers(ui, duplexSwitch);
  std::vector<nx::ui::ListEntry> entries;
  for (SHORT code : codes) entries.push_back({code, nx::ui::paper_name(*paper_of(ui, code))});
  if (std::find(codes.begin(), codes.end(), *paperCode) == codes.end()) {
    *paperCode = kA4;
    Paper_SetPaperInfo(combo != nullptr ? GetParent(combo) : nullptr, ui);
  }
  if (combo != nullptr) nx::ui::fill_combo(GetParent(combo), GetDlgCtrlID(combo), entries, *paperCode);
  return static_cast<int>(codes.size());
}

std::vector<SHORT> Paper_ListedTrays(const UIDATA* ui) {
  std::vector<SHORT> codes;
  const bool no_auto = (ui->PrinterFeature & 0x4000) != 0;
  for (const TRAYINFO& t : ui->TrayTable) {
    if (t.code == 0) break;
    if (t.status != 1) continue;
    if (no_auto && t.code == kAutoTray) continue;
    codes.push_back(t.code);
  }
  return codes;
}

std::vector<SHORT> Paper_ListedMedia(const UIDATA* ui) {
  DWORD accepts = 0;
  for (const TRAYINFO& t : ui->TrayTable) {
    if (t.code == 0) break;
    if (t.code == ui->env.dm.dmDefaultSource) {
      accepts = t.attrib;
      break;
    }
  }
  std::vector<SHORT> codes;
  for (const MEDIAINFO& m : ui->MediaTable) {
    if (m.code == 0) break;
    if (m.status != 1) continue;
    if (ui->env.pdm.DuplexEnable == 1 && (m.attrib & 0x100) == 0) continue;
    const auto* bit = std::find_if(std::begin(kMediaBits), std::end(kMediaBits),
                                   [&](const MediaBit& b) { return b.code == m.code; });
    if (bit != std::end(kMediaBits) && (accepts & bit->bit) != 0) codes.push_back(m.code);
  }
  return codes;
}

int Paper_BuildMediaList(HWND combo, UIDATA* ui) {
  nx::ui::LogScope scope("Paper_BuildMediaList");
  const std::vector<SHORT> codes = Paper_ListedMedia(ui);
  auto& media = ui->env.dm.dmMediaType;
  if (std::find(codes.begin(), codes.end(), static_cast<SHORT>(media)) == codes.end()) {
    // The first media type the tray accepts, rather than the table's first row, which this tray
    // may not accept: the list would then show no choice at all.
    const SHORT first = !codes.empty() ? codes.front() : ui->MediaTable[0].code;
    Dbg_Log("Paper_BuildMediaList", "dmMediaType change %d -> %d", static_cast<int>(media), first);
    media = static_cast<std::remove_reference_t<decltype(media)>>(first);
  }
  std::vector<nx::ui::ListEntry> entries;
  for (SHORT code : codes) {
    for (const MEDIAINFO& m : ui->MediaTable)
      if (m.code == code) entries.push_back({code, UI_LoadString(m.NameID)});
  }
  if (combo != nullptr)
    nx::ui::fill_combo(GetParent(combo), GetDlgCtrlID(combo), entries, static_cast<int>(media));
  return static_cast<int>(codes.size());
}

void Paper_SetPaperInfo(HWND page, UIDATA* ui) {
  ENVIRONMENT& e = ui->env;
  if (const PAPERFORMAT* p = paper_of(ui, e.dm.dmPaperSize)) {
    e.dm.dmPaperWidth = static_cast<SHORT>(p->PaperWidth / 10);
    e.dm.dmPaperLength = static_cast<SHORT>(p->PaperLength / 10);
  }
  if (ui->DriverFeature & f::kCustomPaperInch) {
    e.pdm.InchPaperWidth = static_cast<SHORT>(e.dm.dmPaperWidth / 2.54);
    e.pdm.InchPaperLength = static_cast<SHORT>(e.dm.dmPaperLength / 2.54);
    show_size(page, IDC_WIDTH, e.pdm.InchPaperWidth / 100.0, "in");
    show_size(page, IDC_HEIGHT, e.pdm.InchPaperLength / 100.0, "in");
  } else {
    show_size(page, IDC_WIDTH, e.dm.dmPaperWidth / 100.0, "cm");
    show_size(page, IDC_HEIGHT, e.dm.dmPaperLength / 100.0, "cm");
  }
}

double Paper_atof(WCHAR* text, int count) {
  for (int i = 0; i < count && text[i] != 0; ++i) {
    const auto ch = static_cast<wint_t>(text[i]);
    if (std::iswalpha(ch) && !std::iswdigit(ch)) {
      text[i] = 0;
      break;
    }
  }
  char ansi[261] = {};
  const int n = nx::u16len(text) == 0 ? 0
                                      : WideCharToMultiByte(CP_ACP, 0, text, -1, ansi,
                                                            static_cast<int>(sizeof ansi), nullptr, nullptr);
  if (n == 0 && nx::u16len(text) != 0) {
    Dbg_Log("Paper_atof", "convert fail, code = %d", static_cast<int>(GetLastError()));
    return 0;
  }
  // The C library's decimal reading, but always with the C locale's decimal point: a front end may
  // have set the process's locale to one that writes a comma.
  std::string_view s(ansi);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  double v = 0;
  if (std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed).ec != std::errc{}) return 0;
  return negative ? -v : v;
}

std::array<LONG, 4> Paper_PrintArea(const UIDATA* ui) {
  return nx::ui::read_print_area(ui->hPrinter);
}
