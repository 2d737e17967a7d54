/*
 * Runs documents through the driver entry points the way the engine does and captures every write
 * that reaches the spooler through the output write seam. Each write is appended to one shared
 * buffer together with its offset and the ManualDuplex value at that moment. After each document,
 * its part of the buffer is fed to the stream reader, and every page record is mapped back to the
 * id drawn into it through its black-dot count. A StreamCapture has to live across every driver
 * call whose output is wanted, because it installs the seam on construction and removes it on
 * destruction.
 */
#if defined(NX_HAVE_STREAMREADER)

#include "job_stream_util.h"

#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include "nx/misc-printerdata.h"
#include "nx/prnt-write.h"
#include "nx/sp.h"

namespace jobtest {

namespace {

// The write function handed to the seam reaches this state only through the global, because it
// gets no pointer to it.
struct Captured {
  std::mutex mutex;  // guards everything here (the driver writes from its printing thread)
  std::string bytes;
  std::vector<std::pair<std::size_t, DWORD>> flags;
  HANDLE printer = nullptr;
};
Captured g_captured;

// The offset is taken before appending, so it marks where this write begins in the capture; the
// flag is 0 when no printer was given.
BOOL capture_write(HANDLE, LPVOID data, DWORD length, LPDWORD written) {
  std::lock_guard lock(g_captured.mutex);
  const DWORD flag = g_captured.printer != nullptr
                         ? MISC_GetPrinterDataDWORD(g_captured.printer, nx::kManualDuplexValue, 7)
                         : 0;
  g_captured.flags.emplace_back(g_captured.bytes.size(), flag);
  g_captured.bytes.append(static_cast<const char*>(data), length);
  *written = length;
  return TRUE;
}

// Passed to the seam as its pause function; it ignores its argument and returns at once.
void no_pause(DWORD) {}

}  // namespace

// Example: 16 black dots give 16 / 8 - 1 = 1, 8 give 0, and 0 dots mean a blank side.
int page_id(DWORD blackDots) {
  return blackDots == 0 ? kBlank : static_cast<int>(blackDots / 8) - 1;
}

bool draw_marked_page(SURFOBJ* pso, PDEV* d, int id) {
  if (!DrvStartPage(pso)) return false;
  auto mark = [&] {
    // A line well inside the printable area, in the first band.
    BYTE* line = d->pBandBufMem + static_cast<std::size_t>(d->stripeBytes) * 200;
    std::memset(line + 40, 0x00, static_cast<std::size_t>(id + 1));
  };
  if (d->NoBanding) {
    mark();
    return DrvSendPage(pso) != FALSE;
  }
  POINTL o{};
  if (!DrvStartBanding(pso, &o)) return false;
  bool first = true;
  // DrvNextBand sets o.x to -1 after the last band; only the first band is marked, because the
  // buffer offset points into it and marking every band would multiply the dots.
  while (o.x != -1) {
    if (first) mark();
    first = false;
    if (!DrvNextBand(pso, &o)) return false;
  }
  return true;
}

StreamCapture::StreamCapture(HANDLE printerForFlag) {
  std::lock_guard lock(g_captured.mutex);
  g_captured.bytes.clear();
  g_captured.flags.clear();
  g_captured.printer = printerForFlag;
  nx::set_output_write_seam(capture_write, no_pause);
}

StreamCapture::~StreamCapture() {
  nx::set_output_write_seam(nullptr, nullptr);
  std::lock_guard lock(g_captured.mutex);
  g_captured.printer = nullptr;
}

const std::string& StreamCapture::bytes() const {
  return g_captured.bytes;
}

const std::vector<std::pair<std::size_t, DWORD>>& StreamCapture::flags() const {
  return g_captured.flags;
}

void read_back(JobStream& out, const std::vector<std::pair<std::size_t, DWORD>>& flags) {
  // The whole document is fed and finished before the summary is read, so the final record is
  // counted too.
  nx::StreamReader reader({}, {});
  reader.feed(out.bytes);
  reader.finish();
  out.summary = reader.summary();
  out.jobs.assign(out.summary.jobs.size(), {});
  // A page whose job index is outside the summary's jobs is left out of jobs, but still gets an
  // entry in manual_duplex.
  for (const nx::PageSummary& p : out.summary.pages) {
    if (p.job >= 0 && static_cast<std::size_t>(p.job) < out.jobs.size())
      out.jobs[static_cast<std::size_t>(p.job)].push_back(page_id(p.header.blackDots));
    // 9 means no write began at this page's offset; when several writes share that offset, the
    // last one wins.
    DWORD flag = 9;
    for (const auto& [offset, value] : flags)
      if (offset == p.offset) flag = value;
    out.manual_duplex.push_back(flag);
  }
}

std::vector<JobStream> run_documents(const JobSpec& spec, int documents) {
  std::vector<JobStream> out;
  ENVIRONMENT env = spinetest::default_settings();
  if (spec.settings) spec.settings(env);
  HANDLE printer = nullptr;
  // If OpenPrinter fails, printer stays nullptr and capture_write then records 0 for every flag.
  OpenPrinter(spinetest::kPrinter, &printer, nullptr);
  {
    // The capture is declared before the context, so it is destroyed after it and still catches
    // anything written while the context is torn down.
    StreamCapture capture(printer);
    spinetest::Context ctx(env);
    PDEV* d = ctx.pdev();
    if (d == nullptr || ctx.pso() == nullptr) {
      ADD_FAILURE() << "the context could not be enabled";
      ClosePrinter(printer);
      return out;
    }
    if (spec.after_enable) spec.after_enable(d);
    if (spec.escape_copies != 0) {
      DWORD count = spec.escape_copies;
      EXPECT_TRUE(DrvEscape(ctx.pso(), SETCOPYCOUNT, sizeof count, &count, 0, nullptr));
    }
    std::size_t bytes_before = 0, flags_before = 0;
    // Offsets are rebased onto each document: if the first document wrote 500 bytes, a write at
    // 620 in the second becomes 120, which matches the offsets the reader gives for that document
    // alone.
    for (int n = 0; n < documents; ++n) {
      JobStream doc;
      doc.start_doc = DrvStartDoc(ctx.pso(), const_cast<LPWSTR>(spec.document), ctx.engine_job()) != FALSE;
      // Drawing stops when StartDoc failed or a page was refused, so pages_drawn counts only the
      // pages the driver accepted.
      for (int k = 0; k < spec.pages && doc.start_doc; ++k) {
        if (!draw_marked_page(ctx.pso(), d, spec.first_id + k)) break;
        ++doc.pages_drawn;
        if (spec.after_page) spec.after_page(d, k);
      }
      doc.end_doc = DrvEndDoc(ctx.pso(), 0) != FALSE;
      // This document's part of the capture, with the write offsets made relative to it.
      doc.bytes = capture.bytes().substr(bytes_before);
      std::vector<std::pair<std::size_t, DWORD>> flags;
      for (std::size_t i = flags_before; i < capture.flags().size(); ++i)
        flags.emplace_back(capture.flags()[i].first - bytes_before, capture.flags()[i].second);
      bytes_before = capture.bytes().size();
      flags_before = capture.flags().size();
      read_back(doc, flags);
      out.push_back(std::move(doc));
    }
  }
  ClosePrinter(printer);
  return out;
}

JobStream run_job(const JobSpec& spec) {
  std::vector<JobStream> documents = run_documents(spec, 1);
  // An empty result, when the context could not be enabled, gives a default JobStream.
  return documents.empty() ? JobStream{} : std::move(documents.front());
}

// Counts the entries under /proc/self/task, one per thread; counting stops at the first error and
// gives 0 when the directory cannot be opened.
int thread_count() {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

}  // namespace jobtest

#endif
