/*
 * Tests the spooler API: printers installed through spooltest::install_printer, handles from
 * OpenPrinter, and jobs that run from StartDocPrinter through WritePrinter to EndDocPrinter. Job
 * and printer queries use the two-call size protocol. Each job keeps a .job record and a .spl data
 * file in the jobs folder of the Spool folder, and job_files counts these to show that ended,
 * aborted and deleted jobs leave nothing. EndDocPrinter despools to the port: FILE: ports and
 * plain paths get the written bytes, NUL: discards them, and an unknown port fails. A function
 * passed to set_despooler receives the ended job until null is set again. Despooler callbacks
 * share global state with their tests, and each test clears the despooler before an assertion
 * could end it early.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "nx/lasterror.h"
#include "nx/root.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx/strings.h"
#include "nx_test_root.h"
#include "test_spool_support.h"

namespace {

// Fixture whose out.prn under the test root serves as the target of file ports.
class SpoolTest : public nxtest::RootTest {
 protected:
  std::filesystem::path out() const { return root() / "out.prn"; }
  // A FILE: port naming out.prn by its absolute path, in UTF-16.
  std::u16string file_port() const { return u"FILE:" + nx::to_utf16(out().string()); }
  void install(const std::u16string& port) { spooltest::install_printer(u"NX Laser", port); }
  // Counts .job and .spl files in the jobs folder. The error_code overload makes a missing folder
  // count as zero instead of throwing.
  size_t job_files() const {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(nx::folder(nx::Folder::Spool) / "jobs", ec)) {
      std::string name = e.path().filename().string();
      if (name.ends_with(".job") || name.ends_with(".spl")) ++n;
    }
    return n;
  }
};

// Starts a level 1 document and returns the job id, which is 0 on failure. The const_casts only
// satisfy DOC_INFO_1's non-const string fields.
DWORD start_doc(HANDLE h, const char16_t* name, const char16_t* output = nullptr) {
  DOC_INFO_1 doc{const_cast<LPWSTR>(name), const_cast<LPWSTR>(output), nullptr};
  return StartDocPrinter(h, 1, &doc);
}

// True only when the call succeeds and takes every byte; a short write counts as failure.
bool write(HANDLE h, const std::vector<BYTE>& data) {
  DWORD written = 0;
  return WritePrinter(h, data.data(), static_cast<DWORD>(data.size()), &written) && written == data.size();
}

// JOB_INFO_1 of one job through the two-call protocol.
std::vector<BYTE> get_job(HANDLE h, DWORD id) {
  DWORD needed = 0;
  // The sizing call must fail with ERROR_INSUFFICIENT_BUFFER. Success with a null buffer, or any
  // other error, yields an empty vector, which callers read as "no such job".
  if (GetJob(h, id, 1, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
  std::vector<BYTE> buf(needed);
  if (!GetJob(h, id, 1, buf.data(), needed, &needed)) return {};
  return buf;
}

DWORD job_status(HANDLE h, DWORD id) {
  std::vector<BYTE> b = get_job(h, id);
  // All ones marks a job that could not be read, since a real status may be 0.
  return b.empty() ? 0xFFFFFFFF : reinterpret_cast<JOB_INFO_1*>(b.data())->Status;
}

TEST_F(SpoolTest, GetPrinterLevel2TwoCallProtocolAndFields) {
  install(u"USB001");
  HANDLE h = spooltest::open_printer(u"nx laser");
  ASSERT_NE(h, nullptr);
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinter(h, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_GT(needed, sizeof(PRINTER_INFO_2));
  // A buffer even one byte short of needed must still be refused.
  std::vector<BYTE> buf(needed - 1);
  EXPECT_FALSE(GetPrinter(h, 2, buf.data(), needed - 1, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Two queued jobs count in cJobs; a status set by SetPrinter shows in Status.
  HANDLE j1 = spooltest::open_printer(u"NX Laser");
  HANDLE j2 = spooltest::open_printer(u"NX Laser");
  ASSERT_NE(start_doc(j1, u"one"), 0u);
  ASSERT_NE(start_doc(j2, u"two"), 0u);
  // With PRINTER_CONTROL_SET_STATUS the status value travels in the pointer argument itself, hence
  // the integer-to-pointer cast.
  ASSERT_TRUE(SetPrinter(h, 0, reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(PRINTER_STATUS_PAPER_OUT)),
                         PRINTER_CONTROL_SET_STATUS));
  ASSERT_FALSE(GetPrinter(h, 2, nullptr, 0, &needed));
  buf.assign(needed, 0xCC);
  ASSERT_TRUE(GetPrinter(h, 2, buf.data(), needed, &needed));
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2*>(buf.data());
  EXPECT_EQ(std::u16string(pi->pPrinterName), u"NX Laser");  // installed spelling
  EXPECT_EQ(std::u16string(pi->pPortName), u"USB001");
  EXPECT_EQ(std::u16string(pi->pDriverName), u"NX Laser GDI");
  EXPECT_EQ(std::u16string(pi->pServerName), u"");  // local: not shared
  EXPECT_EQ(pi->Attributes, PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_ENABLE_BIDI);
  EXPECT_EQ(pi->Status, PRINTER_STATUS_PAPER_OUT);
  EXPECT_EQ(pi->cJobs, 2u);
  // Every string lies inside the caller's buffer, after the record.
  for (const WCHAR* s : {pi->pPrinterName, pi->pPortName, pi->pDriverName, pi->pDatatype}) {
    const BYTE* p = reinterpret_cast<const BYTE*>(s);
    EXPECT_GE(p, buf.data() + sizeof(PRINTER_INFO_2));
    EXPECT_LT(p, buf.data() + needed);
  }
  // Aborting j1 and then setting a null status lowers cJobs to 1 and Status to 0.
  EXPECT_TRUE(AbortPrinter(j1));
  ASSERT_TRUE(SetPrinter(h, 0, nullptr, PRINTER_CONTROL_SET_STATUS));
  ASSERT_TRUE(GetPrinter(h, 2, buf.data(), static_cast<DWORD>(buf.size()), &needed));
  pi = reinterpret_cast<const PRINTER_INFO_2*>(buf.data());
  EXPECT_EQ(pi->cJobs, 1u);
  EXPECT_EQ(pi->Status, 0u);
  // Level 1 is refused with ERROR_INVALID_LEVEL even though the buffer is large.
  EXPECT_FALSE(GetPrinter(h, 1, buf.data(), static_cast<DWORD>(buf.size()), &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  for (HANDLE x : {h, j1, j2}) EXPECT_TRUE(ClosePrinter(x));
  // j2 still holds an unfinished job when its handle closes, and the job is dropped with it.
  EXPECT_EQ(job_files(), 0u) << "closing a handle with an unfinished job drops the job";
}

TEST_F(SpoolTest, PrintersAreInstalledOnceAndOpenedByAnySpelling) {
  install(u"NUL:");
  nx::spool::PrinterDefinition dup;
  // Names match without regard to case, so "nx LASER" collides with the installed "NX Laser".
  dup.name = u"nx LASER";
  std::string error;
  EXPECT_FALSE(nx::spool::add_printer(dup, &error));
  EXPECT_EQ(GetLastError(), ERROR_PRINTER_ALREADY_EXISTS);
  EXPECT_NE(error.find("already installed"), std::string::npos) << error;
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinter(u"Other", &h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  // A port-monitor style name is not accepted as a printer name.
  EXPECT_FALSE(OpenPrinter(u",XcvPort USB001", &h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  auto list = nx::spool::list_printers();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].definition.language_monitor, u"/opt/nx/liblangmon.so");
  // set_port and get_printer also match printer names in any case.
  ASSERT_TRUE(nx::spool::set_port(u"NX LASER", u"IP_192.0.2.7"));
  ASSERT_TRUE(nx::spool::get_printer(u"nx laser", list[0]));
  EXPECT_EQ(list[0].definition.port, u"IP_192.0.2.7");
  ASSERT_TRUE(nx::spool::delete_printer(u"NX Laser"));
  EXPECT_TRUE(nx::spool::list_printers().empty());
  EXPECT_FALSE(OpenPrinter(u"NX Laser", &h, nullptr));
}

TEST_F(SpoolTest, AJobCarriesItsFieldsAndFilePortGetsExactlyTheWrittenBytes) {
  install(file_port());
  HANDLE h = spooltest::open_printer(u"NX Laser");
  ASSERT_NE(h, nullptr);
  DWORD id = start_doc(h, u"Quarterly report.pdf");
  ASSERT_NE(id, 0u);
  std::vector<BYTE> b = get_job(h, id);
  ASSERT_FALSE(b.empty());
  const auto* ji = reinterpret_cast<const JOB_INFO_1*>(b.data());
  EXPECT_EQ(ji->JobId, id);
  EXPECT_EQ(std::u16string(ji->pDocument), u"Quarterly report.pdf");
  EXPECT_EQ(std::u16string(ji->pPrinterName), u"NX Laser");
  EXPECT_FALSE(std::u16string(ji->pUserName).empty());
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  EXPECT_EQ(nx::to_utf8(ji->pMachineName), host);
  EXPECT_EQ(ji->Status, JOB_STATUS_SPOOLING);
  EXPECT_GE(ji->Submitted.wYear, 2024);

  // Writes of several sizes, one crossing the despooler's 256 KiB chunks.
  std::vector<BYTE> expected;
  // The sizes include an empty write and one of 300000 bytes, which is more than one 256 KiB
  // (262144-byte) chunk. Each byte depends on its offset in the whole stream and on the part size,
  // so a chunk that is reordered, dropped or repeated changes the output.
  for (size_t size : {1u, 0u, 77u, 300000u, 512u}) {
    std::vector<BYTE> part(size);
    for (size_t i = 0; i < size; ++i) part[i] = static_cast<BYTE>((expected.size() + i) * 31 + size);
    ASSERT_TRUE(StartPagePrinter(h));
    ASSERT_TRUE(write(h, part));
    ASSERT_TRUE(EndPagePrinter(h));
    expected.insert(expected.end(), part.begin(), part.end());
  }
  // Five StartPage/EndPage pairs give TotalPages 5, including the page whose write was empty.
  EXPECT_EQ(reinterpret_cast<const JOB_INFO_1*>(get_job(h, id).data())->TotalPages, 5u);
  ASSERT_TRUE(EndDocPrinter(h)) << nx::spool::last_spool_error();
  EXPECT_EQ(spooltest::read_file(out()), expected);
  EXPECT_EQ(job_files(), 0u) << "a despooled job leaves no record and no data";
  // After the despool the job no longer exists, and the handle has no open document, so a further
  // write fails with ERROR_SPL_NO_STARTDOC.
  EXPECT_FALSE(GetJob(h, id, 1, nullptr, 0, nullptr));
  DWORD written = 0;
  EXPECT_FALSE(WritePrinter(h, "x", 1, &written));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
  ClosePrinter(h);
}

TEST_F(SpoolTest, OutputFileOfTheDocumentWinsOverThePortAndNulDiscards) {
  install(u"NUL:");
  HANDLE h = spooltest::open_printer(u"NX Laser");
  std::u16string target = nx::to_utf16((root() / "to-file.prn").string());
  // The output file given in DOC_INFO_1 takes precedence over the NUL: port.
  ASSERT_NE(start_doc(h, u"doc", target.c_str()), 0u);
  ASSERT_TRUE(write(h, {1, 2, 3}));
  ASSERT_TRUE(EndDocPrinter(h));
  EXPECT_EQ(spooltest::read_file(root() / "to-file.prn"), (std::vector<BYTE>{1, 2, 3}));
  ASSERT_NE(start_doc(h, u"doc"), 0u);
  ASSERT_TRUE(write(h, {4, 5}));
  // Without an output file the NUL: port takes the bytes and discards them, and the job still ends
  // successfully.
  EXPECT_TRUE(EndDocPrinter(h));
  EXPECT_EQ(job_files(), 0u);
  ClosePrinter(h);
}

TEST_F(SpoolTest, UnknownPortKeepsTheJobInErrorUntilDeleted) {
  install(u"USB001");
  HANDLE h = spooltest::open_printer(u"NX Laser");
  DWORD id = start_doc(h, u"doc");
  ASSERT_TRUE(write(h, {9, 9, 9}));
  // The despool to USB001 fails with ERROR_UNKNOWN_PORT, and last_spool_error names the port.
  EXPECT_FALSE(EndDocPrinter(h));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PORT);
  EXPECT_NE(nx::spool::last_spool_error().find("USB001"), std::string::npos) << nx::spool::last_spool_error();
  // The failed job stays in the queue with JOB_STATUS_ERROR and keeps its data as <id>.spl.
  EXPECT_EQ(job_status(h, id) & JOB_STATUS_ERROR, JOB_STATUS_ERROR);
  EXPECT_EQ(spooltest::read_file(nx::folder(nx::Folder::Spool) / "jobs" / (std::to_string(id) + ".spl")),
            (std::vector<BYTE>{9, 9, 9}));
  // Nobody owns it any more: delete removes it at once.
  EXPECT_TRUE(SetJob(h, id, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_EQ(job_files(), 0u);
  ClosePrinter(h);
}

TEST_F(SpoolTest, DeleteAndCancelMakeTheJobDeletingAndStopItsWrites) {
  install(file_port());
  // Each command goes through a second handle while the first handle still has its document open.
  for (DWORD command : {JOB_CONTROL_DELETE, JOB_CONTROL_CANCEL}) {
    SCOPED_TRACE(command);
    HANDLE h = spooltest::open_printer(u"NX Laser");
    HANDLE monitor = spooltest::open_printer(u"NX Laser");
    DWORD id = start_doc(h, u"doc");
    ASSERT_TRUE(write(h, {1}));
    ASSERT_TRUE(SetJob(monitor, id, 0, nullptr, command));
    // The job stays queued and marked deleting until its writer acts. The next write fails with
    // ERROR_PRINT_CANCELLED and sets written to 0, and EndDocPrinter fails the same way without
    // despooling.
    EXPECT_EQ(job_status(h, id), JOB_STATUS_SPOOLING | JOB_STATUS_DELETING);
    DWORD written = 5;
    EXPECT_FALSE(WritePrinter(h, "ab", 2, &written));
    EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(EndDocPrinter(h));
    EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
    EXPECT_FALSE(std::filesystem::exists(out())) << "a deleted job is not despooled";
    EXPECT_EQ(job_files(), 0u);
    ClosePrinter(h);
    ClosePrinter(monitor);
  }
}

TEST_F(SpoolTest, JobControlCommandsSetTheirStatusBits) {
  install(u"NUL:");
  HANDLE h = spooltest::open_printer(u"NX Laser");
  DWORD id = start_doc(h, u"doc");
  struct Case {
    DWORD command;
    DWORD status;
  };
  // Status bits accumulate. RESTART's bit stays through later commands, PAUSE adds PAUSED and
  // RESUME clears it, and both LAST_PAGE_EJECTED and SENT_TO_PRINTER set PRINTED.
  const Case cases[] = {
      {JOB_CONTROL_RESTART, JOB_STATUS_SPOOLING | JOB_STATUS_RESTART},
      {JOB_CONTROL_PAUSE, JOB_STATUS_SPOOLING | JOB_STATUS_RESTART | JOB_STATUS_PAUSED},
      {JOB_CONTROL_RESUME, JOB_STATUS_SPOOLING | JOB_STATUS_RESTART},
      {JOB_CONTROL_LAST_PAGE_EJECTED, JOB_STATUS_SPOOLING | JOB_STATUS_RESTART | JOB_STATUS_PRINTED},
      {JOB_CONTROL_SENT_TO_PRINTER, JOB_STATUS_SPOOLING | JOB_STATUS_RESTART | JOB_STATUS_PRINTED},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetJob(h, id, 0, nullptr, c.command)) << c.command;
    EXPECT_EQ(job_status(h, id), c.status) << c.command;
  }
  // Unknown command 99 and a job id 1000 past the real one both fail with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(SetJob(h, id, 0, nullptr, 99));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetJob(h, id + 1000, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A job of another printer is not reachable through this handle.
  spooltest::install_printer(u"Second");
  HANDLE other = spooltest::open_printer(u"Second");
  // A handle to a different printer cannot reach this job.
  EXPECT_FALSE(SetJob(other, id, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_TRUE(AbortPrinter(h));
  EXPECT_EQ(job_files(), 0u);
  ClosePrinter(h);
  ClosePrinter(other);
}

TEST_F(SpoolTest, EnumJobsListsTheQueueInOrder) {
  install(u"NUL:");
  std::vector<HANDLE> handles;
  std::vector<DWORD> ids;
  for (const char16_t* doc : {u"PreHeat", u"second", u"third"}) {
    handles.push_back(spooltest::open_printer(u"NX Laser"));
    ids.push_back(start_doc(handles.back(), doc));
  }
  DWORD needed = 0, returned = 9;
  // The arguments ask for jobs from index 0, up to 255 of them, at level 1. The failed sizing call
  // sets returned to 0 even though it started at 9.
  EXPECT_FALSE(EnumJobs(handles[0], 0, 255, 1, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(returned, 0u);
  std::vector<BYTE> buf(needed);
  ASSERT_TRUE(EnumJobs(handles[0], 0, 255, 1, buf.data(), needed, &needed, &returned));
  ASSERT_EQ(returned, 3u);
  const auto* jobs = reinterpret_cast<const JOB_INFO_1*>(buf.data());
  for (DWORD i = 0; i < 3; ++i) {
    EXPECT_EQ(jobs[i].JobId, ids[i]);
    // Position counts from 1 in queue order.
    EXPECT_EQ(jobs[i].Position, i + 1);
  }
  EXPECT_EQ(std::u16string(jobs[0].pDocument), u"PreHeat");
  // FirstJob 1 with count 1 selects only the second queued job.
  ASSERT_FALSE(EnumJobs(handles[0], 1, 1, 1, nullptr, 0, &needed, &returned));
  buf.assign(needed, 0);
  ASSERT_TRUE(EnumJobs(handles[0], 1, 1, 1, buf.data(), needed, &needed, &returned));
  ASSERT_EQ(returned, 1u);
  EXPECT_EQ(reinterpret_cast<const JOB_INFO_1*>(buf.data())->JobId, ids[1]);
  for (HANDLE h : handles) ClosePrinter(h);
  // An empty queue is a valid answer.
  HANDLE h = spooltest::open_printer(u"NX Laser");
  // An empty queue succeeds even with a null buffer, needing 0 bytes.
  EXPECT_TRUE(EnumJobs(h, 0, 255, 1, nullptr, 0, &needed, &returned));
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(returned, 0u);
  ClosePrinter(h);
}

// What the test despooler saw.
struct Seen {
  int calls = 0;
  nx::spool::DespoolJob job;
  std::vector<BYTE> data;
  // The job's status as read from inside the despool call.
  DWORD status_inside = 0;
};
// Global so that the free function recording_despooler can reach it; the test that uses it resets
// it first.
Seen seen;

// Records the job and reads its data file while the file still exists. It then queries the job's
// status through job.printer, the handle carried in the DespoolJob.
bool recording_despooler(const nx::spool::DespoolJob& job, std::string&) {
  ++seen.calls;
  seen.job = job;
  seen.data = spooltest::read_file(job.data_file);
  std::vector<BYTE> b = get_job(job.printer, job.job_id);
  seen.status_inside = b.empty() ? 0 : reinterpret_cast<JOB_INFO_1*>(b.data())->Status;
  return true;
}

TEST_F(SpoolTest, AnInstalledDespoolerGetsTheEndedJob) {
  install(u"USB001");
  seen = Seen{};
  nx::spool::set_despooler(&recording_despooler);
  HANDLE h = spooltest::open_printer(u"NX Laser");
  DWORD id = start_doc(h, u"via monitor");
  ASSERT_TRUE(write(h, {0x1B, 'E'}));
  bool ended = EndDocPrinter(h);
  nx::spool::set_despooler(nullptr);
  ASSERT_TRUE(ended);
  ASSERT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.job.job_id, id);
  EXPECT_EQ(seen.job.port_name, u"USB001");
  EXPECT_EQ(seen.job.language_monitor, u"/opt/nx/liblangmon.so");
  EXPECT_EQ(seen.job.document, u"via monitor");
  EXPECT_EQ(seen.data, (std::vector<BYTE>{0x1B, 'E'}));
  // During its despool the job shows JOB_STATUS_PRINTING.
  EXPECT_EQ(seen.status_inside, JOB_STATUS_PRINTING);
  EXPECT_EQ(job_files(), 0u);
  ClosePrinter(h);
}

// Despools of one port never overlap. The despooler below notes when two are inside at once; the
// first one stays inside until the second arrives or a while has passed, so a second despool that
// is let in while the first is still busy is always seen.
std::atomic<int> despools_inside{0};
std::atomic<int> despools_entered{0};
std::atomic<bool> despools_overlapped{false};

bool overlap_despooler(const nx::spool::DespoolJob&, std::string&) {
  if (despools_inside.fetch_add(1) + 1 > 1) despools_overlapped = true;
  despools_entered.fetch_add(1);
  // Waits up to 150 × 10 ms = 1.5 s for a second entry. If despools overlap, the second one enters
  // while the first is still counted in despools_inside. If they are serialized, the first waits
  // the full 1.5 s and the second returns at once.
  for (int i = 0; i < 150 && despools_entered.load() < 2; ++i) ::usleep(10000);
  despools_inside.fetch_sub(1);
  return true;
}

// Prints one short job through its own handle and always closes that handle. The result is true
// only if start, write and end all succeed.
bool print_one(const std::u16string& printer, const char16_t* document, const char16_t* output = nullptr) {
  HANDLE h = spooltest::open_printer(printer);
  if (h == nullptr) return false;
  const DWORD id = start_doc(h, document, output);
  const bool ok = id != 0 && write(h, {0x1B, 'E'}) && EndDocPrinter(h);
  ClosePrinter(h);
  return ok;
}

// Three printers reach out.prn: through a FILE: port, through a path via sub/.., and through NUL:
// with a per-document output path via /./. Each case runs the FILE: printer in parallel with one
// other printer and expects their despools not to overlap.
TEST_F(SpoolTest, AFileIsOnePortUnderEveryNameThatReachesIt) {
  std::filesystem::create_directories(root() / "sub");
  spooltest::install_printer(u"By FILE", u"FILE:" + nx::to_utf16(out().string()));
  spooltest::install_printer(u"By path", nx::to_utf16((root() / "sub" / ".." / "out.prn").string()));
  spooltest::install_printer(u"By output", u"NUL:");
  struct Case {
    const char16_t* second_printer;
    const char16_t* output;
  };
  for (const Case& c : {Case{u"By path", nullptr}, Case{u"By output", nullptr}}) {
    despools_inside = 0;
    despools_entered = 0;
    despools_overlapped = false;
    nx::spool::set_despooler(&overlap_despooler);
    const std::u16string other_output = nx::to_utf16((root() / "." / "out.prn").string());
    bool first = false, second = false;
    std::thread a([&] { first = print_one(u"By FILE", u"first"); });
    std::thread b([&] {
      second =
          print_one(c.second_printer, u"second",
                    std::u16string_view(c.second_printer) == u"By output" ? other_output.c_str() : nullptr);
    });
    a.join();
    b.join();
    nx::spool::set_despooler(nullptr);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    // Both despools must have run, so the absence of overlap is not simply a missing despool.
    EXPECT_EQ(despools_entered.load(), 2);
    EXPECT_FALSE(despools_overlapped.load())
        << nx::to_utf8(c.second_printer) << ": two jobs were sent to one file at once";
  }
}

// The job ahead holds the port until the test lets it go; the job behind it is deleted while it
// waits and must end without waiting for the one ahead.
std::atomic<bool> port_held{false};
std::atomic<bool> release_port{false};

// Only the job named "ahead" holds the port, until release_port is set or 2000 × 10 ms = 20 s
// pass; any other job returns at once.
bool holding_despooler(const nx::spool::DespoolJob& job, std::string&) {
  if (nx::to_utf8(job.document) != "ahead") return true;
  port_held = true;
  for (int i = 0; i < 2000 && !release_port.load(); ++i) ::usleep(10000);
  port_held = false;
  return true;
}

TEST_F(SpoolTest, AJobWaitingForItsPortEndsWhenItIsDeleted) {
  install(file_port());
  port_held = false;
  release_port = false;
  nx::spool::set_despooler(&holding_despooler);
  std::thread ahead([&] { EXPECT_TRUE(print_one(u"NX Laser", u"ahead")); });
  // Waits up to 10 s for the "ahead" job to enter its despool.
  for (int i = 0; i < 1000 && !port_held.load(); ++i) ::usleep(10000);
  ASSERT_TRUE(port_held.load());

  HANDLE h = spooltest::open_printer(u"NX Laser");
  const DWORD id = start_doc(h, u"behind");
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(write(h, {0x1B, 'E'}));
  std::atomic<bool> ended{false};
  std::atomic<bool> ended_while_held{false};
  std::atomic<DWORD> error{0};
  // EndDocPrinter runs in its own thread because it may block behind the held port.
  // ended_while_held records whether it returned before the port was released.
  std::thread behind([&] {
    const BOOL ok = EndDocPrinter(h);
    error = ok ? 0 : GetLastError();
    ended_while_held = port_held.load();
    ended = true;
  });
  // The job behind is sent (and so waits for the port) once it shows as printing.
  for (int i = 0; i < 1000 && !ended.load() && !(job_status(h, id) & JOB_STATUS_PRINTING); ++i)
    ::usleep(10000);
  HANDLE other = spooltest::open_printer(u"NX Laser");
  // Deleting through a separate handle must let the waiting EndDocPrinter return with
  // ERROR_PRINT_CANCELLED.
  EXPECT_TRUE(SetJob(other, id, 0, nullptr, JOB_CONTROL_DELETE));
  ClosePrinter(other);
  // The port is released only after "behind" has joined. A job behind that waited for the port
  // would hang until the 20 s limit and then see port_held false.
  behind.join();
  release_port = true;
  ahead.join();
  nx::spool::set_despooler(nullptr);
  EXPECT_EQ(error.load(), ERROR_PRINT_CANCELLED);
  EXPECT_TRUE(ended_while_held.load()) << "the deleted job waited for the job ahead of it";
  ClosePrinter(h);
  EXPECT_EQ(job_files(), 0u);
}

TEST_F(SpoolTest, SpoolFilesArePrivate) {
  install(u"NUL:");
  HANDLE h = spooltest::open_printer(u"NX Laser");
  DWORD id = start_doc(h, u"secret");
  std::filesystem::path jobs = nx::folder(nx::Folder::Spool) / "jobs";
  // Both job files exist as soon as the document starts, and they are owner read/write only.
  for (const auto& p : {jobs / (std::to_string(id) + ".spl"), jobs / (std::to_string(id) + ".job")}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
  }
  struct stat st {};
  ASSERT_EQ(::stat(jobs.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ClosePrinter(h);
}

}  // namespace
