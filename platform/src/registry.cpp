/*
 * Emulates the Windows registry calls over two key-value store files, one per hive, in the
 * Registry folder. Handles are addresses of heap OpenKey records kept in a mutex-guarded map, each
 * naming a hive and a key path. HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER resolve to the hive roots
 * without an entry. Every call opens the hive store afresh, reading with load or changing through
 * update, so no registry data is cached between calls. A small table of built-in keys and values
 * is answered without being stored, and these cannot be deleted.
 */
#include "nx/registry.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "nx/kvstore.h"
#include "nx/lasterror.h"
#include "nx/root.h"
#include "nx/strings.h"

// Layout inside a hive store: a key is an entry named "k" + path (components joined by "\",
// type kKeyMarker, no data); a value is an entry named "v" + path + U+0000 + value name. A key
// path can never hold U+0000 (it comes from terminated strings), so the two parts cannot blur.
// The hive root (empty path) always exists.

namespace {

constexpr DWORD kKeyMarker = 0x594B584E;  // "NXKY": not a REG_* type, never returned to callers

enum class Hive { LocalMachine, CurrentUser };

// A key opened through a handle: its hive and its path below the hive root.
struct OpenKey {
  Hive hive;
  std::u16string path;  // normalised, spelling as the opener wrote it
};

std::mutex handles_mutex;  // guards open_keys
std::unordered_map<HKEY, std::unique_ptr<OpenKey>> open_keys;

// Copies the record out so the caller can use it after the mutex is released; an unknown or closed
// handle gives false.
bool resolve(HKEY key, OpenKey& out) {
  if (key == HKEY_LOCAL_MACHINE) {
    out = {Hive::LocalMachine, u""};
    return true;
  }
  if (key == HKEY_CURRENT_USER) {
    out = {Hive::CurrentUser, u""};
    return true;
  }
  std::lock_guard lock(handles_mutex);
  auto it = open_keys.find(key);
  if (it == open_keys.end()) return false;
  out = *it->second;
  return true;
}

// The handle is the record's own address, unique while the record lives; the map owns the record
// until RegCloseKey erases it.
HKEY new_handle(const OpenKey& k) {
  auto owned = std::make_unique<OpenKey>(k);
  HKEY h = owned.get();
  std::lock_guard lock(handles_mutex);
  open_keys.emplace(h, std::move(owned));
  return h;
}

std::vector<std::u16string> split(std::u16string_view path) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Example: base software with sub x\y gives software\x\y; an empty base gets no leading backslash.
std::u16string join(const std::u16string& base, std::u16string_view sub) {
  std::u16string out = base;
  for (const auto& p : split(sub)) {
    if (!out.empty()) out += u'\\';
    out += p;
  }
  return out;
}

std::u16string key_entry(std::u16string_view path) {
  return u"k" + std::u16string(path);
}
// Example: path a\b with name N gives v, a\b, U+0000, N. With an empty name the result is the
// prefix shared by every value of that key.
std::u16string value_entry(std::u16string_view path, std::u16string_view name) {
  std::u16string s = u"v" + std::u16string(path);
  s += u'\0';
  s += name;
  return s;
}

// Each hive has its own file, and a store object is made for each call.
nx::KvStore hive_store(Hive hive) {
  const char* file = hive == Hive::LocalMachine ? "HKLM.kv" : "HKCU.kv";
  const char* what =
      hive == Hive::LocalMachine ? "registry hive HKEY_LOCAL_MACHINE" : "registry hive HKEY_CURRENT_USER";
  return nx::KvStore(nx::folder(nx::Folder::Registry) / file, what);
}

// Keys and values that exist without being written.
struct BuiltinValue {
  Hive hive;
  std::u16string_view key;
  std::u16string_view name;
};
constexpr std::u16string_view kShellFolders =
    u"software\\microsoft\\windows\\currentversion\\explorer\\shell folders";
// The single built-in value is Common Documents under the shell folders key of HKEY_LOCAL_MACHINE,
// computed at query time from the folder setting.
const BuiltinValue kBuiltins[] = {
    {Hive::LocalMachine, kShellFolders, u"Common Documents"},
};

// Builds a REG_SZ value as UTF-16 little-endian bytes including the terminator. Example: text ab
// gives the 6 bytes 61 00 62 00 00 00.
bool builtin_value(Hive hive, std::u16string_view key, std::u16string_view name, nx::KvValue& out) {
  for (const auto& b : kBuiltins) {
    if (b.hive != hive || !nx::kv_name_equal(b.key, key) || !nx::kv_name_equal(b.name, name)) continue;
    std::u16string text = nx::to_utf16(nx::folder(nx::Folder::CommonDocuments).string());
    out.name = std::u16string(b.name);
    out.type = REG_SZ;
    out.data.resize((text.size() + 1) * 2);
    for (size_t i = 0; i <= text.size(); ++i) {
      char16_t c = i < text.size() ? text[i] : u'\0';
      out.data[2 * i] = static_cast<BYTE>(c & 0xFF);
      out.data[2 * i + 1] = static_cast<BYTE>(c >> 8);
    }
    return true;
  }
  return false;
}

// Whether `path` is a built-in key or one of its ancestors.
bool builtin_key(Hive hive, std::u16string_view path) {
  // The hive root always exists.
  if (path.empty()) return true;
  for (const auto& b : kBuiltins) {
    // Matches whole components only: for the built-in key, software\microsoft matches because a
    // backslash follows it, while software\micro does not.
    if (b.hive != hive || b.key.size() < path.size()) continue;
    if (nx::kv_name_equal(b.key.substr(0, path.size()), path) &&
        (b.key.size() == path.size() || b.key[path.size()] == u'\\'))
      return true;
  }
  return false;
}

bool key_exists(const nx::KvMap& map, Hive hive, std::u16string_view path) {
  return builtin_key(hive, path) || map.find(key_entry(path)) != nullptr;
}

// Sets the last error and returns the same code, which the registry calls pass back as their
// result.
LONG store_failure(nx::KvStatus s) {
  DWORD code = nx::kv_status_to_win32(s);
  SetLastError(code);
  return static_cast<LONG>(code);
}

}  // namespace

// Built-in keys and their ancestors open without reading the store; any other key must have its
// entry. The handle records the path as the caller spelled it.
LONG RegOpenKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, HKEY* phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  OpenKey base;
  if (!resolve(hKey, base)) return ERROR_INVALID_HANDLE;
  OpenKey target{base.hive, join(base.path, nx::u16view(lpSubKey))};
  if (!builtin_key(target.hive, target.path)) {
    nx::KvStore store = hive_store(target.hive);
    nx::KvMap map;
    if (nx::KvStatus s = store.load(map); s != nx::KvStatus::Ok) return store_failure(s);
    if (!key_exists(map, target.hive, target.path)) return ERROR_FILE_NOT_FOUND;
  }
  *phkResult = new_handle(target);
  return ERROR_SUCCESS;
}

// All missing components of the path are created inside one update, so parents exist whenever a
// child does. Example: with a present, creating a\b adds only a\b and reports REG_CREATED_NEW_KEY,
// while an existing path reports REG_OPENED_EXISTING_KEY.
LONG RegCreateKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM, const void*, HKEY* phkResult,
                    DWORD* lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  OpenKey base;
  if (!resolve(hKey, base)) return ERROR_INVALID_HANDLE;
  OpenKey target{base.hive, join(base.path, nx::u16view(lpSubKey))};
  bool created = false;
  nx::KvStore store = hive_store(target.hive);
  nx::KvStatus s = store.update([&](nx::KvMap& map) {
    std::u16string path;
    for (const auto& part : split(target.path)) {
      if (!path.empty()) path += u'\\';
      path += part;
      if (!key_exists(map, target.hive, path)) {
        map.set(key_entry(path), kKeyMarker, {});
        created = true;
      }
    }
    return nx::KvStatus::Ok;
  });
  if (s != nx::KvStatus::Ok) return store_failure(s);
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *phkResult = new_handle(target);
  return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY hKey, LPCWSTR lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                     DWORD* lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  OpenKey key;
  if (!resolve(hKey, key)) return ERROR_INVALID_HANDLE;
  std::u16string_view name = nx::u16view(lpValueName);
  nx::KvStore store = hive_store(key.hive);
  nx::KvMap map;
  if (nx::KvStatus s = store.load(map); s != nx::KvStatus::Ok) return store_failure(s);
  // A key deleted by another process since it was opened has no values.
  if (!key_exists(map, key.hive, key.path)) return ERROR_FILE_NOT_FOUND;
  nx::KvValue value;
  // A stored value takes precedence over a built-in one of the same name.
  if (const nx::KvValue* v = map.find(value_entry(key.path, name)))
    value = *v;
  else if (!builtin_value(key.hive, key.path, name, value))
    return ERROR_FILE_NOT_FOUND;
  if (lpType) *lpType = value.type;
  DWORD size = static_cast<DWORD>(value.data.size());
  // With no size pointer only the type is returned, and with no buffer the size is reported. A
  // buffer that is too small gets ERROR_MORE_DATA together with the needed size.
  if (!lpcbData) return ERROR_SUCCESS;
  if (lpData && *lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  if (lpData && size) std::copy(value.data.begin(), value.data.end(), lpData);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  OpenKey key;
  if (!resolve(hKey, key)) return ERROR_INVALID_HANDLE;
  std::u16string name(nx::u16view(lpValueName));
  nx::KvStore store = hive_store(key.hive);
  nx::KvStatus s = store.update([&](nx::KvMap& map) {
    // The key must still exist in the store or be built-in, so values are never stored under a
    // deleted key.
    if (!key_exists(map, key.hive, key.path)) return nx::KvStatus::NotFound;
    map.set(value_entry(key.path, name), dwType, std::span<const BYTE>(lpData, lpData ? cbData : 0));
    return nx::KvStatus::Ok;
  });
  if (s == nx::KvStatus::NotFound) return ERROR_FILE_NOT_FOUND;
  if (s != nx::KvStatus::Ok) return store_failure(s);
  return ERROR_SUCCESS;
}

LONG RegDeleteValue(HKEY hKey, LPCWSTR lpValueName) {
  OpenKey key;
  if (!resolve(hKey, key)) return ERROR_INVALID_HANDLE;
  std::u16string name(nx::u16view(lpValueName));
  nx::KvStore store = hive_store(key.hive);
  nx::KvStatus s = store.update([&](nx::KvMap& map) {
    // A built-in value has no stored entry, so deleting it reports ERROR_FILE_NOT_FOUND.
    return map.erase(value_entry(key.path, name)) ? nx::KvStatus::Ok : nx::KvStatus::NotFound;
  });
  if (s == nx::KvStatus::NotFound) return ERROR_FILE_NOT_FOUND;
  if (s != nx::KvStatus::Ok) return store_failure(s);
  return ERROR_SUCCESS;
}

LONG RegDeleteKey(HKEY hKey, LPCWSTR lpSubKey) {
  OpenKey base;
  if (!resolve(hKey, base)) return ERROR_INVALID_HANDLE;
  std::u16string path = join(base.path, nx::u16view(lpSubKey));
  // Neither a hive root nor a key the system provides (and the values it answers) can go.
  if (builtin_key(base.hive, path)) return ERROR_ACCESS_DENIED;
  nx::KvStore store = hive_store(base.hive);
  LONG result = ERROR_SUCCESS;
  nx::KvStatus s = store.update([&](nx::KvMap& map) {
    // Only stored keys can be deleted. The specific code is kept in result because the lambda can
    // only return a store status.
    if (!map.find(key_entry(path))) {
      result = ERROR_FILE_NOT_FOUND;
      return nx::KvStatus::NotFound;
    }
    // A key with any child key is refused with ERROR_ACCESS_DENIED, and its own values go with it.
    // The U+0000 in the value prefix stops values of a sibling such as a\bc from matching when a\b
    // is deleted.
    std::u16string child_prefix = key_entry(path) + u'\\';
    std::u16string value_prefix = value_entry(path, u"");
    std::vector<std::u16string> doomed;
    for (const auto& v : map.values()) {
      std::u16string_view n = v.name;
      if (n.size() > child_prefix.size() &&
          nx::kv_name_equal(n.substr(0, child_prefix.size()), child_prefix)) {
        result = ERROR_ACCESS_DENIED;
        return nx::KvStatus::NotFound;
      }
      if (n.size() >= value_prefix.size() &&
          nx::kv_name_equal(n.substr(0, value_prefix.size()), value_prefix))
        doomed.push_back(v.name);
    }
    // Entries are erased after the scan so the iteration over values() is not disturbed.
    for (const auto& d : doomed) map.erase(d);
    map.erase(key_entry(path));
    return nx::KvStatus::Ok;
  });
  // The lambda's own code wins over the store status it returned.
  if (result != ERROR_SUCCESS) return result;
  if (s != nx::KvStatus::Ok) return store_failure(s);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
  // The predefined hive handles are not in the map, so closing them always succeeds; closing any
  // other handle a second time gives ERROR_INVALID_HANDLE.
  if (hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  std::lock_guard lock(handles_mutex);
  return open_keys.erase(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
