// Loading the Qt front end: a module of its own, found beside the program (or where
// NXPRINT_UI_MODULE says), handed the table of model functions.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

#include "nx/ui-module.h"
#include "ui-frontends.h"
#include "ui-private.h"

namespace nx::ui {
// Defined with the PNG writer; declared here so it can go into the access table.
bool picture_rgb(HWND top, int* width, int* height, std::vector<unsigned char>* rgb);
}

namespace nx::ui::detail {
namespace {

namespace fs = std::filesystem;

// Fills out only for top-level windows. Move and size count as allowed unless SC_MOVE or SC_SIZE
// was removed. Modal means a dialog built from a template that has not ended.
bool top_info(HWND top, TopInfo* out) {
  Window* w = find_quiet(top);
  if (w == nullptr || w->parent != nullptr || out == nullptr) return false;
  out->title = w->text;
  out->rect = w->rect;
  out->visible = (w->style & WS_VISIBLE) != 0;
  out->topmost = w->topmost;
  auto removed = [&](UINT c) {
    return std::find(w->removed_commands.begin(), w->removed_commands.end(), c) != w->removed_commands.end();
  };
  out->can_move = !removed(SC_MOVE);
  out->can_size = !removed(SC_SIZE);
  out->modal = w->dialog && w->from_template != nullptr && !w->ended;
  out->owner = w->owner;
  return true;
}

// Dispatches at most 1000 queued messages, so a queue that keeps refilling itself cannot hold the
// caller forever. A WM_QUIT taken off the queue is posted again, so the main loop still sees it.
void pump() {
  MSG m{};
  for (int i = 0; i < 1000 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      return;
    }
    DispatchMessage(&m);
  }
}

// Members are positional, so their order must follow the declaration of ModelAccess.
const ModelAccess kAccess{
    kModuleAbi,     top_info,         headless::tree,        picture_rgb,   headless::click,
    headless::type, headless::select, headless::focus,       headless::key, headless::scroll,
    headless::spin, headless::close,  headless::choose_page, pump};

// Search order: a non-empty NXPRINT_UI_MODULE, then beside the executable, then ../lib/nxprint
// next to it, then the build-time NX_UI_QT_MODULE. An empty path means none exists. If
// /proc/self/exe cannot be read, the candidates become paths relative to the working directory.
fs::path module_path() {
  if (const char* p = std::getenv("NXPRINT_UI_MODULE"); p != nullptr && *p != 0) return p;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  for (const fs::path& candidate :
       {exe.parent_path() / "libnxui-qt.so", exe.parent_path() / "../lib/nxprint/libnxui-qt.so"}) {
    if (fs::exists(candidate, ec)) return candidate;
  }
#ifdef NX_UI_QT_MODULE
  if (fs::exists(NX_UI_QT_MODULE, ec)) return NX_UI_QT_MODULE;
#endif
  return {};
}

void* g_module = nullptr;  // the loaded module; set once on the thread that chose the front end

}  // namespace

// The front end is cached after the first success. Any failure leaves ready false, so the next
// call searches and loads again.
const FrontEnd* load_qt_front_end(std::string* why) {
  static FrontEnd loaded;
  static bool ready = false;
  if (ready) return &loaded;
  const fs::path path = module_path();
  if (path.empty()) {
    *why = "libnxui-qt.so was not built or installed beside the program";
    return nullptr;
  }
  // RTLD_NOW resolves every symbol at load time, so a missing one fails here. RTLD_LOCAL keeps the
  // module's symbols private; they are reached only through module_symbol.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    *why = std::string("cannot load ") + path.string() + ": " + dlerror();
    return nullptr;
  }
  auto entry = reinterpret_cast<ModuleEntry>(dlsym(module, kModuleEntryName));
  if (entry == nullptr) {
    *why = path.string() + " has no front end entry";
    return nullptr;
  }
  // The entry receives the access table and fills loaded, or explains a refusal in why.
  if (!entry(&kAccess, &loaded, why)) return nullptr;
  g_module = module;
  // The module stays loaded for the life of the process: Qt cannot be unloaded cleanly.
  ready = true;
  return &loaded;
}

}  // namespace nx::ui::detail

namespace nx::ui {

// Null until a front end module has loaded.
void* module_symbol(const char* name) {
  return detail::g_module != nullptr ? dlsym(detail::g_module, name) : nullptr;
}

}  // namespace nx::ui
