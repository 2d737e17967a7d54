#include "nx_test_root.h"

#include <cstdlib>
#include <stdexcept>

#include "nx/root.h"

namespace nxtest {

TempRoot::TempRoot() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "nxprint-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary test root");
  path_ = tmpl;
  if (const char* old = std::getenv("NXPRINT_ROOT")) {
    saved_ = old;
    had_saved_ = true;
  }
  ::setenv("NXPRINT_ROOT", path_.c_str(), 1);
  nx::reset_root();
}

TempRoot::~TempRoot() {
  if (had_saved_)
    ::setenv("NXPRINT_ROOT", saved_.c_str(), 1);
  else
    ::unsetenv("NXPRINT_ROOT");
  nx::reset_root();
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path fixture_dir() {
  const char* src = std::getenv("NXPRINT_SOURCE_DIR");
  if (!src || !*src) src = NXPRINT_DEFAULT_SOURCE_DIR;
  return std::filesystem::path(src) / "tests" / "fixtures";
}

}  // namespace nxtest
