// The logical forms (the driver's papers and its user forms in the spooler's forms database) and
// the check that keeps a settings record's paper consistent with them.
#include <algorithm>
#include <cstring>

#include "nx/lasterror.h"
#include "nx/misc-printerdata.h"
#include "nx/paper-readers.h"
#include "nx/strings.h"
#include "nx/uidrv-data.h"
#include "ui-private.h"

namespace {

constexpr const char* kForms = "GetDatabaseForms";
// The driver's papers considered by the forms list: the table's rows before its terminator.
constexpr std::size_t kFormPapers = PAPER_TABLE_ROWS;
// A driver form marks itself by an imageable-area left of 3 and its paper code on top.
constexpr LONG kDriverFormMark = 3;

bool offered(const PAPERFORMAT& p) {
  return p.code != 0 && (p.status & 1) != 0;
}

// Reads the forms database (level 1). Forms come back with their names pointing into `buffer`.
std::vector<FORM_INFO_1> read_forms(HANDLE hPrinter, std::vector<BYTE>& buffer) {
  DWORD needed = 0, count = 0;
  if (EnumForms(hPrinter, 1, nullptr, 0, &needed, &count)) return {};  // an empty database
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    Dbg_LogError(kForms, "ENUMFORMS");
    return {};
  }
  buffer.assign(needed, 0);
  if (!EnumForms(hPrinter, 1, buffer.data(), needed, &needed, &count)) {
    Dbg_LogError(kForms, "ENUMFORMS");
    return {};
  }
  // The level-1 records lie at the buffer's start, followed by their names.
  if (std::size_t{count} * sizeof(FORM_INFO_1) > buffer.size()) return {};
  std::vector<FORM_INFO_1> forms(count);
  std::memcpy(forms.data(), buffer.data(), forms.size() * sizeof(FORM_INFO_1));
  return forms;
}

// Parses "PrintArea": minimum width, maximum width, minimum height, maximum height, each followed
// by "|"; missing numbers are 0.
std::array<LONG, 4> print_area(HANDLE hPrinter) {
  std::array<WCHAR, 260> text{};
  MISC_GetPrinterDataString(hPrinter, u"PrintArea", text.data(), static_cast<DWORD>(text.size()));
  std::array<LONG, 4> area{};
  std::size_t n = 0;
  LONG value = 0;
  bool digits = false;
  for (const WCHAR* c = text.data(); *c != 0 && n < area.size(); ++c) {
    if (*c >= u'0' && *c <= u'9') {
      value = std::min<LONG>(value * 10 + (*c - u'0'), 0x7FFFFFF);
      digits = true;
    } else if (*c == u'|') {
      area[n++] = digits ? value : 0;
      value = 0;
      digits = false;
    }
  }
  return area;
}

}  // namespace

namespace nx::ui {
std::array<LONG, 4> read_print_area(HANDLE hPrinter) {
  return print_area(hPrinter);
}
}  // namespace nx::ui

std::vector<LOGICAL_FORM> GetDatabaseForms(HANDLE hPrinter, std::span<const PAPERFORMAT> paperTable) {
  nx::ui::LogScope scope(kForms);
  std::vector<BYTE> buffer;
  const std::vector<FORM_INFO_1> forms = read_forms(hPrinter, buffer);
  std::vector<LOGICAL_FORM> list;
  const std::size_t rows = std::min(paperTable.size(), kFormPapers);
  for (std::size_t i = 0; i < rows; ++i) {
    const PAPERFORMAT& p = paperTable[i];
    if (!offered(p)) continue;
    Dbg_Log(kForms, "paper %d add", p.code);
    LOGICAL_FORM f{};
    f.info.Flags = FORM_USER;
    f.info.Size = {p.PaperWidth * 10, p.PaperLength * 10};
    f.info.ImageableArea = {0, 0, p.PaperWidth * 10, p.PaperLength * 10};
    f.PaperCode = static_cast<DWORD>(p.code);
    nx::ui::put_field_text(f.name, std::size(f.name), UI_LoadString(p.NameID));
    list.push_back(f);
  }
  for (const FORM_INFO_1& form : forms) {
    if (form.ImageableArea.left != kDriverFormMark) continue;
    LOGICAL_FORM f{};
    f.info = form;
    f.PaperCode = static_cast<DWORD>(form.ImageableArea.top);
    nx::ui::copy_text(f.name, std::size(f.name), form.pName);
    list.push_back(f);
  }
  Dbg_Log(kForms, "pcount=%d", static_cast<int>(list.size()));
  // The names move with the records: point each at its own copy.
  for (LOGICAL_FORM& f : list) f.info.pName = f.name;
  return list;
}

int ValidateDevModeForm(HANDLE hPrinter, DEVMODEW* pdm, std::span<const PAPERFORMAT> paperTable) {
  nx::ui::LogScope scope("ValidateDevModeForm");
  const std::array<LONG, 4> area = print_area(hPrinter);
  if (pdm->dmPaperSize == 0 || pdm->dmPaperSize == 256) {
    // The lower bound first: a maximum below the minimum wins.
    LONG width = std::max<LONG>(pdm->dmPaperWidth, area[0]);
    width = std::min<LONG>(width, area[1]);
    LONG length = std::max<LONG>(pdm->dmPaperLength, area[2]);
    length = std::min<LONG>(length, area[3]);
    pdm->dmPaperWidth = static_cast<SHORT>(width);
    pdm->dmPaperLength = static_cast<SHORT>(length);
    return 1;
  }
  std::vector<LOGICAL_FORM> forms = GetDatabaseForms(hPrinter, paperTable);
  if (forms.empty()) {
    Dbg_Log("ValidateDevModeForm", "pForms NULL");
    return 2;
  }
  const LOGICAL_FORM* match = nullptr;
  if (pdm->dmFields & DM_PAPERSIZE) {
    for (const LOGICAL_FORM& f : forms)
      if (f.PaperCode == static_cast<DWORD>(static_cast<WORD>(pdm->dmPaperSize))) {
        match = &f;
        break;
      }
  } else if (pdm->dmFields & DM_FORMNAME) {
    WCHAR name[CCHFORMNAME];
    std::memcpy(name, reinterpret_cast<const BYTE*>(pdm) + offsetof(DEVMODEW, dmFormName), sizeof name);
    name[CCHFORMNAME - 1] = 0;
    for (const LOGICAL_FORM& f : forms)
      if (std::u16string_view(f.name) == std::u16string_view(name)) {
        match = &f;
        break;
      }
  }
  if (match == nullptr) {
    pdm->dmFields |= DM_PAPERSIZE;
    return 2;
  }
  pdm->dmPaperWidth = static_cast<SHORT>(match->info.Size.cx / 100);
  pdm->dmPaperLength = static_cast<SHORT>(match->info.Size.cy / 100);
  pdm->dmPaperSize = static_cast<SHORT>(match->PaperCode);
  WCHAR name[CCHFORMNAME];
  nx::ui::put_field_text(name, CCHFORMNAME, match->name);
  std::memcpy(reinterpret_cast<BYTE*>(pdm) + offsetof(DEVMODEW, dmFormName), name, sizeof name);
  return 0;
}
