// Helpers of the output-order and worker tests: a whole job driven through the driver the way the
// engine drives it, every page marked so that it is recognised in the written stream, and the
// stream captured at the spooler write call and read back with the stream reader.
#pragma once

#if defined(NX_HAVE_STREAMREADER)

#include <functional>
#include <string>
#include <vector>

#include "nx/streamreader.h"
#include "spine_test_util.h"

namespace jobtest {

// Page k is marked with 8 x (k + 1) black pixels, so that the black-dot count in its record header
// names it: page_id of a record is dots / 8 - 1, and -1 for a blank side.
constexpr int kBlank = -1;
int page_id(DWORD blackDots);

// Draws one page marked `id` through the band loop (or DrvSendPage for a whole-page surface).
// False when the driver refused a call (a cancelled job).
bool draw_marked_page(SURFOBJ* pso, PDEV* d, int id);

struct JobSpec {
  int pages = 3;
  int first_id = 0;  // id of the first page drawn
  const char16_t* document = u"order";
  std::function<void(ENVIRONMENT&)> settings;       // changes to the settings record
  std::function<void(PDEV*)> after_enable;          // changes to the enabled context
  DWORD escape_copies = 0;                          // copies set by the copy-count escape, 0: none
  std::function<void(PDEV*, int page)> after_page;  // after each page is drawn
};

// What reached the spooler, read back.
struct JobStream {
  std::string bytes;
  nx::StreamSummary summary;
  std::vector<std::vector<int>> jobs;  // page ids per PJL job, in stream order
  std::vector<DWORD> manual_duplex;    // "ManulDuplex" when each page record was written
  bool start_doc = false;
  bool end_doc = false;
  int pages_drawn = 0;
};

// Captures the driver's writes (the spooler write call) for as long as it lives.
class StreamCapture {
 public:
  explicit StreamCapture(HANDLE printerForFlag = nullptr);
  ~StreamCapture();
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;
  const std::string& bytes() const;
  const std::vector<std::pair<std::size_t, DWORD>>& flags() const;  // write offset, "ManulDuplex"
};

// Runs one job on a fresh context of the installed test printer.
JobStream run_job(const JobSpec& spec);

// Runs `documents` documents, one after another, on one context (an application that prints
// twice on the same device context); one stream per document.
std::vector<JobStream> run_documents(const JobSpec& spec, int documents);

// Reads a captured stream back into per-job page ids.
void read_back(JobStream& out, const std::vector<std::pair<std::size_t, DWORD>>& flags);

// Threads of this process.
int thread_count();

}  // namespace jobtest

#endif
