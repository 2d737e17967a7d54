// The worker threads: page order against finishing order, a page whose enhance step fails, and a
// job cancelled in the spooler while pages are in flight.
#if defined(NX_HAVE_STREAMREADER)

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "job_stream_util.h"
#include "nx/alloc.h"
#include "nx/root.h"
#include "nx/strings.h"
#include "nx/sync.h"
#include "nx/thread.h"

using namespace spinetest;
using namespace jobtest;

namespace {

using Jobs = std::vector<std::vector<int>>;

// What the image step hook does and saw.
struct HookState {
  std::mutex mutex;                    // guards reached_enhance
  std::vector<DWORD> reached_enhance;  // page numbers in the order their processing finished
  std::atomic<DWORD> slow_page{0};     // page number delayed before its processing
  std::atomic<DWORD> slow_ms{0};
  std::atomic<DWORD> every_page_ms{0};  // delay of every page
  std::atomic<DWORD> fail_enhance_page{0};
  std::atomic<int> started{0};  // pages whose processing began
};
HookState g_hook;

void hook(PageJob* j, nx::ImageStep step) {
  if (step == nx::ImageStep::kBeforeProcessing) {
    g_hook.started.fetch_add(1);
    if (j->epPageIndex == g_hook.slow_page.load()) Sleep(g_hook.slow_ms.load());
    if (const DWORD ms = g_hook.every_page_ms.load()) Sleep(ms);
    return;
  }
  {
    std::lock_guard lock(g_hook.mutex);
    g_hook.reached_enhance.push_back(j->epPageIndex);
  }
  if (j->epPageIndex == g_hook.fail_enhance_page.load()) {
    // The page's bitmap is gone: the enhance step fails as it does on a lost page buffer.
    MemFree(j->fmBits);
    j->fmBits = nullptr;
  }
}

class Workers : public SpineTest {
 protected:
  void SetUp() override {
    SpineTest::SetUp();
    std::lock_guard lock(g_hook.mutex);
    g_hook.reached_enhance.clear();
    g_hook.slow_page = 0;
    g_hook.slow_ms = 0;
    g_hook.every_page_ms = 0;
    g_hook.fail_enhance_page = 0;
    g_hook.started = 0;
    nx::set_image_step_hook(hook);
  }
  void TearDown() override {
    nx::set_image_step_hook(nullptr);
    SpineTest::TearDown();
  }
  void install(DWORD thread_jbig) {
    PrinterSetup p;
    p.thread_jbig = thread_jbig;
    install_printer(p);
  }
};

// A first page that takes long is overtaken by the next pages on their image threads; the stream
// still carries the pages in page order.
TEST_F(Workers, APageThatFinishesEarlyWaitsForTheEarlierOnes) {
  install(1);
  g_hook.slow_page = 1;
  g_hook.slow_ms = 600;
  JobSpec spec;
  spec.pages = 4;
  DWORD slots = 0;
  spec.after_enable = [&](PDEV* d) { slots = d->ThreadJBIGMax; };
  const JobStream s = run_job(spec);
  if (slots < 3) GTEST_SKIP() << "too little free memory for three page slots";
  EXPECT_EQ(s.jobs, (Jobs{{0, 1, 2, 3}}));
  EXPECT_TRUE(s.summary.complete);
  std::lock_guard lock(g_hook.mutex);
  ASSERT_EQ(g_hook.reached_enhance.size(), 4u);
  EXPECT_NE(g_hook.reached_enhance.front(), 1u) << "the first page really finished after a later one";
}

// A page whose enhance step fails is dropped with an error, on a worker exactly as without one;
// the job goes on and ends.
TEST_F(Workers, APageWhoseEnhanceStepFailsIsDroppedAndTheJobEnds) {
  install(1);
  for (DWORD thread_jbig : {1u, 0u}) {
    SCOPED_TRACE(thread_jbig ? "worker threads" : "printing thread");
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinter(kPrinter, &printer, nullptr));
    EXPECT_EQ(SetPrinterData(printer, u"ThreadJBIG", REG_DWORD, reinterpret_cast<const BYTE*>(&thread_jbig),
                             sizeof thread_jbig),
              static_cast<DWORD>(ERROR_SUCCESS));
    ClosePrinter(printer);
    g_hook.fail_enhance_page = 2;
    JobSpec spec;
    spec.pages = 3;
    const JobStream s = run_job(spec);
    EXPECT_TRUE(s.end_doc);
    EXPECT_EQ(s.jobs, (Jobs{{0, 2}}));
    ASSERT_FALSE(s.summary.jobs.empty());
    EXPECT_TRUE(s.summary.jobs.back().trailer_complete) << "the job ends with its trailer";
    // The trailer still counts the dropped page, and a reader of the stream is told.
    EXPECT_EQ(s.summary.jobs.back().missing_first, 3);
  }
}

struct CancelCase {
  const char* name;
  bool spooled;  // collated copies: the pages go through spool page files
};

class WorkersCancel : public Workers, public ::testing::WithParamInterface<CancelCase> {};

// The job is deleted in the spooler from another thread while pages are being processed: the
// driver stops drawing, ends the job without a trailer, and leaves no thread, no spool file and no
// page buffer behind.
TEST_P(WorkersCancel, CancelledJobEndsWithoutTrailerAndLeavesNothing) {
  install(1);
  g_hook.every_page_ms = 150;
  ENVIRONMENT env = default_settings();
  if (GetParam().spooled) {
    env.dm.dmCopies = env.pdm.Copies = 2;
    env.dm.dmCollate = env.pdm.Collate = 1;
  }
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinter(kPrinter, &printer, nullptr));
  std::string bytes;
  std::filesystem::path folder;
  {
    StreamCapture capture;
    Context ctx(env);
    PDEV* d = ctx.pdev();
    ASSERT_NE(ctx.pso(), nullptr);
    const int threads_before = thread_count();
    ASSERT_TRUE(DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(u"cancel me"), ctx.engine_job()));
    folder = nx::map_windows_path(nx::to_utf8(d->SavePath));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    std::thread canceller([&] {
      while (g_hook.started.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_TRUE(SetJob(printer, ctx.engine_job(), 0, nullptr, JOB_CONTROL_DELETE));
    });
    int drawn = 0;
    for (int k = 0; k < 20 && draw_marked_page(ctx.pso(), d, k); ++k) ++drawn;
    canceller.join();
    EXPECT_LT(drawn, 20) << "drawing stops once the job is cancelled";
    DrvEndDoc(ctx.pso(), 0);
    EXPECT_EQ(d->m_JobData.hJBIGThread, nullptr);
    for (const PageSlot& s : d->m_JobData.Slot) {
      EXPECT_EQ(s.hImgProcThread.load(), nullptr);
      EXPECT_EQ(s.Job.fmBits, nullptr);
      EXPECT_EQ(s.Job.flag.load(), 0u);
    }
    // A joined worker may still be listed for a moment while the system finishes its exit.
    for (int i = 0; i < 200 && thread_count() != threads_before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(thread_count(), threads_before) << "no worker thread remains";
    bytes = capture.bytes();
  }
  ClosePrinter(printer);
  JobStream s;
  s.bytes = bytes;
  read_back(s, {});
  for (const nx::PjlJobSummary& j : s.summary.jobs)
    EXPECT_FALSE(j.trailer_complete) << "no trailer for a cancelled job";
  EXPECT_EQ(bytes.find("@PJL COMMENT TOTAL"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder)) << "the job folder and its spool files are gone";
}

INSTANTIATE_TEST_SUITE_P(Cancel, WorkersCancel,
                         ::testing::Values(CancelCase{"direct", false}, CancelCase{"spooled", true}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

#endif
