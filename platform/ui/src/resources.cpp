// The modules' registered resources: dialog templates, strings, bitmaps.
#include <algorithm>
#include <map>
#include <mutex>

#include "nx/strings.h"
#include "ui-private.h"

namespace nx::ui {
namespace {

// registry() is a function-local static, so the map exists before the first registration
// regardless of static initialisation order. Every access takes resources_mutex.
std::mutex resources_mutex;  // guards registry()
std::map<HINSTANCE, ModuleResources>& registry() {
  static std::map<HINSTANCE, ModuleResources> r;
  return r;
}

// Assigns the module's record to *out while holding the lock, so callers search it after the lock
// is released. Returns false for a module that was never registered or has been unregistered.
bool lookup(HINSTANCE module, ModuleResources* out) {
  std::lock_guard lock(resources_mutex);
  const auto it = registry().find(module);
  if (it == registry().end()) return false;
  *out = it->second;
  return true;
}

}  // namespace

void register_resources(HINSTANCE module, const ModuleResources& resources) {
  std::lock_guard lock(resources_mutex);
  // Registering a module again replaces its whole record.
  registry()[module] = resources;
}

void unregister_resources(HINSTANCE module) {
  std::lock_guard lock(resources_mutex);
  registry().erase(module);
}

const DialogTemplate* find_dialog(HINSTANCE module, LPCWSTR name) {
  ModuleResources r;
  // Only integer ids (IS_INTRESOURCE) are looked up. A string name, null or an unknown module
  // gives nullptr, and the same holds in find_bitmap.
  if (name == nullptr || !IS_INTRESOURCE(name) || !lookup(module, &r)) return nullptr;
  const int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
  const auto it =
      std::find_if(r.dialogs.begin(), r.dialogs.end(), [&](const DialogTemplate& d) { return d.id == id; });
  return it != r.dialogs.end() ? &*it : nullptr;
}

const BitmapEntry* find_bitmap(HINSTANCE module, LPCWSTR name) {
  ModuleResources r;
  if (name == nullptr || !IS_INTRESOURCE(name) || !lookup(module, &r)) return nullptr;
  const UINT id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
  const auto it =
      std::find_if(r.bitmaps.begin(), r.bitmaps.end(), [&](const BitmapEntry& b) { return b.id == id; });
  return it != r.bitmaps.end() ? &*it : nullptr;
}

}  // namespace nx::ui

int LoadString(HINSTANCE instance, UINT id, LPWSTR buffer, int max) {
  nx::ui::ModuleResources r;
  // A null buffer, a negative max or an unknown module fails before any write to the buffer.
  if (buffer == nullptr || max < 0 || !nx::ui::lookup(instance, &r)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const auto it = std::find_if(r.strings.begin(), r.strings.end(),
                               [&](const nx::ui::StringEntry& s) { return s.id == id; });
  if (it == r.strings.end() || it->text == nullptr) {
    if (max > 0) buffer[0] = 0;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const std::u16string_view text(it->text);
  // With max == 0, a pointer to the text itself is stored in the buffer and its length is
  // returned; nothing is copied.
  if (max == 0) {
    *reinterpret_cast<const WCHAR**>(buffer) = it->text;
    return static_cast<int>(text.size());
  }
  // Truncates to max - 1 characters and terminates: "Hello" with max 3 writes "He" and returns 2.
  const int n = std::min<int>(static_cast<int>(text.size()), max - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return n;
}
