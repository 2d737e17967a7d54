/*
 * Supplies the language-monitor tests with a recording port monitor, synthetic print streams,
 * tools to read back what reached the port, and the LmTest fixture. The fake port callbacks all
 * record into one global FakePort, which reset_fake clears in SetUp; tests set its failure
 * switches and reply callbacks and then inspect its counters and writes. make_stream builds jobs
 * and notes where each page record and job ends, feed passes bytes to PL_WritePort in chunks, and
 * split and packets_respect_pages check the port's writes against those offsets. A test opens a
 * port, starts a document, feeds data and ends and closes it; TearDown ends or closes whatever the
 * test left open.
 */
#include "lm_test_util.h"

#include <array>
#include <cstring>

#include "nx/lasterror.h"
#include "nx/pagerecord-header.h"
#include "nx/pjl-keywords.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx/status-record.h"

namespace lmtest {

// ---- the recording port monitor ----

namespace {

FakePort g_fake;
// Only the address of this int matters: it is the handle the fake OpenPort returns, and
// Fake_WritePort checks every write against it.
int g_port_token = 0;  // the handle the fake OpenPort hands out points here

BOOL Fake_OpenPort(LPWSTR, HANDLE* h) {
  // Every attempt is counted, failing ones too; on failure the handle is left unset.
  ++g_fake.opens;
  if (g_fake.fail_open) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return FALSE;
  }
  *h = &g_port_token;
  return TRUE;
}
BOOL Fake_StartDocPort(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) {
  ++g_fake.starts;
  if (g_fake.fail_start) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  return TRUE;
}
BOOL Fake_WritePort(HANDLE h, LPBYTE data, DWORD size, LPDWORD written) {
  EXPECT_EQ(h, &g_port_token);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Status and capability queries are recognised by their exact bytes; they count neither as write
  // calls nor as recorded writes, and each one queues the reply its answer callback builds from
  // that query's number, for ReadPort to return.
  if (bytes == nx::kStatusQueryCommand || bytes == nx::kCapabilityQueryCommand) {
    const bool status = bytes == nx::kStatusQueryCommand;
    const int query = status ? g_fake.status_queries++ : g_fake.capability_queries++;
    const auto& answer = status ? g_fake.answer_status : g_fake.answer_capability;
    if (answer) g_fake.replies.push_back(answer(query));
    *written = size;
    return TRUE;
  }
  const int call = g_fake.write_calls++;
  *written = 0;
  // Data writes numbered fail_write_at up to, but not including, fail_write_at + failing_writes
  // fail; for example 2 and 3 make calls 2, 3 and 4 fail.
  if (g_fake.fail_write_at >= 0 && call >= g_fake.fail_write_at &&
      call < g_fake.fail_write_at + g_fake.failing_writes) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  DWORD take = size;
  // take_at_most simulates a port that accepts only part of a write: with a cap of 4096, a
  // 5000-byte write records and reports 4096 bytes, and the caller must resend the remainder.
  if (g_fake.take_at_most != 0 && take > g_fake.take_at_most) take = g_fake.take_at_most;
  if (take > 0) {
    g_fake.writes.emplace_back(reinterpret_cast<const char*>(data), take);
    if (g_fake.on_write) g_fake.on_write(g_fake.writes.back());
  }
  *written = take;
  return TRUE;
}
BOOL Fake_ReadPort(HANDLE, LPBYTE data, DWORD size, LPDWORD got) {
  ++g_fake.reads;
  *got = 0;
  // Each read returns at most one queued reply, truncated to the caller's buffer; any excess of
  // that reply is dropped, and an empty queue yields 0 bytes but still succeeds.
  if (!g_fake.replies.empty()) {
    std::string r = g_fake.replies.front();
    g_fake.replies.pop_front();
    *got = static_cast<DWORD>(std::min<std::size_t>(r.size(), size));
    std::memcpy(data, r.data(), *got);
  }
  return TRUE;
}
BOOL Fake_EndDocPort(HANDLE) {
  ++g_fake.ends;
  if (g_fake.fail_end) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return TRUE;
}
BOOL Fake_ClosePort(HANDLE) {
  ++g_fake.closes;
  return TRUE;
}
BOOL Fake_GetPrinterDataFromPort(HANDLE, DWORD, LPWSTR, LPWSTR, DWORD, LPWSTR, DWORD, LPDWORD returned) {
  ++g_fake.data_queries;
  *returned = 4;
  return TRUE;
}

// Stands in for the monitor's pause so retries in tests do not wait.
void no_pause(DWORD) {}

}  // namespace

// Concatenates only the data writes; query commands are never stored in writes.
std::string FakePort::all() const {
  std::string s;
  for (const auto& w : writes) s += w;
  return s;
}

FakePort& fake() {
  return g_fake;
}

void reset_fake() {
  // Clears counters, failure switches, reply callbacks and queued replies together.
  g_fake = FakePort{};
}

MONITOR fake_monitor() {
  // Entry points not set here stay null from value-initialisation.
  MONITOR m{};
  m.pfnOpenPort = Fake_OpenPort;
  m.pfnStartDocPort = Fake_StartDocPort;
  m.pfnWritePort = Fake_WritePort;
  m.pfnReadPort = Fake_ReadPort;
  m.pfnEndDocPort = Fake_EndDocPort;
  m.pfnClosePort = Fake_ClosePort;
  m.pfnGetPrinterDataFromPort = Fake_GetPrinterDataFromPort;
  return m;
}

// ---- job streams ----

std::string fax_header(const std::string& name) {
  using nx::pjl_line;
  using nx::PjlCommand;
  // The fax job begins with the cancel sequence and UEL, like the other jobs, so make_stream can
  // strip that prefix from later fax jobs in the same way.
  std::string s = nx::pjl_cancel_sequence();
  s += nx::kUel;
  s += pjl_line(PjlCommand::Pjl);
  s += pjl_line(PjlCommand::FaxJob);
  s += pjl_line(PjlCommand::JobName, "Fax-" + name);
  s += pjl_line(PjlCommand::FaxDelay, 0);
  s += pjl_line(PjlCommand::FaxResX, 203);
  s += pjl_line(PjlCommand::FaxResY, 196);
  s += pjl_line(PjlCommand::FaxPhone, "5550123");
  s += pjl_line(PjlCommand::BidiComm, "OFF");
  s += pjl_line(PjlCommand::EnterLanguage);
  return s;
}

std::string fax_trailer() {
  std::string s(nx::kEscE);
  s += nx::kUel;
  s += nx::pjl_line(nx::PjlCommand::Pjl);
  s += nx::pjl_line(nx::PjlCommand::FaxEoj);
  s += nx::kUel;
  return s;
}

// Builds spec.jobs jobs, each a header, spec.pages page records and a trailer; record_ends holds
// the offset just past each page record and job_ends the offset at which each job ends.
Stream make_stream(const StreamSpec& spec) {
  nxtest::TestJob job;
  job.encrypt = spec.encrypt;
  job.key = nxtest::test_key();
  job.compress_mode = spec.compress_mode;
  job.job_name = spec.job_name;
  Stream out;
  const std::string cancel = nx::pjl_cancel_sequence();
  for (int j = 0; j < spec.jobs; ++j) {
    const std::size_t job_start = out.bytes.size();
    std::string header = spec.kind == Kind::Fax ? fax_header(spec.job_name) : nxtest::job_header(job);
    if (spec.duplex) {
      // Only the first DUPLEX=OFF is replaced; its 10 characters give way to DUPLEX=ON.
      if (auto at = header.find("DUPLEX=OFF"); at != std::string::npos) header.replace(at, 10, "DUPLEX=ON");
    }
    // Jobs after the first normally lose the leading cancel sequence; with later_cancel_seq they
    // keep it, and the end of that sequence is also recorded as a job end.
    if (j > 0 && !spec.later_cancel_seq) header.erase(0, cancel.size());
    if (j > 0 && spec.later_cancel_seq) out.job_ends.push_back(out.bytes.size() + cancel.size());
    out.bytes += header;
    for (int p = 0; p < spec.pages; ++p) {
      // Pages of slightly different sizes and content, so no two records are alike.
      const std::uint32_t w = spec.width + 8 * static_cast<std::uint32_t>(p % 3);
      const std::uint32_t h = spec.height + 4 * static_cast<std::uint32_t>(j);
      const nxtest::TestPage page = (p % 2 == 0) ? nxtest::text_page(w, h) : nxtest::halftone_page(w, h);
      out.bytes += nxtest::page_record(page, job);
      out.record_ends.push_back(out.bytes.size());
    }
    out.bytes += spec.kind == Kind::Fax ? fax_trailer()
                                        : nxtest::job_trailer(job, out.bytes.size() - job_start, spec.pages);
    out.job_ends.push_back(out.bytes.size());
  }
  return out;
}

// Builds a page record header followed by data_bytes pseudo-random bytes; the same seed always
// gives the same bytes, and 620 bytes per row is 4960 / 8.
std::string synthetic_record(DWORD data_bytes, unsigned seed, BYTE paper, BYTE tray) {
  nx::PageRecordHeader h;
  h.width = 4960;
  h.height = 7016;
  h.rawSize = 620 * 7016;
  h.dataSize = data_bytes;
  h.paperCode = paper;
  h.trayCode = tray;
  std::array<std::byte, nx::kPageHeaderSize> head{};
  nx::write_page_record_header(h, head);
  std::string r(reinterpret_cast<const char*>(head.data()), head.size());
  std::mt19937 rng(seed);
  r.reserve(r.size() + data_bytes);
  for (DWORD i = 0; i < data_bytes; ++i) r.push_back(static_cast<char>(rng() & 0xFF));
  return r;
}

// ---- what the port received ----

Received split(const std::vector<std::string>& writes) {
  // A SPOOLERJOB notice is recognised only as three separate writes: UEL, the line, UEL; its
  // number and the data offset at which it came are recorded, and all other writes are packets.
  static const std::string kPrefix = "@PJL SET SPOOLERJOB = ";
  const std::string uel(nx::kUel);
  Received r;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (i + 2 < writes.size() && writes[i] == uel && writes[i + 1].starts_with(kPrefix) &&
        writes[i + 2] == uel) {
      r.spoolerjob_lines.push_back(std::stoi(writes[i + 1].substr(kPrefix.size())));
      r.spoolerjob_at.push_back(r.data.size());
      i += 2;
      continue;
    }
    r.packets.push_back(writes[i]);
    r.data += writes[i];
  }
  return r;
}

::testing::AssertionResult packets_respect_pages(const Received& r,
                                                 const std::vector<std::size_t>& record_ends) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < r.packets.size(); ++i) {
    const std::size_t size = r.packets[i].size();
    if (size > kMaxPacket)
      return ::testing::AssertionFailure() << "packet " << i << " has " << size << " bytes";
    for (std::size_t end : record_ends) {
      // A page record end may fall exactly on a packet boundary but not strictly inside a packet:
      // a packet covering [0, 100) passes for an end at 100 and fails for an end at 50.
      if (at < end && end < at + size)
        return ::testing::AssertionFailure() << "packet " << i << " [" << at << ", " << at + size
                                             << ") crosses the page block end at " << end;
    }
    at += size;
  }
  return ::testing::AssertionSuccess();
}

// ---- driving the monitor ----

void feed(HANDLE port, const std::string& data, const std::function<std::size_t()>& next_chunk) {
  std::size_t offset = 0;
  int idle = 0;
  while (offset < data.size()) {
    // Each chunk size is clamped to at least 1 byte and at most what remains, so a callback that
    // returns 0 cannot stall the loop.
    const std::size_t chunk = std::min(std::max<std::size_t>(next_chunk(), 1), data.size() - offset);
    std::size_t done = 0;
    // Resends the rest of the chunk until the monitor has taken all of it; 10000 zero-byte writes
    // in a row fail the test, and an ASSERT here leaves only feed, not the calling test.
    while (done < chunk) {
      DWORD written = 0;
      ASSERT_TRUE(PL_WritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(data.data() + offset + done)),
                               static_cast<DWORD>(chunk - done), &written));
      done += written;
      if (written == 0) {
        ASSERT_LT(++idle, 10000) << "the monitor took nothing for 10000 calls at offset " << offset + done;
      } else {
        idle = 0;
      }
    }
    offset += chunk;
  }
}

void feed_whole(HANDLE port, const std::string& data) {
  feed(port, data, [&] { return data.size(); });
}

// ---- the fixture ----

void LmTest::SetUp() {
  // The fake is reset and the pause, buffer size, tray state and tick source restored before the
  // printer is added, so no state carries over from an earlier test.
  reset_fake();
  nx::langmon::set_pause(no_pause);
  nx::langmon::set_buffer_size(0);
  nx::langmon::tray_state() = LmTrayState{};  // the printer's trays as at load
  nx::langmon::set_tick_source(nullptr);
  nx::spool::PrinterDefinition def;
  def.name = kPrinter;
  def.port = u"USB001";
  def.driver = u"NX Laser GDI";
  std::string error;
  ASSERT_TRUE(nx::spool::add_printer(def, &error)) << error;
  ASSERT_TRUE(OpenPrinter(kPrinter, &printer, nullptr));
  std::u16string doc = u"Report.docx";
  DOC_INFO_1 info{doc.data(), nullptr, nullptr};
  // The document started here supplies the job_id that start_doc and delete_job use.
  job_id = StartDocPrinter(printer, 1, &info);
  ASSERT_NE(job_id, 0u);
}

void LmTest::TearDown() {
  // The open document is ended before its port is closed, then remaining ports are closed, then
  // the printer handles are aborted and closed.
  if (open_doc_port != nullptr) PJLMonEndDocPort(open_doc_port);
  for (HANDLE p : open_ports) PJLMonClosePort(p);
  for (HANDLE h : extra_printers) {
    AbortPrinter(h);
    ClosePrinter(h);
  }
  if (printer != nullptr) {
    AbortPrinter(printer);
    ClosePrinter(printer);
  }
  nx::langmon::set_pause(nullptr);
  nx::langmon::set_buffer_size(0);
  nx::langmon::set_tick_source(nullptr);
  // The document gate must be clear once a test's document has ended.
  EXPECT_FALSE(nx::langmon::document_gate_set()) << "a test left the document gate set";
}

HANDLE LmTest::open_port(const std::u16string& name) {
  MONITOR m = fake_monitor();
  std::u16string port = name;
  std::u16string printer_name = kPrinter;
  HANDLE h = nullptr;
  // The handle is recorded for TearDown; the open failing is reported through EXPECT and nullptr
  // is returned.
  EXPECT_TRUE(PJLMonOpenPortEx(port.data(), printer_name.data(), &h, &m));
  if (h != nullptr) open_ports.push_back(h);
  return h;
}

void LmTest::start_doc(HANDLE port) {
  std::u16string printer_name = kPrinter;
  std::u16string doc = u"Report.docx";
  DOC_INFO_1 info{doc.data(), nullptr, nullptr};
  ASSERT_TRUE(PJLMonStartDocPort(port, printer_name.data(), job_id, 1, reinterpret_cast<LPBYTE>(&info)));
  // Remembered so that TearDown ends the document if the test does not.
  open_doc_port = port;
}

void LmTest::end_doc(HANDLE port) {
  ASSERT_TRUE(PJLMonEndDocPort(port));
  if (open_doc_port == port) open_doc_port = nullptr;
}

void LmTest::close_port(HANDLE port) {
  ASSERT_TRUE(PJLMonClosePort(port));
  // Removed from the list so TearDown does not close the port a second time.
  std::erase(open_ports, port);
}

void LmTest::delete_job() {
  ASSERT_TRUE(SetJob(printer, job_id, 0, nullptr, JOB_CONTROL_DELETE));
}

void LmTest::set_queue_jobs(int extra) {
  // Each extra handle starts its own document, Other 0, Other 1 and so on, so the queue holds that
  // many jobs beyond the fixture's; TearDown aborts and closes them.
  for (int i = 0; i < extra; ++i) {
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinter(kPrinter, &h, nullptr));
    std::u16string doc = u"Other " + std::u16string(1, static_cast<char16_t>(u'0' + i));
    DOC_INFO_1 info{doc.data(), nullptr, nullptr};
    ASSERT_NE(StartDocPrinter(h, 1, &info), 0u);
    extra_printers.push_back(h);
  }
}

}  // namespace lmtest
