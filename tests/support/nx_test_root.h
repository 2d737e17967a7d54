// Test fixture: every test gets a fresh, empty root folder (NXPRINT_ROOT) that is removed
// afterwards, so that stores, ini files and spool folders never leak between tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace nxtest {

// Creates a unique temporary folder, points NXPRINT_ROOT at it and resets the platform's cache.
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string saved_;
  bool had_saved_ = false;
};

class RootTest : public ::testing::Test {
 protected:
  const std::filesystem::path& root() const { return root_.path(); }

 private:
  TempRoot root_;
};

// Folder of tests/fixtures in the source tree.
std::filesystem::path fixture_dir();

}  // namespace nxtest
