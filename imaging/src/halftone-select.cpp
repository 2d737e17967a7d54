// Choosing the halftone threshold table: the built-in ones by type, a custom one from a file.
#include <cstdio>
#include <cstring>
#include <string>

#include "halftone-tables.h"
#include "nx/alloc.h"
#include "nx/dbglog.h"
#include "nx/halftone.h"
#include "nx/misc-printerdata.h"
#include "nx/strings.h"

namespace {
// Largest side of a custom table; larger sizes in the printer data are taken as a mistake.
constexpr DWORD kMaxCustomSide = 4096;
}  // namespace

// Every output is cleared before the null check, so a caller sees zero sizes and a null table on
// any failure. On success the table is a fresh MemAlloc copy of the built-in cells that this
// function keeps no reference to, and both sides are the table's single size.
BOOL MISC_GetHalftoneTable(int type, DWORD* width, DWORD* height, BYTE** table) {
  DbgScope scope("MISC_GetHalftoneTable");
  if (width) *width = 0;
  if (height) *height = 0;
  if (table) *table = nullptr;
  if (!width || !height || !table) return FALSE;
  // Type 0 and every type outside 1..8 share entry 0; for example type 9 or -1 both select the
  // same table as type 0.
  const size_t index = type >= 1 && type <= 8 ? static_cast<size_t>(type) : 0;
  const nx::BuiltInHalftone& ht = nx::kBuiltInHalftones[index];
  Dbg_Log("MISC_GetHalftoneTable", "using %s", ht.name);
  // The table is square, so a size of 64 gives 64 * 64 = 4096 bytes to allocate and copy.
  const size_t bytes = static_cast<size_t>(ht.size) * ht.size;
  Dbg_Log("MISC_GetHalftoneTable", "%d * %d = %d", ht.size, ht.size, static_cast<int>(bytes));
  BYTE* copy = static_cast<BYTE*>(MemAlloc(bytes));
  if (!copy) {
    Dbg_LogError("MISC_GetHalftoneTable", "alloc memory fail!");
    return FALSE;
  }
  std::memcpy(copy, ht.cells, bytes);
  *width = static_cast<DWORD>(ht.size);
  *height = static_cast<DWORD>(ht.size);
  *table = copy;
  return TRUE;
}

// The file name and both sides come from the printer data. A null return means the built-in table
// should be used, and width and height then stay 0. They are set only at the end, after the whole
// table has been read.
BYTE* MISC_ReadHalftoneFile(HANDLE hPrinter, DWORD* width, DWORD* height) {
  DbgScope scope("MISC_ReadHalftoneFile");
  DWORD w = 0, h = 0;
  if (width) *width = 0;
  if (height) *height = 0;
  WCHAR name[MAX_PATH + 1] = {};
  MISC_GetPrinterDataString(hPrinter, u"HNAME", name, MAX_PATH + 1);
  w = MISC_GetPrinterDataDWORD(hPrinter, u"HWIDTH", 0);
  h = MISC_GetPrinterDataDWORD(hPrinter, u"HHEIGHT", 0);
  const std::string path = nx::to_utf8(name);
  Dbg_Log("MISC_ReadHalftoneFile", "fname = %s", path.c_str());
  Dbg_Log("MISC_ReadHalftoneFile", "tblw = %d", static_cast<int>(w));
  Dbg_Log("MISC_ReadHalftoneFile", "tblh = %d", static_cast<int>(h));
  if (path.empty() || w == 0 || h == 0) return nullptr;
  // The cap keeps w * h at 4096 * 4096 bytes or less, and the product is taken in size_t below.
  if (w > kMaxCustomSide || h > kMaxCustomSide) {
    Dbg_LogError("MISC_ReadHalftoneFile",
                 "custom halftone table %u x %u is larger than %u x %u; using the built-in one", w, h,
                 kMaxCustomSide, kMaxCustomSide);
    return nullptr;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    Dbg_LogError("MISC_ReadHalftoneFile", "open file %s fail!; using the built-in halftone table",
                 path.c_str());
    return nullptr;
  }
  const size_t bytes = static_cast<size_t>(w) * h;
  BYTE* table = static_cast<BYTE*>(MemAlloc(bytes));
  // A file shorter than w * h bytes is refused. In a longer file only the first w * h bytes are
  // read and the rest is ignored.
  const bool ok = table && std::fread(table, 1, bytes, f) == bytes;
  std::fclose(f);
  if (!ok) {
    Dbg_LogError("MISC_ReadHalftoneFile", "%s does not hold %u x %u bytes; using the built-in halftone table",
                 path.c_str(), w, h);
    MemFree(table);
    return nullptr;
  }
  if (width) *width = w;
  if (height) *height = h;
  return table;
}
