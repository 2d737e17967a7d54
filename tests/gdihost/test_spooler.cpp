// The host bound to a spooler job: the job id from StartDocPrinter reaches DrvStartDoc, what the
// driver writes lands in the job, and a job deleted meanwhile stops the document cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gdihost_test_util.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx/strings.h"

namespace {

using gdihost_test::HostTest;
using Lines = std::vector<std::string>;

class SpoolerTest : public HostTest {
 protected:
  void SetUp() override {
    nx::spool::PrinterDefinition def;
    def.name = u"Engine Test";
    def.port = nx::to_utf16("FILE:" + (root() / "out.prn").string());
    def.driver = u"nxtestdrv";
    std::string error;
    ASSERT_TRUE(nx::spool::add_printer(def, &error)) << error;
    ASSERT_TRUE(OpenPrinter(u"Engine Test", &printer_, nullptr));
  }
  void TearDown() override {
    if (printer_ != nullptr) ClosePrinter(printer_);
  }

  bool print(nx::gdihost::PageSource& source, const TestDrvPrivate& p, nx::gdihost::JobReport* report) {
    auto driver = load_driver();
    nx::gdihost::JobSetup setup;
    setup.device_name = u"Engine Test";
    setup.printer = printer_;
    setup.document_name = u"C:\\docs\\report.txt";
    setup.settings = testdrv_record(p);
    return nx::gdihost::print_document(*driver, setup, source, report);
  }

  HANDLE printer_ = nullptr;
};

TEST_F(SpoolerTest, DriverOutputLandsInTheSpoolerJob) {
  // PASSTHROUGH: a 2-byte count, then the bytes the driver writes with EngWritePrinter.
  auto source = script("escape 19 0500484F53540A\nnewpage\nescape 19 030041420A\n");
  nx::gdihost::JobReport report;
  ASSERT_TRUE(print(*source, device(false), &report)) << report.error;
  ASSERT_NE(report.job_id, 0u);
  EXPECT_EQ(log_of({"StartDoc#"}),
            (Lines{"StartDoc#1 doc=\"C:\\docs\\report.txt\" job=" + std::to_string(report.job_id)}));
  EXPECT_EQ(read_file(root() / "out.prn"), "HOST\nAB\n");
}

// Deletes the spooler job while the first page is being drawn, as another process would.
class DeletingSource final : public nx::gdihost::PageSource {
 public:
  DeletingSource(HANDLE printer, const nx::gdihost::JobReport* report) : printer_(printer), report_(report) {}
  int page_count() const override { return 2; }
  bool start_page(int, nx::gdihost::Canvas&, std::string*) override { return true; }
  bool draw_band(nx::gdihost::Canvas&, std::string*) override {
    if (++bands_ == 2) {
      EXPECT_TRUE(SetJob(printer_, report_->job_id, 0, nullptr, JOB_CONTROL_DELETE));
      // The engine asks the spooler at most every 100 ms; let that time pass, as it would
      // while a real page is drawn.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return true;
  }
  int bands_ = 0;

 private:
  HANDLE printer_;
  const nx::gdihost::JobReport* report_;
};

TEST_F(SpoolerTest, DeletedJobStopsTheDocumentAndEndsIt) {
  nx::gdihost::JobReport report;
  DeletingSource source(printer_, &report);
  EXPECT_FALSE(print(source, device(true, 80), &report));
  EXPECT_TRUE(report.aborted);
  EXPECT_EQ(source.bands_, 2);  // nothing is drawn after the deletion
  EXPECT_EQ(report.pages, 0);
  const Lines tail = {"QueryPerBandInfo#1 320x80", "EndDoc#1 fl=1", "DisableSurface#1", "DisablePDEV#1",
                      "DisableDriver"};
  const Lines all = log();
  ASSERT_GE(all.size(), tail.size());
  EXPECT_EQ(Lines(all.end() - static_cast<std::ptrdiff_t>(tail.size()), all.end()), tail);
  EXPECT_FALSE(std::filesystem::exists(root() / "out.prn"));  // nothing printed
}

}  // namespace
