// Loading a graphics driver module: dlopen by path, DrvEnableDriver resolved with dlsym.
#include <dlfcn.h>

#include "nx/gdihost.h"

namespace nx::gdihost {

DriverModule::~DriverModule() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::unique_ptr<DriverModule> DriverModule::load(const std::string& path, std::string* error) {
  // A bare name would make dlopen search the library path: the host loads exactly the file named.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_LOCAL: each driver keeps its own symbols; RTLD_NOW: a missing engine service is
  // reported here, not in the middle of a page.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    *error = "cannot load the driver " + path + ": " + (why != nullptr ? why : "unknown reason") +
             " (is it a graphics driver built for this system?)";
    return nullptr;
  }
  void* sym = dlsym(handle, "DrvEnableDriver");
  if (sym == nullptr) {
    dlclose(handle);
    *error = path + " exports no DrvEnableDriver: it is not a graphics driver";
    return nullptr;
  }
  std::unique_ptr<DriverModule> m(new DriverModule());
  m->handle_ = handle;
  m->enable_ = reinterpret_cast<PFN_DrvEnableDriver>(sym);
  m->path_ = path;
  return m;
}

}  // namespace nx::gdihost
