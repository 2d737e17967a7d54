// Printer data: the per-printer typed values every deliverable reads and writes.
#include <cstring>

#include "nx/lasterror.h"
#include "nx/strings.h"
#include "spool-private.h"

using namespace nx::spool::detail;

namespace {

DWORD finish(DWORD code) {
  if (code != ERROR_SUCCESS) SetLastError(code);
  return code;
}

// A failed write: the store's sentence (which file, why) becomes the spooler's message.
DWORD finish_write(nx::KvStore& store, nx::KvStatus s) {
  const DWORD code = store.win32_error(s);
  if (code != ERROR_SUCCESS) spool_fail(code, store.error());
  return code;
}

// GetPrinterDataEx and SetPrinterDataEx address the plain printer data with this key.
constexpr std::u16string_view kPlainKey = u"PrinterDriverData";

std::u16string value_name(LPCWSTR key, LPCWSTR value) {
  std::u16string_view k = nx::u16view(key);
  std::u16string_view v = nx::u16view(value);
  if (k.empty() || nx::u16eq_ci(k, kPlainKey)) return std::u16string(v);
  std::u16string name(k);
  name += u'\\';
  name += v;
  return name;
}

DWORD get_value(HANDLE hPrinter, const std::u16string& name, DWORD* pType, BYTE* pData, DWORD nSize,
                DWORD* pcbNeeded) {
  auto h = find_handle(hPrinter);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!pcbNeeded) return finish(ERROR_INVALID_PARAMETER);
  *pcbNeeded = 0;
  nx::KvStore store = data_store(h->dir, h->name);
  nx::KvValue value;
  nx::KvStatus s = store.get(name, value);
  if (s != nx::KvStatus::Ok) return finish(store.win32_error(s));
  DWORD size = static_cast<DWORD>(value.data.size());
  if (pType) *pType = value.type;
  *pcbNeeded = size;
  // A larger buffer is fine: only the stored bytes are filled (a 4-byte value read into 8 bytes
  // fills the low half), and the rest is left as the caller had it.
  if (size > nSize || (size && !pData)) return finish(ERROR_MORE_DATA);
  if (size) std::memcpy(pData, value.data.data(), size);
  return ERROR_SUCCESS;
}

DWORD set_value(HANDLE hPrinter, const std::u16string& name, DWORD Type, const BYTE* pData, DWORD cbData) {
  auto h = find_handle(hPrinter);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!pData && cbData) return finish(ERROR_INVALID_PARAMETER);
  nx::KvStore store = data_store(h->dir, h->name);
  // The printer may have been deleted meanwhile: then there is nothing to write to.
  if (!std::filesystem::exists(h->dir / "printer.kv")) return finish(ERROR_INVALID_HANDLE);
  nx::KvStatus s = store.set(name, Type, std::span<const BYTE>(pData, pData ? cbData : 0));
  return finish_write(store, s);
}

}  // namespace

DWORD GetPrinterData(HANDLE hPrinter, LPCWSTR pValueName, DWORD* pType, BYTE* pData, DWORD nSize,
                     DWORD* pcbNeeded) {
  return get_value(hPrinter, std::u16string(nx::u16view(pValueName)), pType, pData, nSize, pcbNeeded);
}

DWORD SetPrinterData(HANDLE hPrinter, LPCWSTR pValueName, DWORD Type, const BYTE* pData, DWORD cbData) {
  return set_value(hPrinter, std::u16string(nx::u16view(pValueName)), Type, pData, cbData);
}

DWORD GetPrinterDataEx(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD* pType, BYTE* pData,
                       DWORD nSize, DWORD* pcbNeeded) {
  return get_value(hPrinter, value_name(pKeyName, pValueName), pType, pData, nSize, pcbNeeded);
}

DWORD SetPrinterDataEx(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, const BYTE* pData,
                       DWORD cbData) {
  return set_value(hPrinter, value_name(pKeyName, pValueName), Type, pData, cbData);
}

DWORD DeletePrinterData(HANDLE hPrinter, LPCWSTR pValueName) {
  auto h = find_handle(hPrinter);
  if (!h) return ERROR_INVALID_HANDLE;
  nx::KvStore store = data_store(h->dir, h->name);
  nx::KvStatus s = store.erase(nx::u16view(pValueName));
  return s == nx::KvStatus::NotFound ? finish(store.win32_error(s)) : finish_write(store, s);
}
