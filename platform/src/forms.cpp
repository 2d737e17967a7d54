// The forms database.
#include "nx/forms.h"

#include <cstring>

#include "nx/lasterror.h"
#include "nx/root.h"
#include "nx/strings.h"
#include "spool-private.h"

using namespace nx::spool::detail;

namespace {

constexpr size_t kFormBytes = 28;  // Flags, Size (2), ImageableArea (4), each 32 bits

// Each call builds a fresh KvStore on forms.kv in the spool folder; locking happens inside each
// store operation.
nx::KvStore forms_store() {
  return nx::KvStore(nx::folder(nx::Folder::Spool) / "forms.kv", "forms database");
}

// Reads a little-endian 32-bit value; callers only pass offsets up to 24 of a kFormBytes record.
DWORD get32(const std::vector<BYTE>& d, size_t at) {
  return static_cast<DWORD>(d[at]) | (static_cast<DWORD>(d[at + 1]) << 8) |
         (static_cast<DWORD>(d[at + 2]) << 16) | (static_cast<DWORD>(d[at + 3]) << 24);
}

void put32(std::vector<BYTE>& d, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) d[at + static_cast<size_t>(i)] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace

// Fills pForm with an array of FORM_INFO_1 records followed by their names. *pcbNeeded is set
// before the buffer check, so a call with too small a buffer reports the size to allocate for a
// second call.
BOOL EnumForms(HANDLE hPrinter, DWORD Level, BYTE* pForm, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned) {
  if (!find_handle(hPrinter)) return FALSE;
  if (!pcbNeeded || !pcReturned)
    return spool_fail(ERROR_INVALID_PARAMETER, "EnumForms needs pcbNeeded and pcReturned");
  *pcbNeeded = 0;
  *pcReturned = 0;
  if (Level != 1) return spool_fail(ERROR_INVALID_LEVEL, "EnumForms supports level 1 only");
  nx::KvStore store = forms_store();
  nx::KvMap map;
  if (nx::KvStatus s = store.load(map); s != nx::KvStatus::Ok)
    return spool_fail(store.win32_error(s), store.error());
  std::vector<const nx::KvValue*> forms;
  for (const auto& v : map.values())
    if (v.type == REG_BINARY && v.data.size() == kFormBytes) forms.push_back(&v);
  // The size needed is one FORM_INFO_1 per form plus each name's sz_size, since the names are
  // packed after the record array.
  size_t needed = forms.size() * sizeof(FORM_INFO_1);
  for (const auto* f : forms) needed += sz_size(f->name);
  *pcbNeeded = static_cast<DWORD>(needed);
  // A null pForm is accepted only when nothing is needed, that is, when there are no forms.
  if (needed > cbBuf || (needed && !pForm))
    return spool_fail(ERROR_INSUFFICIENT_BUFFER,
                      "EnumForms: the buffer needs " + std::to_string(needed) + " bytes");
  // Names start right after the last record, so the records and the strings their pName fields
  // point to share the caller's buffer.
  size_t at = forms.size() * sizeof(FORM_INFO_1);
  for (size_t i = 0; i < forms.size(); ++i) {
    const auto& d = forms[i]->data;
    FORM_INFO_1 info{};
    info.Flags = get32(d, 0);
    info.pName = pack_sz(pForm, at, forms[i]->name);
    info.Size = {static_cast<LONG>(get32(d, 4)), static_cast<LONG>(get32(d, 8))};
    info.ImageableArea = {static_cast<LONG>(get32(d, 12)), static_cast<LONG>(get32(d, 16)),
                          static_cast<LONG>(get32(d, 20)), static_cast<LONG>(get32(d, 24))};
    // memcpy writes the record without assuming pForm is aligned for FORM_INFO_1; AddForm reads it
    // the same way.
    std::memcpy(pForm + i * sizeof(FORM_INFO_1), &info, sizeof info);
  }
  *pcReturned = static_cast<DWORD>(forms.size());
  return TRUE;
}

BOOL AddForm(HANDLE hPrinter, DWORD Level, BYTE* pForm) {
  if (!find_handle(hPrinter)) return FALSE;
  if (Level != 1) return spool_fail(ERROR_INVALID_LEVEL, "AddForm supports level 1 only");
  if (!pForm) return spool_fail(ERROR_INVALID_PARAMETER, "AddForm needs a FORM_INFO_1");
  FORM_INFO_1 info;
  std::memcpy(&info, pForm, sizeof info);
  std::u16string name(nx::u16view(info.pName));
  if (name.empty()) return spool_fail(ERROR_INVALID_FORM_NAME, "AddForm needs a form name");
  // Only the size must be positive; the imageable area is stored unchecked.
  if (info.Size.cx <= 0 || info.Size.cy <= 0)
    return spool_fail(ERROR_INVALID_FORM_SIZE, "form \"" + nx::to_utf8(name) + "\" needs a positive size");
  // Record layout: Flags at 0, Size.cx and cy at 4 and 8, and ImageableArea left, top, right,
  // bottom at 12 to 24, all little-endian. This is the layout EnumForms reads.
  std::vector<BYTE> d(kFormBytes);
  put32(d, 0, info.Flags);
  put32(d, 4, static_cast<DWORD>(info.Size.cx));
  put32(d, 8, static_cast<DWORD>(info.Size.cy));
  put32(d, 12, static_cast<DWORD>(info.ImageableArea.left));
  put32(d, 16, static_cast<DWORD>(info.ImageableArea.top));
  put32(d, 20, static_cast<DWORD>(info.ImageableArea.right));
  put32(d, 24, static_cast<DWORD>(info.ImageableArea.bottom));
  nx::KvStore store = forms_store();
  bool exists = false;
  // A non-Ok status from the change makes update skip the write, so an existing form stays
  // untouched; exists tells this case apart from a store-level NotFound.
  nx::KvStatus s = store.update([&](nx::KvMap& map) {
    // Names compare case-insensitively for ASCII letters, so adding "a4" fails when "A4" exists.
    if (map.find(name)) {
      exists = true;
      return nx::KvStatus::NotFound;
    }
    map.set(name, REG_BINARY, d);
    return nx::KvStatus::Ok;
  });
  if (exists)
    return spool_fail(ERROR_FILE_EXISTS, "a form named \"" + nx::to_utf8(name) + "\" exists already");
  if (s != nx::KvStatus::Ok) return spool_fail(store.win32_error(s), store.error());
  return TRUE;
}

BOOL DeleteForm(HANDLE hPrinter, LPCWSTR pFormName) {
  if (!find_handle(hPrinter)) return FALSE;
  nx::KvStore store = forms_store();
  nx::KvStatus s = store.erase(nx::u16view(pFormName));
  // NotFound means no value had this name, and the store file was not rewritten.
  if (s == nx::KvStatus::NotFound)
    return spool_fail(ERROR_INVALID_FORM_NAME, "there is no form \"" + nx::to_utf8(pFormName) + "\"");
  if (s != nx::KvStatus::Ok) return spool_fail(store.win32_error(s), store.error());
  return TRUE;
}
