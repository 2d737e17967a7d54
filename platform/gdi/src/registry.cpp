// Which records are the engine's own objects. A driver may hand the engine records it built
// itself (a stack BRUSHOBJ, a SURFOBJ copy); those must be read through their public fields only,
// so every cast back to an engine object is checked here first.
#include <mutex>
#include <unordered_map>

#include "gdi-private.h"

namespace nx::gdi::detail {
namespace {

struct Registry {
  std::mutex mutex;  // guards objects
  std::unordered_map<const void*, Kind> objects;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: objects may outlive static destructors
  return *r;
}

std::atomic<ULONG> uniq_counter{0};

}  // namespace

void register_object(const void* p, Kind kind) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.objects[p] = kind;
}

void unregister_object(const void* p) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.objects.erase(p);
}

bool is_object(const void* p, Kind kind) {
  if (p == nullptr) return false;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.objects.find(p);
  return it != r.objects.end() && it->second == kind;
}

ULONG next_uniq() {
  ULONG v = uniq_counter.fetch_add(1, std::memory_order_relaxed) + 1;
  if (v == 0) v = uniq_counter.fetch_add(1, std::memory_order_relaxed) + 1;  // 0 means "do not cache"
  return v;
}

}  // namespace nx::gdi::detail
