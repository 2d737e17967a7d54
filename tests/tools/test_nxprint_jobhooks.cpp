// The job hooks end to end through nxprint and the loaded driver: a secure or accounted job asks
// its questions on the terminal through the status monitor, a cancelled question prints nothing,
// the pay-print program (a stand-in of ours) hands its codes to the job header or fails the job
// when it does not answer in time, and the printer is woken before the job.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator_process.h"
#include "nx/protect.h"
#include "nx/spool.h"
#include "nx/strings.h"
#include "nx_test_pty.h"
#include "nxprint_fixture.h"

namespace {

using nxtest::contains;
using nxtest::Outcome;

#ifdef NX_STATUSMON_PROGRAM
// Both paths come from build definitions. An empty string means the program was not built, and
// SetUp then skips the test.
constexpr const char* kStatusmon = NX_STATUSMON_PROGRAM;
#else
constexpr const char* kStatusmon = "";
#endif
#ifdef NXTEST_ATM_STANDIN
constexpr const char* kStandin = NXTEST_ATM_STANDIN;
#else
constexpr const char* kStandin = "";
#endif

// nxprint on a pseudo-terminal of its own, without a display: its questions come to the terminal.
class TerminalRun : public nxtest::PtySession {
 public:
  // The session runs nxprint itself: with_program puts its path before the given arguments.
  TerminalRun(std::vector<std::string> args, const std::filesystem::path& cwd)
      : PtySession(with_program(std::move(args)), cwd) {}

 private:
  static std::vector<std::string> with_program(std::vector<std::string> args) {
    args.insert(args.begin(), nxtest::nxprint_program().string());
    return args;
  }
};

class JobHooksEndToEnd : public nxtest::NxprintTest {
 protected:
  void SetUp() override {
    NxprintTest::SetUp();
    // GTEST_SKIP in SetUp skips the test body. A derived fixture's SetUp still runs on, so it must
    // check IsSkipped itself.
    if (*kStatusmon == 0 || *kStandin == 0)
      GTEST_SKIP() << "statusmon or the pay-print stand-in is not built";
    // Every test prints this one-page page.pdf from the work folder.
    write("page.pdf", nxtest::make_pdf(1));
  }

  // A printer that stores jobs (FEATURE 2), with the status monitor configured and the trace on
  // (written to the trace file), so that the test can read what was logged.
  void add_printer(const std::string& port, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"printer",
                                     "add",
                                     "sp",
                                     "--port",
                                     port,
                                     "--set",
                                     "sz:FEATURE=   2|",
                                     "--set",
                                     std::string("sz:wmAppName=") + kStatusmon,
                                     "--set",
                                     "dword:DebugLevel=1",
                                     "--set",
                                     "dword:WMsg2File=1",
                                     "--set",
                                     "dword:Drv=1",
                                     "--set",
                                     "dword:SM=1"};
    // The caller's options come last, after the defaults above.
    args.insert(args.end(), more.begin(), more.end());
    const Outcome r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // Reads a value in two calls: the first, without a buffer, learns only the size, and the second
  // fills it. An empty result means the printer did not open, the value is absent or the read
  // failed.
  std::vector<BYTE> printer_data(const char16_t* name) {
    HANDLE h = nullptr;
    std::vector<BYTE> out;
    if (!OpenPrinter(const_cast<LPWSTR>(u"sp"), &h, nullptr)) return out;
    DWORD type = 0, needed = 0;
    GetPrinterData(h, name, &type, nullptr, 0, &needed);
    if (needed > 0) {
      out.resize(needed);
      if (GetPrinterData(h, name, &type, out.data(), needed, &needed) != ERROR_SUCCESS) out.clear();
    }
    ClosePrinter(h);
    return out;
  }

  // Everything the trace wrote, from every program.
  std::string trace() { return nxtest::read_file(root() / "CommonDocuments" / "GDI_Driver.log"); }

  // The raw bytes of a UTF-16 string, two per code unit in memory order, for byte searches in
  // stored data.
  static std::string utf16_bytes(const std::u16string& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
  }

  // The password is nowhere but in the job stream: not in the trace, not in clear in printer data.
  void expect_secret_kept(const std::string& secret, const char16_t* value) {
    const std::string log = trace();
    // An unwritten trace would make the next check pass for nothing, so it must exist.
    EXPECT_FALSE(log.empty()) << "the trace was not written";
    EXPECT_FALSE(contains(log, secret)) << "the password reached the trace";
    const std::vector<BYTE> stored = printer_data(value);
    ASSERT_FALSE(stored.empty());
    const std::string bytes(stored.begin(), stored.end());
    // The stored value must hold the password neither as UTF-8 nor as UTF-16 bytes.
    EXPECT_FALSE(contains(bytes, secret));
    EXPECT_FALSE(contains(bytes, utf16_bytes(nx::to_utf16(secret))));
    std::vector<BYTE> plain;
    // Unprotecting with no extra entropy must give the password back as UTF-16 with a two-byte
    // terminator, so "pw" returns as 6 bytes.
    ASSERT_TRUE(nx::unprotect_data(stored, {}, plain));
    EXPECT_EQ(std::string(plain.begin(), plain.end()),
              utf16_bytes(nx::to_utf16(secret)) + std::string(2, '\0'));
  }
};

// The answers are an ID, a password, an empty reply taking the default Y and an empty choice
// taking option 1.
TEST_F(JobHooksEndToEnd, ALevelTwoSecureJobAsksOnTheTerminalAndCarriesTheAnswers) {
  add_printer("NUL:");
  TerminalRun t({"print", "-P", "sp", "page.pdf", "--output", "job.prn", "--set", "SecuryEnable=1", "--set",
                 "SecuryMode=2"},
                work_);
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.expect("== Security Print ==")) << t.output();
  ASSERT_TRUE(t.expect("ID: ")) << t.output();
  t.answer("Payroll-7");
  ASSERT_TRUE(t.expect("Password: ")) << t.output();
  t.answer("Xq9zSecretPw");
  ASSERT_TRUE(t.expect("[Y/n]: ")) << t.output();
  t.answer("");
  ASSERT_TRUE(t.expect("Choose [1]: ")) << t.output();
  t.answer("");
  EXPECT_EQ(t.finish(), 0) << t.output();
  // The password was typed, yet it never shows in the terminal's output.
  EXPECT_FALSE(contains(t.output(), "Xq9zSecretPw")) << "the password was echoed:\n" << t.output();

  const std::string job = nxtest::read_file(work_ / "job.prn");
  EXPECT_TRUE(contains(job, "@PJL JOB TYPE=STOREPRN")) << job.substr(0, 800);
  EXPECT_TRUE(contains(job, "@PJL SET HOLDTYPE=PRIVATE\r\n"));
  EXPECT_TRUE(contains(job, "@PJL SET HOLD=STORE\r\n"));
  // The password becomes the hold key and the ID the job name, in the job stream only.
  EXPECT_TRUE(contains(job, "@PJL SET HOLDKEY=\"Xq9zSecretPw\"\r\n")) << job.substr(0, 800);
  EXPECT_TRUE(contains(job, "@PJL SET HOLDLIMIT=1\r\n"));
  EXPECT_TRUE(contains(job, "@PJL SET JOBNAME=\"Payroll-7\"\r\n"));
  int pages = 0;
  decode(work_ / "job.prn", &pages);
  EXPECT_EQ(pages, 1);
  expect_secret_kept("Xq9zSecretPw", u"SecPassWord");
}

// Accounting asks for a user name and password, which become USERNAME and ACCTPASS in the header.
TEST_F(JobHooksEndToEnd, AnAccountedJobAsksForNameAndPassword) {
  add_printer("NUL:");
  TerminalRun t({"print", "-P", "sp", "page.pdf", "--output", "job.prn", "--set", "AccountingEnable=1"},
                work_);
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.expect("== User authentication ==")) << t.output();
  ASSERT_TRUE(t.expect("User Name: ")) << t.output();
  t.answer("alice");
  ASSERT_TRUE(t.expect("Password: ")) << t.output();
  t.answer("Acct7Pw9");
  ASSERT_TRUE(t.expect("Choose [1]: ")) << t.output();
  t.answer("");
  EXPECT_EQ(t.finish(), 0) << t.output();
  const std::string job = nxtest::read_file(work_ / "job.prn");
  EXPECT_TRUE(contains(job, "@PJL SET USERNAME=\"alice\"\r\n")) << job.substr(0, 800);
  EXPECT_TRUE(contains(job, "@PJL SET ACCTPASS=\"Acct7Pw9\"\r\n"));
  expect_secret_kept("Acct7Pw9", u"ActPWD");
}

// Choosing option 2 at the last question cancels the job, with exit code 3 and the reason printed.
TEST_F(JobHooksEndToEnd, CancelInTheQuestionPrintsNothingAndSaysWhy) {
  add_printer("NUL:");
  TerminalRun t({"print", "-P", "sp", "page.pdf", "--output", "job.prn", "--set", "SecuryEnable=1", "--set",
                 "SecuryMode=2"},
                work_);
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.expect("ID: ")) << t.output();
  t.answer("Job");
  ASSERT_TRUE(t.expect("Password: ")) << t.output();
  t.answer("pw");
  ASSERT_TRUE(t.expect("[Y/n]: ")) << t.output();
  t.answer("");
  ASSERT_TRUE(t.expect("2) Cancel")) << t.output();
  ASSERT_TRUE(t.expect("Choose [1]: ")) << t.output();
  t.answer("2");
  EXPECT_EQ(t.finish(), 3) << t.output();
  EXPECT_TRUE(contains(t.output(),
                       "the job was cancelled: the question for its identifier and password was "
                       "cancelled"))
      << t.output();
  std::error_code ec;
  // Passes only when job.prn is missing or empty.
  EXPECT_EQ(std::filesystem::file_size(work_ / "job.prn", ec) > 0 && !ec, false) << "something was printed";
  // No protected password was stored for a cancelled job.
  EXPECT_TRUE(printer_data(u"SecPassWord").empty());
}

TEST_F(JobHooksEndToEnd, SetValuesSkipTheQuestion) {
  add_printer("NUL:");
  // No terminal at all: a question would be cancelled, so only --set can make this job print.
  const Outcome r =
      run({"print", "-P", "sp", "page.pdf", "--output", "job.prn", "--set", "SecuryEnable=1", "--set",
           "SecuryMode=2", "--set", "SecID=Scripted", "--set", "SecPassWord=Pw4Script"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string job = nxtest::read_file(work_ / "job.prn");
  EXPECT_TRUE(contains(job, "@PJL SET HOLDKEY=\"Pw4Script\"\r\n"));
  EXPECT_TRUE(contains(job, "@PJL SET JOBNAME=\"Scripted\"\r\n"));
  // A password given through --set stays out of the trace too.
  EXPECT_FALSE(contains(trace(), "Pw4Script"));
}

// The status monitor processes of this test's root that still run.
int status_monitors_left(const std::filesystem::path& root) {
  // Counts processes whose command line mentions statusmon and whose environment has NXPRINT_ROOT
  // set to exactly this root. The mark must be followed by a NUL or end the block, so root /tmp/a
  // does not match a process of /tmp/ab.
  int left = 0;
  const std::string mark = "NXPRINT_ROOT=" + root.string();
  std::error_code ec;
  // With the error_code form, an unreadable /proc yields an empty loop and 0 instead of an
  // exception.
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string cmd = nxtest::read_file(e.path() / "cmdline");
    if (!contains(cmd, "statusmon")) continue;
    const std::string env = nxtest::read_file(e.path() / "environ");
    if (contains(env, mark + '\0') ||
        (env.size() >= mark.size() && env.compare(env.size() - mark.size(), mark.size(), mark) == 0))
      ++left;
  }
  return left;
}

TEST_F(JobHooksEndToEnd, CtrlCWhileTheQuestionWaitsEndsBothAndGivesTheTerminalBack) {
  add_printer("NUL:");
  TerminalRun t({"print", "-P", "sp", "page.pdf", "--output", "job.prn", "--set", "SecuryEnable=1", "--set",
                 "SecuryMode=2"},
                work_);
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.expect("ID: ")) << t.output();
  t.answer("Job");
  ASSERT_TRUE(t.expect("Password: ")) << t.output();
  EXPECT_FALSE(t.echoes()) << "the password is asked without echo";
  // Byte 0x03 is the terminal's interrupt character, sent while the password question waits with
  // echo off.
  t.type_raw("\x03");
  EXPECT_EQ(t.finish(), 3) << t.output();
  EXPECT_TRUE(contains(t.output(), "the job was cancelled")) << t.output();
  // Echo must be on again after the interrupt.
  EXPECT_TRUE(t.echoes()) << "the terminal was left without echo";
  // No status monitor of this test's root may outlive the job.
  EXPECT_EQ(status_monitors_left(root()), 0);
  std::error_code ec;
  const auto size = std::filesystem::file_size(work_ / "job.prn", ec);
  EXPECT_TRUE(ec || size == 0) << "something was printed";
  expect_no_jobs();
}

class PayPrintEndToEnd : public JobHooksEndToEnd {
 protected:
  // Copies the kStandin program to ATM.exe under the test root's Windows folder, and
  // NXTEST_ATM_SEEN names the file where it notes what it receives.
  void SetUp() override {
    JobHooksEndToEnd::SetUp();
    // After a skip, kStandin may be empty and the copy would fail, so setup stops here.
    if (IsSkipped()) return;
    const std::filesystem::path dir = root() / "Windows" / "SysWOW64";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(kStandin, dir / "ATM.exe");
    seen_ = root() / "atm-seen.txt";
    setenv("NXTEST_ATM_SEEN", seen_.c_str(), 1);
  }
  void TearDown() override {
    // These variables are process-wide, so clearing them keeps one test's answer or hang from
    // reaching the next test.
    unsetenv("NXTEST_ATM_SEEN");
    unsetenv("NXTEST_ATM_ANSWER");
    unsetenv("NXTEST_ATM_HANG");
    unsetenv("NXTEST_ATM_BAT_ANSWER");
    JobHooksEndToEnd::TearDown();
  }
  // Pay-print on (bit 4) with work type 1, print variant (bit 27).
  void add_pay_printer(std::vector<std::string> more = {}) {
    // 0x08000010 is bit 27 (0x08000000) plus bit 4 (0x10). These settings follow the caller's
    // options.
    more.insert(more.end(), {"--set", "DriverFeature=0x08000010", "--set", "dword:AtmMode=1"});
    add_printer("NUL:", more);
  }
  std::filesystem::path seen_;
};

TEST_F(PayPrintEndToEnd, TheAnswerCodesReachTheJobHeader) {
  add_pay_printer();
  // Each answer field becomes a header line. authCode and printOrderNo also fill USERNAME and
  // ACCTPASS, and COPIES 2 prints the one-page document twice.
  setenv("NXTEST_ATM_ANSWER",
         R"({"authCode":"AUTH2024","printOrderNo":"ORD77","appIp":"10.1.2.3","appPort":"8080",)"
         R"("notifyUrl":"http://pay/n","checkAuthCodeUrl":"http://pay/c","COPIES":"2"})",
         1);
  const Outcome r = run({"print", "-P", "sp", "page.pdf", "--output", "job.prn", "--title", "Pay \"doc\""});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string job = nxtest::read_file(work_ / "job.prn");
  for (const char* line :
       {"@PJL SET FAUTHCODE=AUTH2024\r\n", "@PJL SET ORDERNO=ORD77\r\n", "@PJL SET APPIP=\"10.1.2.3\"\r\n",
        "@PJL SET APPPORT=8080\r\n", "@PJL SET NOTIFYURL=\"http://pay/n\"\r\n",
        "@PJL SET CHECKAUTHCODEURL=\"http://pay/c\"\r\n", "@PJL SET USERNAME=\"AUTH2024\"\r\n",
        "@PJL SET ACCTPASS=\"ORD77\"\r\n"})
    EXPECT_TRUE(contains(job, line)) << line << "\n" << job.substr(0, 1200);
  int pages = 0;
  decode(work_ / "job.prn", &pages);
  EXPECT_EQ(pages, 2) << "the answer's two copies";
  // What the program was given: the job information (the quote in the name escaped) and the login.
  const std::string seen = nxtest::read_file(seen_);
  // The quote in the title reaches the program escaped as \".
  EXPECT_TRUE(contains(seen, R"({"duplexType":"1","copyCount":"1","printFileName":"Pay \"doc\""})")) << seen;
  EXPECT_TRUE(contains(seen, R"({"urlType":"Login"})")) << seen;
  EXPECT_TRUE(contains(seen, "Dummy")) << seen;
}

TEST_F(PayPrintEndToEnd, TheBatchProgramAnswersThroughItsFileAndSetsTheWorkType) {
  add_pay_printer();
  // Only the batch program: the answer file's codes reach the header and its print type 1 keeps
  // the pay-print lines.
  std::filesystem::remove(root() / "Windows" / "SysWOW64" / "ATM.exe");
  // With ATM.exe removed, the only program left is ATM.bat in System32.
  const std::filesystem::path system = root() / "Windows" / "System32";
  std::filesystem::create_directories(system);
  std::filesystem::copy_file(kStandin, system / "ATM.bat");
  setenv("NXTEST_ATM_BAT_ANSWER", R"({"authCode":"BATAUTH","printOrderNo":"BATORDER","printType":"1"})", 1);
  const Outcome r = run({"print", "-P", "sp", "page.pdf", "--output", "job.prn", "--title", "two words"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string job = nxtest::read_file(work_ / "job.prn");
  EXPECT_TRUE(contains(job, "@PJL SET FAUTHCODE=BATAUTH\r\n")) << job.substr(0, 1200);
  EXPECT_TRUE(contains(job, "@PJL SET ORDERNO=BATORDER\r\n"));
  // A title with a space arrives after -n as one argument, noted on one line.
  EXPECT_TRUE(contains(nxtest::read_file(seen_), "-n two words\n")) << "the name arrives as one argument";
}

TEST_F(PayPrintEndToEnd, AJobWrittenToAFileIsHandedToTheStatusMonitor) {
  // The job goes to a file (bit 26) and, at its end, the program named as the status monitor (here
  // the stand-in, which notes its arguments) is started with "PRN" and that file.
  add_printer("NUL:",
              {"--set", "DriverFeature=0x0C000000", "--set", std::string("sz:wmAppName=") + kStandin});
  const Outcome r = run({"print", "-P", "sp", "page.pdf"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string seen;
  // The program starts after the job and may lag, so the notes are polled every 20 ms, at most
  // 3000 times, about 60 seconds.
  for (int i = 0; i < 3000 && !contains(seen = nxtest::read_file(seen_), "PRN "); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::size_t at = seen.find("PRN ");
  ASSERT_NE(at, std::string::npos) << seen;
  // The path runs from just after "PRN " to the end of that line; if there is no newline, substr
  // takes the rest.
  const std::string file = seen.substr(at + 4, seen.find('\n', at) - at - 4);
  const std::string job = nxtest::read_file(file);
  EXPECT_TRUE(contains(job, "@PJL ENTER LANGUAGE=NXGDI")) << file;
  int pages = 0;
  decode(file, &pages);
  EXPECT_EQ(pages, 1);
}

TEST_F(PayPrintEndToEnd, AProgramThatDoesNotAnswerInTimeFailsTheJobWithNoPage) {
  // The program is told to hang, so the wait set by AtmWaitTime runs out and the job fails with
  // exit code 3 and no page.
  add_pay_printer({"--set", "dword:AtmWaitTime=300"});
  setenv("NXTEST_ATM_HANG", "1", 1);
  const Outcome r = run({"print", "-P", "sp", "page.pdf", "--output", "job.prn"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  std::error_code ec;
  const auto size = std::filesystem::file_size(work_ / "job.prn", ec);
  EXPECT_TRUE(ec || size == 0) << "something was printed";
  EXPECT_TRUE(contains(trace(), "read ATM data time out!"));
}

TEST_F(PayPrintEndToEnd, AnAnswerThatIsNotAnObjectFailsTheJob) {
  add_pay_printer();
  // Text without braces cannot be read as an object.
  setenv("NXTEST_ATM_ANSWER", "no braces here", 1);
  const Outcome r = run({"print", "-P", "sp", "page.pdf", "--output", "job.prn"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(contains(trace(), "read ATM data fail!"));
}

// The USB emulator receives the wake-up as its first job and the page job as its second.
TEST_F(JobHooksEndToEnd, PreheatGoesToAUsbPrinterBeforeTheJob) {
  ASSERT_TRUE(std::filesystem::exists(nxtest::emulator_program())) << "the emulator is not built";
  nxtest::Emulator emulator(root(), "");
  ASSERT_TRUE(emulator.ready()) << emulator.log();
  add_printer("USBSOCK:" + emulator.socket().string());
  const Outcome r = run({"print", "-P", "sp", "page.pdf"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Waiting for "job 2" makes sure both jobs are complete before either file is read.
  ASSERT_TRUE(emulator.wait_for_line("job 2")) << emulator.log();
  const std::string first = nxtest::read_file(emulator.job(1));
  EXPECT_TRUE(contains(first, "@PJL WAKEUP\r\n@PJL PREHEAT\r\n")) << first.substr(0, 200);
  const std::string second = nxtest::read_file(emulator.job(2));
  EXPECT_TRUE(contains(second, "@PJL ENTER LANGUAGE=NXGDI")) << emulator.log();
}

}  // namespace
