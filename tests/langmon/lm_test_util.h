// Helpers of the language monitor tests: a port monitor that records what reaches the printer, job
// streams shaped like the render driver's (print and fax, encrypted or not, several PJL jobs), a
// spooler printer with a job for the monitor to watch, and a reader of what the port received.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "nx/langmon.h"
#include "nx/lm-status.h"
#include "nx/lm-stream.h"
#include "nx/port.h"
#include "nx_test_root.h"
#include "stream_writer.h"

namespace lmtest {

// ---- the recording port monitor ----
struct FakePort {
  std::vector<std::string> writes;  // every WritePort call's bytes, in order
  int opens = 0, starts = 0, ends = 0, closes = 0, reads = 0, data_queries = 0;
  DWORD take_at_most = 0;  // WritePort takes at most this many bytes per call (0: all)
  int fail_write_at = -1;  // the WritePort call with this number (from 0) fails ...
  int failing_writes = 1;  // ... and so many after it
  int write_calls = 0;
  bool fail_open = false, fail_start = false, fail_end = false;
  std::deque<std::string> replies;                   // what ReadPort returns, one per call
  std::function<void(const std::string&)> on_write;  // called after each write that took bytes
  // The status and capability queries are not job data: they are counted, not kept in `writes`,
  // and answered (when these are set) by queueing the answer for the next ReadPort.
  int status_queries = 0, capability_queries = 0;
  std::function<std::string(int query)> answer_status;      // `query` counts from 0
  std::function<std::string(int query)> answer_capability;  // `query` counts from 0

  std::string all() const;  // the writes joined
};
FakePort& fake();
void reset_fake();
// The fake port monitor's table.
MONITOR fake_monitor();

// ---- job streams ----
struct Stream {
  std::string bytes;
  std::vector<std::size_t> record_ends;  // offsets just after each page record
  std::vector<std::size_t> job_ends;     // offsets just after each end of job (trailers, and the
                                         // cancel sequences that begin later job headers)
};
enum class Kind { Print, Fax };
struct StreamSpec {
  Kind kind = Kind::Print;
  bool encrypt = false;
  int pages = 2;
  std::uint32_t width = 320, height = 240;
  int jobs = 1;                  // PJL jobs in the document
  bool later_cancel_seq = true;  // later jobs begin with the cancel sequence (manual duplex passes)
                                 // or not (copies with a copy index)
  std::string job_name = "Report.docx";
  BYTE compress_mode = 1;
  bool duplex = false;
};
Stream make_stream(const StreamSpec& spec);
// A page record with `data_bytes` bytes of pseudo-random data (the monitor reads only the header).
std::string synthetic_record(DWORD data_bytes, unsigned seed, BYTE paper = 9, BYTE tray = 1);
// The fax job header and trailer.
std::string fax_header(const std::string& name);
std::string fax_trailer();

// ---- what the port received ----
struct Received {
  std::string data;                        // forwarded bytes, queued-jobs blocks taken out
  std::vector<std::string> packets;        // the forwarded writes
  std::vector<int> spoolerjob_lines;       // the count of each queued-jobs block
  std::vector<std::size_t> spoolerjob_at;  // offset in `data` where each block was
};
Received split(const std::vector<std::string>& writes);
// Every packet at most 4096 bytes and none spanning a page record's end.
::testing::AssertionResult packets_respect_pages(const Received& r,
                                                 const std::vector<std::size_t>& record_ends);

// ---- driving the monitor ----
// Feeds `data` through PL_WritePort in chunks chosen by `next_chunk`, re-offering what a call did not
// take. Stops (and fails the test) when the monitor takes nothing 10000 times in a row.
void feed(HANDLE port, const std::string& data, const std::function<std::size_t()>& next_chunk);
void feed_whole(HANDLE port, const std::string& data);

inline constexpr char16_t kPrinter[] = u"LM Test";

// Every test: a fresh root, the fake port reset, pauses that do not wait, a spooler printer with
// a started job whose id the monitor watches. Helpers open the monitor's port and document.
class LmTest : public nxtest::RootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // PJLMonOpenPortEx on the fake monitor.
  HANDLE open_port(const std::u16string& name = u"USB001");
  // PJLMonStartDocPort for the test's job; the document is ended in TearDown when a test leaves it.
  void start_doc(HANDLE port);
  void end_doc(HANDLE port);
  void close_port(HANDLE port);
  // Deletes the test's job in the spooler (it stays, deleting, while the test's handle owns it).
  void delete_job();
  void set_queue_jobs(int extra);  // adds `extra` other jobs to the printer's queue

  DWORD job_id = 0;
  HANDLE printer = nullptr;
  std::vector<HANDLE> extra_printers;
  HANDLE open_doc_port = nullptr;
  std::vector<HANDLE> open_ports;
};

}  // namespace lmtest
