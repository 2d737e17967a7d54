// The status step in the write path: elements held while the printer reports an error and let go
// when it clears, the printer queried before the right elements only, the exchanges' retries, the
// capability record stored, and the last status kept for `nxprint status`.
#include <filesystem>
#include <fstream>
#include <string>

#include "lm_test_util.h"
#include "nx/dbglog.h"
#include "nx/last-status.h"
#include "nx/misc-path.h"
#include "nx/pjl-keywords.h"
#include "nx/profile.h"
#include "nx/root.h"
#include "nx/spool.h"
#include "nx/status-list.h"
#include "nx/status-record.h"
#include "nx/strings.h"

namespace {

using lmtest::fake;
using lmtest::LmTest;
using lmtest::Received;
using lmtest::Stream;
using lmtest::StreamSpec;

// A printer with A4 (paper 9) in its three trays; `main_tray_empty` takes the paper out of tray 1.
std::string printer_status(bool main_tray_empty = false, LONG main_tray_paper = 9) {
  nx::StatusRecordWriter w(nx::kStatusRecordTag);
  const std::int32_t paper[] = {9, main_tray_paper, 9}, quantity[] = {1, main_tray_empty ? 0 : 1, 1},
                     open[] = {0, 0, 0};
  w.array_entry(11, 1, paper);
  w.array_entry(12, 1, quantity);
  w.array_entry(10, 1, open);
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// The job bytes that reached the port so far.
std::size_t delivered() {
  return lmtest::split(fake().writes).data.size();
}

// The shared status file, as the monitor finds it.
std::u16string status_file() {
  WCHAR path[MAX_PATH] = {};
  EXPECT_TRUE(MISC_GetPathName(path, MAX_PATH, MISC_PATH_COMMON_DOCUMENTS | MISC_PATH_STATUS_FILE));
  return std::u16string(nx::u16view(path));
}

nx::LastStatusRecord last_status() {
  nx::LastStatusRecord r;
  EXPECT_TRUE(nx::read_last_status(lmtest::kPrinter, r));
  return r;
}

// Query 0 is the job header's, query 1 page 1's, query 2 page 2's: from there the main tray is
// empty for `held` queries. Page 2 must not arrive meanwhile, and the last status says why.
TEST_F(LmTest, APageIsHeldWhileTheTrayIsEmptyAndGoesOutWhenItIsFilled) {
  StreamSpec spec;
  spec.pages = 4;
  const Stream stream = lmtest::make_stream(spec);
  constexpr int kHeld = 5;
  int checked = 0;
  fake().answer_status = [&](int query) {
    if (query > 2 && query <= 2 + kHeld) {
      // The step before this one held page 2.
      EXPECT_EQ(delivered(), stream.record_ends[0]) << "query " << query << ": page 2 went out while held";
      const auto r = last_status();
      EXPECT_TRUE(r.held);
      EXPECT_EQ(r.errors, 1);
      EXPECT_EQ(nx::to_utf8(r.status), " 270|");
      ++checked;
    }
    return printer_status(query >= 2 && query < 2 + kHeld);
  };
  HANDLE port = open_port();
  start_doc(port);
  lmtest::feed_whole(port, stream.bytes);
  end_doc(port);
  EXPECT_EQ(checked, kHeld);
  const Received r = lmtest::split(fake().writes);
  EXPECT_TRUE(r.data == stream.bytes) << "every page arrives whole, once";
  EXPECT_EQ(fake().status_queries, 1 + 4 + kHeld + 1) << "header, 4 pages, the held repeats, end of job";
  const auto after = last_status();
  EXPECT_FALSE(after.held);
  EXPECT_EQ(after.errors, 0);
}

TEST_F(LmTest, AJobDeletedWhileHeldEndsWithTheCancelBlock) {
  StreamSpec spec;
  spec.pages = 3;
  const Stream stream = lmtest::make_stream(spec);
  fake().answer_status = [&](int query) {
    if (query == 6) delete_job();
    return printer_status(query >= 2);
  };
  HANDLE port = open_port();
  start_doc(port);
  DWORD written = 0;
  // The buffer takes the whole job at once; the call returns once the deletion is seen.
  ASSERT_TRUE(PL_WritePort(port, reinterpret_cast<BYTE*>(const_cast<char*>(stream.bytes.data())),
                           static_cast<DWORD>(stream.bytes.size()), &written));
  EXPECT_EQ(written, stream.bytes.size());
  end_doc(port);
  const std::string cancel = nx::pjl_cancel_sequence();
  const std::string all = fake().all();
  ASSERT_TRUE(all.ends_with(cancel)) << "no cancel block";
  EXPECT_EQ(all.substr(0, all.size() - cancel.size()), stream.bytes.substr(0, stream.record_ends[0]))
      << "the header and page 1, then nothing of the job but the cancel block";
}

TEST_F(LmTest, ALoneMismatchHoldsThePageForThirtySecondsOfTheClock) {
  static DWORD now = 0;
  now = 5000000;
  nx::langmon::set_tick_source([] { return now; });
  StreamSpec spec;
  spec.pages = 1;
  const Stream stream = lmtest::make_stream(spec);
  // Letter (2) in the main tray while the page asks for A4: every status step is 10 s later.
  fake().answer_status = [&](int) {
    now += 10000;
    return printer_status(false, 2);
  };
  HANDLE port = open_port();
  start_doc(port);
  lmtest::feed_whole(port, stream.bytes);
  end_doc(port);
  EXPECT_TRUE(lmtest::split(fake().writes).data == stream.bytes);
  // Header; page 1 starts the counter at +20 s and is let go once more than 30 s passed (+60 s);
  // the end of job drops mismatches.
  EXPECT_EQ(fake().status_queries, 1 + 5 + 1);
}

TEST_F(LmTest, TwoSidedJobsAreQueriedBeforeTheBackSidesOnly) {
  struct Case {
    const char* what;
    bool stored;
    int queries;
  };
  const Case cases[] = {{"two-sided", false, 1 + 3 + 1}, {"two-sided and stored", true, 1 + 6 + 1}};
  for (const auto& c : cases) {
    lmtest::reset_fake();
    StreamSpec spec;
    spec.pages = 6;
    spec.duplex = true;
    Stream stream = lmtest::make_stream(spec);
    if (c.stored) {
      const std::size_t at = stream.bytes.find("@PJL ENTER LANGUAGE");
      ASSERT_NE(at, std::string::npos);
      stream.bytes.insert(at, "@PJL COMMENT TYPE=STOREPRN\r\n");
    }
    ASSERT_NE(stream.bytes.find("DUPLEX=ON"), std::string::npos) << c.what;
    fake().answer_status = [](int) { return printer_status(); };
    HANDLE port = open_port();
    start_doc(port);
    lmtest::feed_whole(port, stream.bytes);
    end_doc(port);
    close_port(port);
    EXPECT_EQ(fake().status_queries, c.queries) << c.what;
  }
}

TEST_F(LmTest, ANetworkPrinterIsNeverQueried) {
  StreamSpec spec;
  spec.pages = 2;
  const Stream stream = lmtest::make_stream(spec);
  fake().answer_status = [](int) { return printer_status(true); };
  HANDLE port = open_port(u"IP_127.0.0.1");
  start_doc(port);
  lmtest::feed_whole(port, stream.bytes);
  end_doc(port);
  EXPECT_EQ(fake().status_queries, 0);
  EXPECT_TRUE(lmtest::split(fake().writes).data == stream.bytes);
  nx::LastStatusRecord r;
  EXPECT_FALSE(nx::read_last_status(lmtest::kPrinter, r)) << "nothing is known of a printer never asked";
}

TEST_F(LmTest, TheStatusQueryIsTriedThreeTimes) {
  const std::string good = printer_status();
  std::string wrong_tag = good;
  wrong_tag[2] = 20;
  struct Case {
    const char* what;
    std::vector<std::string> replies;
    int queries;
    DWORD length;
  };
  const Case cases[] = {
      {"the first reply", {good}, 1, static_cast<DWORD>(good.size())},
      {"after a short and a wrong reply", {"abc", wrong_tag, good}, 3, static_cast<DWORD>(good.size())},
      {"three unusable replies: the last read decides",
       {"", "ab", wrong_tag},
       3,
       static_cast<DWORD>(wrong_tag.size())},
  };
  for (const auto& c : cases) {
    lmtest::reset_fake();
    fake().answer_status = [&](int query) { return c.replies.at(static_cast<std::size_t>(query)); };
    HANDLE port = open_port();
    start_doc(port);
    BYTE record[nx::kStatusReplyMax + 1];
    DWORD length = 99;
    auto* entry = static_cast<PortEntry*>(port);
    EXPECT_TRUE(LM_QueryStatus(entry, record, &length)) << c.what;
    EXPECT_EQ(fake().status_queries, c.queries) << c.what;
    EXPECT_EQ(length, c.length) << c.what;
    EXPECT_EQ(record[length], 0) << c.what << ": the reply is followed by a zero byte";
    end_doc(port);
    close_port(port);
  }
}

TEST_F(LmTest, APrinterThatDoesNotAnswerNeverHoldsTheJob) {
  // Nothing comes back: no record, and the element is not held.
  fake().answer_status = [](int) { return std::string(); };
  StreamSpec spec;
  spec.pages = 1;
  const Stream stream = lmtest::make_stream(spec);
  HANDLE port = open_port();
  start_doc(port);
  lmtest::feed_whole(port, stream.bytes);
  end_doc(port);
  EXPECT_TRUE(lmtest::split(fake().writes).data == stream.bytes);
  EXPECT_EQ(fake().status_queries, 3 * 3) << "three attempts for each of three elements";
}

TEST_F(LmTest, TheCapabilityRecordIsStoredUnderItsItemNames) {
  nx::StatusRecordWriter w(nx::kCapabilityRecordTag);
  const std::int32_t margin[] = {42, 42, 50, 50}, trays[] = {1, 1, 0};
  w.array_entry(0, 3, margin);
  w.array_entry(1, 1, trays);
  w.inline_entry(2, 1, 1, 7);
  const auto cap = w.bytes();
  fake().answer_capability = [&](int query) {
    return query == 0 ? printer_status() : std::string(cap.begin(), cap.end());
  };
  const std::string command(nx::kCapabilityQueryCommand);
  HANDLE port = open_port();
  start_doc(port);
  lmtest::feed_whole(port, command);
  end_doc(port);
  EXPECT_EQ(fake().capability_queries, 2) << "a status record is no answer: the query is sent again";
  const std::u16string path = status_file();
  const LPCWSTR file = path.c_str();
  WCHAR value[300] = {};
  GetPrivateProfileString(u"Printer Capability", u"MARGIN", u"-", value, 300, file);
  // The values are written "%4d|"; reading an ini value drops its leading spaces.
  EXPECT_EQ(nx::u16view(value), u"42|  42|  50|  50|");
  GetPrivateProfileString(u"Printer Capability", u"TRAY", u"-", value, 300, file);
  EXPECT_EQ(nx::u16view(value), u"1|   1|   0|");
  GetPrivateProfileString(u"Printer Capability", u"ACCESSORY", u"-", value, 300, file);
  EXPECT_EQ(nx::u16view(value), u"7|");
  GetPrivateProfileString(u"Printer Capability", u"RESOLUTION", u"-", value, 300, file);
  EXPECT_EQ(nx::u16view(value), u"-") << "only the items the record carries";
}

TEST_F(LmTest, ContinueReleasesAMismatchTogetherWithTheRename) {
  static DWORD now = 0;
  now = 5000000;
  nx::langmon::set_tick_source([] { return now; });
  StreamSpec spec;
  spec.pages = 1;
  const Stream stream = lmtest::make_stream(spec);
  fake().answer_status = [&](int query) {
    if (query == 4) {
      // The user presses Continue in the status monitor.
      EXPECT_TRUE(
          WritePrivateProfileString(u"Printer Information", u"ContinuePrint", u"1", status_file().c_str()));
    }
    nx::StatusRecordWriter w(nx::kStatusRecordTag);
    const std::int32_t paper[] = {9, 2, 9}, quantity[] = {1, 1, 1};
    w.array_entry(11, 1, paper);
    w.array_entry(12, 1, quantity);
    w.inline_entry(20, 1, 1, 4);  // the printer renamed the stored job
    const auto b = w.bytes();
    return std::string(b.begin(), b.end());
  };
  HANDLE port = open_port();
  start_doc(port);
  lmtest::feed_whole(port, stream.bytes);
  end_doc(port);
  EXPECT_TRUE(lmtest::split(fake().writes).data == stream.bytes);
  // The clock never moves: only Continue lets the job go (the rename stops repeating, and the
  // grace period of the mismatch on page 1 is cut short).
  EXPECT_LE(fake().status_queries, 8);
  WCHAR value[8] = {};
  GetPrivateProfileString(u"Printer Information", u"ContinuePrint", u"-", value, 8, status_file().c_str());
  EXPECT_EQ(nx::u16view(value), u"0") << "the signal is taken";
}

// With status simulation on, the record comes from c:\status.x9 under the root's drive folder
// (read while the monitor traces), nothing is written to the port, and the step still waits as
// a real query does, so a simulated error never makes the held element spin.
int g_pauses = 0;
void counting_pause(DWORD) {
  ++g_pauses;
}

TEST_F(LmTest, ASimulatedStatusComesFromItsFileAndStillWaits) {
  const DWORD on = 1, off = 0;
  auto trace = [&](const DWORD& value) {
    for (const char16_t* name : {u"DebugLevel", u"LM"})
      ASSERT_EQ(SetPrinterData(printer, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
                ERROR_SUCCESS);
  };
  trace(on);
  ASSERT_TRUE(WritePrivateProfileString(u"Debug", u"LMSimulate", u"1", status_file().c_str()));
  const std::string record = printer_status(true);
  const auto file = nx::map_windows_path("c:\\status.x9");
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << record;

  HANDLE port = open_port(u"FILE:/dev/null");  // any port: simulation queries none
  start_doc(port);
  nx::langmon::set_pause(counting_pause);
  g_pauses = 0;
  BYTE got[nx::kStatusReplyMax + 1];
  DWORD length = 0;
  EXPECT_TRUE(LM_QueryStatus(static_cast<PortEntry*>(port), got, &length));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), length), record);
  EXPECT_EQ(fake().status_queries, 0);
  EXPECT_EQ(g_pauses, 1) << "the simulated query waits as a real one does";
  end_doc(port);
  // The switch is read at each document start and a missing one keeps the last value: a document
  // with it off puts it back for the tests that follow.
  ASSERT_TRUE(WritePrivateProfileString(u"Debug", u"LMSimulate", u"0", status_file().c_str()));
  trace(off);
  start_doc(port);
  end_doc(port);
  Dbg_ReadSettings(DbgComponent::LM, lmtest::kPrinter);
}

}  // namespace

namespace {

struct Signal {
  std::string message, status, last_msg;
};

Signal read_signal() {
  const std::u16string file = status_file();
  auto get = [&](const char16_t* key) {
    WCHAR buf[300] = {};
    GetPrivateProfileString(u"Printer Information", key, u"-", buf, 300, file.c_str());
    return nx::to_utf8(buf);
  };
  return Signal{get(u"Message"), get(u"Status"), get(u"LastMsg")};
}

std::string job_key(const char16_t* key) {
  WCHAR buf[64] = {};
  GetPrivateProfileString(u"Job Information", key, u"-", buf, 64, status_file().c_str());
  return nx::to_utf8(buf);
}

// A status record with the main tray empty and, with `open`, tray 1 open as well.
std::string two_errors(bool open) {
  nx::StatusRecordWriter w(nx::kStatusRecordTag);
  const std::int32_t paper[] = {9, 9, 9}, quantity[] = {1, 0, 1}, opened[] = {0, open ? 1 : 0, 0};
  w.array_entry(11, 1, paper);
  w.array_entry(12, 1, quantity);
  w.array_entry(10, 1, opened);
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// What the status monitor reads: a new list is signalled once with a new tick, a shrinking list
// again, a cleared one as 1026 with an empty list; the job keys frame the document.
TEST_F(LmTest, TheSharedStatusFileCarriesEachNewListOnce) {
  StreamSpec spec;
  spec.pages = 2;
  const Stream stream = lmtest::make_stream(spec);
  std::vector<Signal> seen;  // the file as each status step finds it
  std::string job_at_start, running_at_start;
  // Query 0 (header): fine. 1, 2: tray empty. 3: empty and open. 4: empty. 5: fine again.
  fake().answer_status = [&](int query) {
    seen.push_back(read_signal());
    if (query == 0) {
      job_at_start = job_key(u"JobID");
      running_at_start = job_key(u"LMRun");
    }
    if (query == 1 || query == 2 || query == 4) return two_errors(false);
    if (query == 3) return two_errors(true);
    return printer_status();
  };
  HANDLE port = open_port();
  start_doc(port);
  lmtest::feed_whole(port, stream.bytes);
  ASSERT_GE(seen.size(), 6u);
  // At document start everything reads 0 and the job is named.
  EXPECT_EQ(seen[0].message, "0");
  EXPECT_EQ(seen[0].status, "0");
  EXPECT_EQ(seen[0].last_msg, "0");
  EXPECT_NE(job_at_start, "0");
  EXPECT_EQ(running_at_start, "1");
  WCHAR printer[64] = {};
  GetPrivateProfileString(u"Printer Information", u"PrinterName", u"", printer, 64, status_file().c_str());
  EXPECT_EQ(std::u16string(printer), lmtest::kPrinter) << "the status monitor's Delete needs the printer";
  // Step 1 found the empty tray.
  EXPECT_EQ(seen[2].message, "1027");
  EXPECT_EQ(seen[2].status, "270|") << "the profile reader drops the list's leading blank";
  EXPECT_NE(seen[2].last_msg, "0");
  // Step 2 found the same list: nothing new.
  EXPECT_EQ(seen[3].last_msg, seen[2].last_msg);
  // Step 3 found two codes, step 4 one again: each is a new list.
  EXPECT_EQ(seen[4].message, "1027");
  EXPECT_NE(seen[4].status, "270|");
  EXPECT_EQ(seen[5].message, "1027");
  EXPECT_EQ(seen[5].status, "270|") << "the shrunk list is sent again";
  end_doc(port);
  // The errors cleared before the end; at the end the job keys are reset and the window told to go.
  const Signal end = read_signal();
  EXPECT_EQ(end.message, "1026");
  EXPECT_EQ(end.status, "");
  EXPECT_EQ(job_key(u"JobID"), "0");
  EXPECT_EQ(job_key(u"LMRun"), "0");
  EXPECT_EQ(job_key(u"PageNo"), "0");
}
