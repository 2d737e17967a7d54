// The fixture of the tests that run the built nxprint program: a work folder under the test's
// own root, nxprint run there, input files written there, job streams decoded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "nx/spool.h"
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

  std::vector<DWORD> job_ids(const std::u16string& printer) {
    std::vector<DWORD> ids;
    HANDLE h = nullptr;
    if (!OpenPrinter(printer.c_str(), &h, nullptr)) return ids;
    DWORD needed = 0, count = 0;
    EnumJobs(h, 0, 255, 1, nullptr, 0, &needed, &count);
    if (needed > 0) {
      std::vector<BYTE> buf(needed);
      if (EnumJobs(h, 0, 255, 1, buf.data(), needed, &needed, &count)) {
        for (DWORD i = 0; i < count; ++i) {
          JOB_INFO_1 info;
          std::memcpy(&info, buf.data() + i * sizeof info, sizeof info);
          ids.push_back(info.JobId);
        }
      }
    }
    ClosePrinter(h);
    return ids;
  }

  void expect_no_jobs() {
    const Outcome jobs = run({"jobs"});
    EXPECT_EQ(jobs.exit_code, 0) << jobs.err;
    EXPECT_EQ(jobs.out, "no jobs\n");
  }

  // Waits until the printer has a job; 0 when none appeared in time.
  DWORD wait_for_job(const std::u16string& printer, nxtest::NxprintProcess& printing) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && !printing.ended()) {
      const auto ids = job_ids(printer);
      if (!ids.empty()) return ids.front();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }

  std::filesystem::path work_;
};

}  // namespace nxtest
