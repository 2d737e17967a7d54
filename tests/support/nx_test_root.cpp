#include "nx_test_root.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "nx/root.h"

namespace nxtest {
namespace {

// Roots still alive, with the process that made them. A death-test child runs the test again in
// a process of its own and leaves through exit(), which skips the fixture's destructor: the roots
// that process made are removed when it exits. Roots a forked child inherited stay to their maker.
std::mutex g_live_mutex;
std::vector<std::pair<std::filesystem::path, pid_t>>& live_roots() {
  static auto* live = new std::vector<std::pair<std::filesystem::path, pid_t>>;
  return *live;
}

void remove_roots_of_this_process() {
  std::lock_guard lock(g_live_mutex);
  for (const auto& [path, pid] : live_roots()) {
    std::error_code ec;
    if (pid == ::getpid()) std::filesystem::remove_all(path, ec);
  }
}

void track(const std::filesystem::path& path) {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(remove_roots_of_this_process); });
  std::lock_guard lock(g_live_mutex);
  live_roots().emplace_back(path, ::getpid());
}

void untrack(const std::filesystem::path& path) {
  std::lock_guard lock(g_live_mutex);
  auto& live = live_roots();
  live.erase(std::remove_if(live.begin(), live.end(), [&](const auto& e) { return e.first == path; }),
             live.end());
}

}  // namespace

TempRoot::TempRoot() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "nxprint-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary test root");
  path_ = tmpl;
  track(path_);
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
  untrack(path_);
}

std::filesystem::path fixture_dir() {
  const char* src = std::getenv("NXPRINT_SOURCE_DIR");
  if (!src || !*src) src = NXPRINT_DEFAULT_SOURCE_DIR;
  return std::filesystem::path(src) / "tests" / "fixtures";
}

}  // namespace nxtest
