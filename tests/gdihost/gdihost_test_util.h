// Shared by the engine host tests: running a job into the test driver and reading its log.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "nx/gdihost-sources.h"
#include "nx/gdihost.h"
#include "nx_test_root.h"
#include "testdrv-record.h"

namespace gdihost_test {

// Fixture for the host tests: each job's driver log goes to driver.log under the test's root
// folder, which log(), log_of() and clear_log() then read or remove.
class HostTest : public nxtest::RootTest {
 protected:
  // A small 1-bit device: 320 x 200 pixels at 100 dpi, printable area 10, 20 from the corner.
  TestDrvPrivate device(bool banding, DWORD band_height = 80) const {
    TestDrvPrivate p{};
    std::memcpy(p.signature, "TDRV", 4);
    p.banding = banding ? 1 : 0;
    p.band_height = band_height;
    p.width = 320;
    p.height = 200;
    p.offset_x = 10;
    p.offset_y = 20;
    p.dpi = 100;
    p.format = BMF_1BPP;
    p.draw = 1;
    // snprintf cuts a root path longer than log_path and still ends it with a terminator.
    std::snprintf(p.log_path, sizeof p.log_path, "%s", (root() / "driver.log").c_str());
    return p;
  }

  // On a load failure EXPECT_TRUE records a non-fatal failure with the loader's message, and the
  // null pointer is still returned, so callers must check it.
  static std::unique_ptr<nx::gdihost::DriverModule> load_driver() {
    std::string error;
    auto d = nx::gdihost::DriverModule::load(NX_TESTDRV_PATH, &error);
    EXPECT_TRUE(d) << error;
    return d;
  }

  static std::unique_ptr<nx::gdihost::PageSource> script(const std::string& text,
                                                         const std::string& dir = ".") {
    nx::gdihost::Script s;
    nx::gdihost::ScriptError e;
    // A parse error is recorded here, yet a source is still built from s.
    EXPECT_TRUE(nx::gdihost::parse_script(text, &s, &e)) << e.text();
    return nx::gdihost::make_script_source(std::move(s), dir);
  }

  // Loads a new driver module for each job and returns false, with report untouched, when loading
  // fails; otherwise the result is print_document's.
  bool run(nx::gdihost::PageSource& source, const TestDrvPrivate& p, nx::gdihost::JobReport* report) {
    auto driver = load_driver();
    if (!driver) return false;
    nx::gdihost::JobSetup setup;
    setup.document_name = u"doc";
    setup.job_id = 7;
    setup.settings = testdrv_record(p);
    return nx::gdihost::print_document(*driver, setup, source, report);
  }

  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    // A missing log file leaves the stream failed, so the result is then empty.
    std::ifstream in(root() / "driver.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void clear_log() const { std::filesystem::remove(root() / "driver.log"); }

  // Log lines that start with one of the prefixes, in order.
  std::vector<std::string> log_of(std::initializer_list<const char*> prefixes) const {
    std::vector<std::string> out;
    for (const auto& l : log()) {
      for (const char* p : prefixes) {
        // rfind from position 0 is a prefix test; a line matching two prefixes is added twice.
        if (l.rfind(p, 0) == 0) out.push_back(l);
      }
    }
    return out;
  }

  // "" when equal, else where two page files first differ (never the whole bytes).
  static std::string difference(const std::string& a, const std::string& b) {
    if (a == b) return "";
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           ", first difference at byte " + std::to_string(i);
  }

  static std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

}  // namespace gdihost_test
