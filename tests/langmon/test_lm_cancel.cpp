// The end of a document: which jobs end with a cancel command.
#include <chrono>

#include "lm_test_util.h"
#include "nx/lasterror.h"
#include "nx/pjl-keywords.h"
#include "nx/spool.h"

namespace {

using lmtest::fake;
using lmtest::LmTest;
using lmtest::Stream;
using lmtest::StreamSpec;

const std::string kCancelBlock = nx::pjl_cancel_sequence();  // ESC E, UEL, CANCEL, EOJ, UEL
const std::string kEndBlock =
    std::string(nx::kEscE) + std::string(nx::kUel) + "@PJL EOJ\r\n" + std::string(nx::kUel);

TEST_F(LmTest, TheCancelBlocksAreTheDocumentedBytes) {
  EXPECT_EQ(kCancelBlock.size(), 43u);
  EXPECT_EQ(kEndBlock.size(), 30u);
}

TEST_F(LmTest, AJobDeletedBeforeItsEndGetsTheCancelBlock) {
  const Stream stream = lmtest::make_stream(StreamSpec{});
  HANDLE port = open_port();
  start_doc(port);
  lmtest::feed_whole(port, stream.bytes.substr(0, stream.record_ends[0]));
  delete_job();
  lmtest::feed_whole(port, stream.bytes.substr(stream.record_ends[0]));
  end_doc(port);
  ASSERT_FALSE(fake().writes.empty());
  EXPECT_EQ(fake().writes.back(), kCancelBlock);
  const std::string before = fake().all().substr(0, fake().all().size() - kCancelBlock.size());
  EXPECT_EQ(before, stream.bytes.substr(0, stream.record_ends[0])) << "nothing after the deletion went out";
  EXPECT_EQ(lmtest::split(fake().writes).spoolerjob_lines.size(), 0u);
}

TEST_F(LmTest, ACompletedJobGetsNoBlock) {
  const Stream stream = lmtest::make_stream(StreamSpec{});
  HANDLE port = open_port();
  start_doc(port);
  lmtest::feed_whole(port, stream.bytes);
  end_doc(port);
  const lmtest::Received r = lmtest::split(fake().writes);
  EXPECT_EQ(r.data, stream.bytes);
  EXPECT_EQ(fake().all().find("@PJL CANCEL", stream.bytes.size()), std::string::npos);
}

// A job deleted after its end went out is complete in the printer: no cancel block follows.
TEST_F(LmTest, AJobDeletedAfterItsEndGetsNoBlock) {
  const Stream stream = lmtest::make_stream(StreamSpec{});
  HANDLE port = open_port();
  start_doc(port);
  lmtest::feed_whole(port, stream.bytes);
  delete_job();
  end_doc(port);
  EXPECT_EQ(lmtest::split(fake().writes).data, stream.bytes);
}

TEST_F(LmTest, ARestartedJobIsCancelledInThePrinter) {
  const Stream stream = lmtest::make_stream(StreamSpec{});
  HANDLE port = open_port();
  start_doc(port);
  lmtest::feed_whole(port, stream.bytes.substr(0, stream.record_ends[0]));
  ASSERT_TRUE(SetJob(printer, job_id, 0, nullptr, JOB_CONTROL_RESTART));
  lmtest::feed_whole(port, stream.bytes.substr(stream.record_ends[0]));
  end_doc(port);
  EXPECT_EQ(fake().writes.back(), kCancelBlock);
}

TEST_F(LmTest, APrinterCancelledJobGetsTheShortEndBlock) {
  const Stream stream = lmtest::make_stream(StreamSpec{});
  for (bool complete : {false, true}) {
    lmtest::reset_fake();
    HANDLE port = open_port();
    start_doc(port);
    lmtest::feed_whole(port, complete ? stream.bytes : stream.bytes.substr(0, stream.record_ends[0]));
    nx::langmon::job_state().g_FwCancel = TRUE;  // what the status conversion sets
    end_doc(port);
    close_port(port);
    EXPECT_EQ(fake().writes.back(), kEndBlock) << (complete ? "complete" : "cut short");
    EXPECT_EQ(nx::langmon::job_state().g_FwCancel, FALSE);
  }
}

// In a document of several PJL jobs a deletion during a later job leaves that job half sent: it is
// cancelled in the printer although an earlier job of the document was complete.
TEST_F(LmTest, ADeletionDuringALaterJobOfTheDocumentIsCancelled) {
  StreamSpec spec;
  spec.jobs = 2;
  spec.later_cancel_seq = false;
  const Stream stream = lmtest::make_stream(spec);
  const std::size_t second_page = stream.record_ends[spec.pages];  // the first page of job 2 ends here
  HANDLE port = open_port();
  start_doc(port);
  lmtest::feed_whole(port, stream.bytes.substr(0, stream.job_ends[0]));
  EXPECT_EQ(nx::langmon::job_state().g_JobDone, TRUE);
  lmtest::feed_whole(port, stream.bytes.substr(stream.job_ends[0], second_page - stream.job_ends[0]));
  EXPECT_EQ(nx::langmon::job_state().g_JobDone, FALSE);
  delete_job();
  lmtest::feed_whole(port, stream.bytes.substr(second_page));
  end_doc(port);
  EXPECT_EQ(fake().writes.back(), kCancelBlock);
}

// A document without data leaves nothing half done in the printer: nothing is sent at all.
TEST_F(LmTest, AnEmptyDocumentSendsNothing) {
  HANDLE port = open_port();
  start_doc(port);
  end_doc(port);
  EXPECT_TRUE(fake().writes.empty());
}

TEST_F(LmTest, PassedThroughPortsAreCancelledOnlyWhenTheSpoolerSaysSo) {
  const Stream stream = lmtest::make_stream(StreamSpec{});
  for (bool deleted : {false, true}) {
    lmtest::reset_fake();
    HANDLE port = open_port(u"COM1:");
    start_doc(port);
    lmtest::feed_whole(port, stream.bytes.substr(0, stream.record_ends[0]));
    if (deleted) delete_job();
    end_doc(port);
    close_port(port);
    if (deleted) {
      EXPECT_EQ(fake().writes.back(), kCancelBlock);
    } else {
      EXPECT_EQ(fake().all(), stream.bytes.substr(0, stream.record_ends[0]))
          << "no cancel after a passed-through job";
    }
  }
}

// WritePort takes the whole document into the monitor's buffer, so a port that fails from then on
// leaves bytes the spooler believes delivered: the document end reports it, as it reports a port
// monitor that cannot complete the document, and the port takes the next document normally.
TEST_F(LmTest, ADocumentThatDidNotReachThePortWholeFailsItsEnd) {
  const Stream stream = lmtest::make_stream(StreamSpec{});
  const struct {
    const char* what;
    bool writes_fail, end_fails;
    DWORD error;
  } cases[] = {
      {"the port fails after two writes", true, false, ERROR_WRITE_FAULT},
      {"the port cannot complete the document", false, true, ERROR_DISK_FULL},
  };
  for (const auto& c : cases) {
    lmtest::reset_fake();
    HANDLE port = open_port();
    start_doc(port);
    if (c.writes_fail) {
      fake().fail_write_at = 2;
      fake().failing_writes = 1 << 30;
    }
    fake().fail_end = c.end_fails;
    lmtest::feed_whole(port, stream.bytes);
    SetLastError(0);
    EXPECT_FALSE(PJLMonEndDocPort(port)) << c.what;
    open_doc_port = nullptr;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    EXPECT_EQ(fake().ends, 1) << c.what;
    EXPECT_FALSE(nx::langmon::document_gate_set()) << c.what;
    if (c.writes_fail) {
      EXPECT_LT(fake().all().size(), stream.bytes.size()) << c.what;
    }

    fake().fail_write_at = -1;
    fake().fail_end = false;
    fake().writes.clear();
    start_doc(port);
    lmtest::feed_whole(port, stream.bytes);
    end_doc(port);
    EXPECT_EQ(lmtest::split(fake().writes).data, stream.bytes) << c.what << ": the next document";
    close_port(port);
  }
}

// A port closed in the middle of a document (no EndDocPort) ends that document: the printer gets
// the cancel command, the port monitor its EndDocPort, and the next document of another port does
// not wait for a gate nobody would clear.
TEST_F(LmTest, ClosingAPortInsideADocumentEndsTheDocument) {
  const Stream stream = lmtest::make_stream(StreamSpec{});
  HANDLE port = open_port(u"USB001");
  start_doc(port);
  lmtest::feed_whole(port, stream.bytes.substr(0, stream.record_ends[0]));
  close_port(port);
  open_doc_port = nullptr;
  EXPECT_EQ(fake().ends, 1);
  EXPECT_EQ(fake().closes, 1);
  EXPECT_EQ(fake().writes.back(), kCancelBlock);
  EXPECT_FALSE(nx::langmon::document_gate_set());
  HANDLE other = open_port(u"IP_127.0.0.1");
  const auto before = std::chrono::steady_clock::now();
  start_doc(other);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(400))
      << "waited on the gate";
  end_doc(other);
}

}  // namespace
