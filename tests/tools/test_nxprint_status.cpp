// The printer's status end to end: nxprint prints to the printer emulator on the USB test port,
// the emulator reports a condition from its scenario, the language monitor holds the job while it
// lasts, `nxprint status` shows it, and the job completes whole when it clears.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "emulator_process.h"
#include "nx/emulator.h"
#include "nx/status-record.h"
#include "nxprint_fixture.h"

extern char** environ;

namespace {

using nxtest::contains;
using nxtest::Emulator;
using nxtest::emulator_program;
using nxtest::read_file;

class StatusTest : public nxtest::NxprintTest {
 protected:
  void SetUp() override {
    NxprintTest::SetUp();
    ASSERT_TRUE(std::filesystem::exists(emulator_program())) << "the emulator is not built";
  }
  void add_printer(const Emulator& emulator) {
    const auto r = run({"printer", "add", "Emu", "--port", "USBSOCK:" + emulator.socket().string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
};

// A4 from tray 1; tray 1 runs empty from page 2 for 20 status answers (five seconds of the status
// step's pacing): page 2 is held meanwhile, `nxprint status` says why, and the job completes.
TEST_F(StatusTest, AJobIsHeldWhileTheTrayIsEmptyAndCompletesWhole) {
  Emulator emulator(root(), "condition start=page:2 clear=queries:20 set=12:1:0\n");
  ASSERT_TRUE(emulator.ready()) << emulator.log();
  add_printer(emulator);
  const auto pdf = write("four.pdf", nxtest::make_pdf(4));
  nxtest::NxprintProcess print(
      {"print", pdf.string(), "-P", "Emu", "-o", "media=A4", "-o", "media-source=tray-1"}, work_, root());
  ASSERT_TRUE(emulator.wait_for_line("condition begins")) << emulator.log();
  // The status step that holds page 2 has been taken once the first answer reporting it went out.
  nxtest::Outcome status;
  for (int i = 0; i < 200; ++i) {
    status = run({"status", "-P", "Emu"});
    if (contains(status.out, "is held")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(status.exit_code, 0) << status.err;
  EXPECT_TRUE(contains(status.out, "270  Main tray paper empty.")) << status.out;
  EXPECT_TRUE(contains(status.out, "is held")) << status.out;
  EXPECT_FALSE(contains(emulator.log(), "page 2 begins")) << "page 2 reached the printer while held";

  const auto printed = print.wait();
  ASSERT_EQ(printed.exit_code, 0) << printed.err;
  ASSERT_TRUE(emulator.wait_for_line("job 2: ")) << emulator.log();
  ASSERT_TRUE(emulator.wait_for_line("job-0002.prn")) << emulator.log();
  const std::string log = emulator.log();
  const auto cleared = log.find("condition cleared after 20 answers");
  const auto page2 = log.find("job 2: page 2 begins");
  ASSERT_NE(cleared, std::string::npos) << log;
  ASSERT_NE(page2, std::string::npos) << log;
  EXPECT_LT(cleared, page2) << "page 2 came in before the condition cleared";
  // A USB printer is woken before each job: the preheat job came first.
  EXPECT_TRUE(contains(read_file(emulator.job(1)), "@PJL PREHEAT")) << "no preheat job before the print job";
  int pages = 0;
  const auto summary = decode(emulator.job(2), &pages);
  EXPECT_EQ(pages, 4) << "every page intact";
  const auto after = run({"status", "-P", "Emu"});
  EXPECT_TRUE(contains(after.out, "ready")) << after.out;
  EXPECT_FALSE(contains(after.out, "is held")) << after.out;
  EXPECT_EQ(emulator.stop(), 0) << "a clean end on SIGTERM";
  EXPECT_FALSE(std::filesystem::exists(emulator.socket())) << "the socket file is removed";
  (void)summary;
}

// A job deleted while held ends with the cancel block and nothing else of it after.
TEST_F(StatusTest, AJobDeletedWhileHeldEndsWithTheCancelBlock) {
  Emulator emulator(root(), "condition start=page:2 clear=signal set=6:1:1\n");
  ASSERT_TRUE(emulator.ready()) << emulator.log();
  add_printer(emulator);
  const auto pdf = write("three.pdf", nxtest::make_pdf(3));
  nxtest::NxprintProcess print(
      {"print", pdf.string(), "-P", "Emu", "-o", "media=A4", "-o", "media-source=tray-1"}, work_, root());
  nxtest::Outcome status;
  for (int i = 0; i < 400; ++i) {
    status = run({"status", "-P", "Emu"});
    if (contains(status.out, "is held")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(contains(status.out, "261  Paper jam.")) << status.out;
  // The job's id from the status, deleted as the status monitor's Delete does.
  const auto at = status.out.find("job ");
  ASSERT_NE(at, std::string::npos);
  const std::string id = status.out.substr(at + 4, status.out.find(' ', at + 4) - at - 4);
  const auto cancel = run({"cancel", id});
  EXPECT_EQ(cancel.exit_code, 0) << cancel.err;
  print.wait();
  ASSERT_TRUE(emulator.wait_for_line("job-0002.prn")) << emulator.log();
  const std::string job = read_file(emulator.job(2));
  const std::string block =
      "\x1b"
      "E\x1b%-12345X@PJL CANCEL\r\n@PJL EOJ\r\n\x1b%-12345X";
  EXPECT_TRUE(job.ends_with(block)) << "no cancel block at the end";
  EXPECT_FALSE(contains(emulator.log(), "page 2 begins"));
}

// A network printer is never asked for its status: the emulator's TCP port answers no query.
TEST_F(StatusTest, ANetworkPrinterIsNeverQueried) {
  const auto jobs = root() / "tcp-jobs";
  const auto out = root() / "tcp-emulator.txt";
  std::vector<std::string> args = {emulator_program().string(), "--tcp", "0", "--jobs", jobs.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  std::string log;
  for (int i = 0; i < 3000 && !contains(log, "ready"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = read_file(out);
  }
  const auto tcp = log.find("tcp=127.0.0.1:");
  ASSERT_NE(tcp, std::string::npos) << log;
  const std::string port = log.substr(tcp + 14, log.find(' ', tcp + 14) - tcp - 14);
  auto r = run({"printer", "add", "Net", "--port", "IP_127.0.0.1:" + port});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = run({"print", write("one.pdf", nxtest::make_pdf(1)).string(), "-P", "Net"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (int i = 0; i < 3000 && !contains(log, "bytes saved"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = read_file(out);
  }
  EXPECT_TRUE(contains(log, "bytes saved")) << log;
  EXPECT_FALSE(contains(log, "status answered")) << log;
  ::kill(pid, SIGTERM);
  int st = 0;
  ::waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

// The emulator's model: queries taken out of the job data and answered, a condition from its page.
TEST(EmulatorModel, QueriesAreAnsweredAndConditionsFollowThePages) {
  nx::emu::Scenario scenario;
  std::string error;
  ASSERT_TRUE(nx::emu::parse_scenario(
      "tray 1 paper=9\ncondition start=page:2 clear=queries:2 set=12:1:0 # empty\n", scenario, error))
      << error;
  nx::emu::Printer printer(scenario, nx::emu::default_capability());
  printer.begin_job();
  std::string job;
  std::vector<std::string> events;
  const std::string query(nx::kStatusQueryCommand);
  const std::string header = "\x1b%-12345X@PJL ENTER LANGUAGE=NXGDI\r\n";
  const std::string page = std::string(
                               "\x1b"
                               "EGDI\0",
                               6) +
                           std::string(40, 'x');
  auto quantity_of_tray_1 = [](const std::string& answer) {
    const std::span<const std::uint8_t> r(reinterpret_cast<const std::uint8_t*>(answer.data()),
                                          answer.size());
    for (int i = 0; i < nx::status_record_entries(r, nx::kStatusRecordTag); ++i) {
      const auto e = nx::status_record_entry(r, i);
      if (e->tag == 12) return nx::status_element_value(r, e->type, e->count, e->value_or_offset, 1);
    }
    return -1;
  };
  // The query split over two receives is still one query.
  EXPECT_EQ(printer.receive(query.substr(0, 5), 0, job, events), "");
  EXPECT_EQ(quantity_of_tray_1(printer.receive(query.substr(5) + header, 0, job, events)), 1);
  EXPECT_EQ(quantity_of_tray_1(printer.receive(query + page, 0, job, events)), 1) << "before page 1";
  EXPECT_EQ(quantity_of_tray_1(printer.receive(query, 0, job, events)), 0) << "before page 2";
  EXPECT_EQ(quantity_of_tray_1(printer.receive(query, 0, job, events)), 0);
  EXPECT_EQ(quantity_of_tray_1(printer.receive(query + page, 0, job, events)), 1) << "cleared after 2";
  printer.end_job(job);
  EXPECT_EQ(job, header + page + page) << "the queries are not job data";
  // Scenario mistakes name their line.
  EXPECT_FALSE(
      nx::emu::parse_scenario("tray 1\ncondition start=page:0 clear=signal set=6:1:1\n", scenario, error));
  EXPECT_TRUE(contains(error, "line 2")) << error;
  std::vector<std::uint8_t> cap;
  ASSERT_TRUE(nx::emu::parse_capability("MARGIN 42 42\nACCESSORY 7\n", cap, error)) << error;
  EXPECT_EQ(nx::status_record_entries(cap, nx::kCapabilityRecordTag), 3) << "TRAY in between, without values";
}

}  // namespace
