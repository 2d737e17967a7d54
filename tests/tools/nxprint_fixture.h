// The fixture of the tests that run the built nxprint program: a work folder under the test's
// own root, nxprint run there, input files written there, job streams decoded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nx/streamreader.h"
#include "nx_test_root.h"
#include "nxprint_runner.h"

namespace nxtest {

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class NxprintTest : public RootTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(nxprint_program()))
        << "nxprint is not built at " << nxprint_program();
    work_ = root() / "work";
    std::filesystem::create_directories(work_);
  }

  Outcome run(std::vector<std::string> args) { return run_nxprint(std::move(args), work_, root()); }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const std::filesystem::path p = work_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  // The stream's summary; every page is decoded (their number in *decoded when given).
  nx::StreamSummary decode(const std::filesystem::path& stream, int* decoded = nullptr) {
    int pages = 0;
    nx::StreamReader reader({}, [&](const nx::DecodedPage&) { ++pages; });
    reader.feed(read_file(stream));
    reader.finish();
    if (decoded != nullptr) *decoded = pages;
    return reader.summary();
  }

  std::filesystem::path work_;
};

}  // namespace nxtest
