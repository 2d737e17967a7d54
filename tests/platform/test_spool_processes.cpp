// The spooler's shared state between processes: what one process does, another sees at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "nx/lasterror.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx_test_root.h"
#include "test_spool_support.h"

namespace {

// Every test starts with "NX Laser" installed on NUL:, so its despools discard their data.
class SpoolProcessTest : public nxtest::RootTest {
 protected:
  void SetUp() override { spooltest::install_printer(u"NX Laser", u"NUL:"); }
};

// Reads JOB_INFO_1 in one call into a fixed 1024-byte buffer. All ones means GetJob failed, as it
// does for a job that no longer exists. memcpy copies the record out of a byte array that may not
// be aligned for it.
DWORD status_of(HANDLE h, DWORD id) {
  BYTE buf[1024];
  DWORD needed = 0;
  if (!GetJob(h, id, 1, buf, sizeof buf, &needed)) return 0xFFFFFFFF;
  JOB_INFO_1 info;
  std::memcpy(&info, buf, sizeof info);
  return info.Status;
}

TEST_F(SpoolProcessTest, AJobDeletedFromAnotherProcessIsSeenDeletingAndRefusesWrites) {
  HANDLE h = spooltest::open_printer(u"NX Laser");
  DOC_INFO_1 doc{const_cast<LPWSTR>(u"long job"), nullptr, nullptr};
  DWORD id = StartDocPrinter(h, 1, &doc);
  ASSERT_NE(id, 0u);
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h, "page1", 5, &written));
  // The status monitor's Delete, in its own process.
  int rc = spooltest::run_in_child([id] {
    HANDLE s = spooltest::open_printer(u"nx laser", PRINTER_ALL_ACCESS);
    if (!s) return 1;
    if (!SetJob(s, id, 0, nullptr, JOB_CONTROL_DELETE)) return 2;
    ClosePrinter(s);
    return 0;
  });
  ASSERT_EQ(rc, 0);
  // The delete made by the other process shows here: the job is marked deleting, and this
  // process's next write and EndDocPrinter fail.
  EXPECT_EQ(status_of(h, id) & JOB_STATUS_DELETING, JOB_STATUS_DELETING);
  EXPECT_FALSE(WritePrinter(h, "page2", 5, &written));
  EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
  EXPECT_FALSE(EndDocPrinter(h));
  ClosePrinter(h);
}

TEST_F(SpoolProcessTest, JobIdsAreUniqueAcrossProcesses) {
  constexpr int kJobs = 25;
  int fds[2][2];
  ASSERT_EQ(::pipe(fds[0]), 0);
  ASSERT_EQ(::pipe(fds[1]), 0);
  // Each of two child processes starts and aborts kJobs jobs on its own handle, writing each id as
  // a raw DWORD to its own pipe.
  auto submitter = [](int fd) {
    return [fd] {
      HANDLE h = spooltest::open_printer(u"NX Laser");
      if (!h) return 1;
      for (int i = 0; i < kJobs; ++i) {
        DOC_INFO_1 doc{const_cast<LPWSTR>(u"job"), nullptr, nullptr};
        DWORD id = StartDocPrinter(h, 1, &doc);
        if (!id || ::write(fd, &id, sizeof id) != sizeof id) return 2;
        if (!AbortPrinter(h)) return 3;  // frees the id's files so that ids could be reused
      }
      ClosePrinter(h);
      return 0;
    };
  };
  pid_t a = spooltest::start_child(submitter(fds[0][1]));
  pid_t b = spooltest::start_child(submitter(fds[1][1]));
  ::close(fds[0][1]);
  ::close(fds[1][1]);
  std::vector<DWORD> ids;
  // The parent closed its write ends, so each read loop stops at end of file once that child's
  // write end has closed.
  for (auto& fd : fds) {
    DWORD id;
    while (::read(fd[0], &id, sizeof id) == sizeof id) ids.push_back(id);
    ::close(fd[0]);
  }
  ASSERT_EQ(spooltest::wait_child(a), 0);
  ASSERT_EQ(spooltest::wait_child(b), 0);
  ASSERT_EQ(ids.size(), 2u * kJobs);
  // All 50 ids must be distinct, and none may be 0.
  EXPECT_EQ(std::set<DWORD>(ids.begin(), ids.end()).size(), ids.size());
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), 0);
}

TEST_F(SpoolProcessTest, PrinterStatusSetInOneProcessIsReadInAnother) {
  int rc = spooltest::run_in_child([] {
    HANDLE s = spooltest::open_printer(u"NX Laser", PRINTER_ALL_ACCESS);
    if (!s) return 1;
    // The status value travels in the pointer argument, as PRINTER_CONTROL_SET_STATUS expects.
    BOOL ok = SetPrinter(s, 0, reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(PRINTER_STATUS_DOOR_OPEN)),
                         PRINTER_CONTROL_SET_STATUS);
    ClosePrinter(s);
    return ok ? 0 : 2;
  });
  ASSERT_EQ(rc, 0);
  nx::spool::PrinterSummary p;
  ASSERT_TRUE(nx::spool::get_printer(u"NX Laser", p));
  // get_printer in this process sees the status that the child set.
  EXPECT_EQ(p.status, PRINTER_STATUS_DOOR_OPEN);
}

TEST_F(SpoolProcessTest, AJobLeftByADeadProcessIsRemovedByDelete) {
  DWORD id = 0;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The job id comes back through the pipe rather than through the captured variables, because the
  // job is started in another process.
  int rc = spooltest::run_in_child([&] {
    HANDLE h = spooltest::open_printer(u"NX Laser");
    DOC_INFO_1 doc{const_cast<LPWSTR>(u"crashed"), nullptr, nullptr};
    DWORD job = StartDocPrinter(h, 1, &doc);
    if (::write(fds[1], &job, sizeof job) != sizeof job) return 1;
    ::_exit(0);  // dies without ending the job
  });
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(::read(fds[0], &id, sizeof id), static_cast<ssize_t>(sizeof id));
  ::close(fds[0]);
  ::close(fds[1]);
  HANDLE h = spooltest::open_printer(u"NX Laser");
  // A job whose process died without ending it still shows as spooling.
  EXPECT_EQ(status_of(h, id), JOB_STATUS_SPOOLING);
  ASSERT_TRUE(SetJob(h, id, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_EQ(status_of(h, id), 0xFFFFFFFFu) << "the orphaned job is gone";
  ClosePrinter(h);
}

// A process that dies while its despool writes an output file under a temporary name: the next
// look at the queue removes that file and keeps the job, interrupted, with its data.
TEST_F(SpoolProcessTest, ADeadProcessesTemporaryOutputGoesAndItsJobIsInterrupted) {
  // The temporary name extends the output name. out.prn itself holds earlier output that must
  // survive the cleanup.
  const std::filesystem::path temp = root() / "out.prn.nxtmp.AbC123";
  const std::filesystem::path unrelated = root() / "out.prn";
  std::ofstream(unrelated) << "the previous output";
  DWORD id = 0;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int rc = spooltest::run_in_child([&] {
    HANDLE h = spooltest::open_printer(u"NX Laser");
    DOC_INFO_1 doc{const_cast<LPWSTR>(u"crashed"), nullptr, nullptr};
    DWORD job = StartDocPrinter(h, 1, &doc);
    DWORD written = 0;
    if (job == 0 || !WritePrinter(h, "page", 4, &written)) return 1;
    std::ofstream(temp) << "half a job";
    // Links the temporary file to the job so that a later cleanup can find it after this process
    // dies.
    nx::spool::note_partial_output(temp.string(), job);
    if (::write(fds[1], &job, sizeof job) != sizeof job) return 1;
    ::_exit(0);  // dies in the middle
  });
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(::read(fds[0], &id, sizeof id), static_cast<ssize_t>(sizeof id));
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(std::filesystem::exists(temp));
  // The cleanup counts one abandoned job and deletes only the noted temporary file. It keeps the
  // job, interrupted and not complete, with its 4 data bytes.
  EXPECT_EQ(nx::spool::remove_abandoned_jobs(), 1u);
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_TRUE(std::filesystem::exists(unrelated)) << "only the temporary file goes";
  nx::spool::JobKeeping keeping;
  ASSERT_TRUE(nx::spool::job_keeping(id, keeping));
  EXPECT_TRUE(keeping.interrupted);
  EXPECT_FALSE(keeping.complete) << "it died while the job was made";
  EXPECT_EQ(keeping.data_bytes, 4u);
  EXPECT_EQ(nx::spool::remove_abandoned_jobs(), 0u) << "found once";
  std::string error;
  // A retry is refused because the job's data was never completed; only a delete removes the job.
  EXPECT_FALSE(nx::spool::retry_job(id, error));
  EXPECT_NE(error.find("incomplete"), std::string::npos) << error;
  HANDLE h = spooltest::open_printer(u"NX Laser");
  ASSERT_TRUE(SetJob(h, id, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_EQ(status_of(h, id), 0xFFFFFFFFu);
  ClosePrinter(h);
}

}  // namespace
