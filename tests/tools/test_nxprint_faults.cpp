// `nxprint` under faults: printers that drop, reset or refuse the connection or read slowly, a full
// disk under the state folder, a printing process that is killed. Whatever happens, a job the
// printer did not receive whole is reported as failed and kept, it can be sent again, and nothing
// hangs.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_printer.h"
#include "nx/root.h"
#include "nxprint_fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nxtest::Behaviour;
using nxtest::contains;
using nxtest::Outcome;

constexpr int kPages = 6;

// Pages of large halftoned gray areas: a job stream of a few hundred kilobytes, which a slow
// printer takes many seconds to read.
std::string gray_pdf(int pages) {
  std::vector<nxtest::PdfPage> list;
  for (int k = 0; k < pages; ++k)
    list.push_back({595, 842,
                    "0.35 g 36 430 523 376 re f 0.6 g 36 36 523 376 re f 0 g " + std::to_string(60 + 20 * k) +
                        " 300 60 60 re f\n"});
  return nxtest::pdf_file(list);
}

class NxprintFaults : public nxtest::NxprintTest {
 protected:
  void add_network_printer(const std::string& name = "net") {
    ASSERT_TRUE(printer_.ok());
    const Outcome r = run({"printer", "add", name, "--port", printer_.port_name()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    write("doc.pdf", gray_pdf(kPages));
  }

  // The number of the only job listed by `nxprint jobs`, 0 when there is not exactly one.
  DWORD only_job() {
    const Outcome r = run({"jobs"});
    static const std::regex row(R"(\n(\d+) )");
    std::smatch m;
    std::string rest = r.out;
    std::vector<DWORD> ids;
    while (std::regex_search(rest, m, row)) {
      ids.push_back(static_cast<DWORD>(std::stoul(m[1])));
      rest = m.suffix();
    }
    return ids.size() == 1 ? ids[0] : 0;
  }

  // A document the printer received is whole when every page decodes.
  void expect_whole(const std::string& stream) {
    const fs::path p = work_ / "received.prn";
    std::ofstream(p, std::ios::binary) << stream;
    int pages = 0;
    const nx::StreamSummary summary = decode(p, &pages);
    EXPECT_EQ(pages, kPages);
    EXPECT_EQ(summary.errors, 0u);
  }

  // Waits until the printer receives data of the document `printing` sends (its connection comes
  // after the `before` connections the printer had).
  bool wait_until_receiving(nxtest::NxprintProcess& printing, int before) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline && !printing.ended()) {
      if (printer_.connections() > before && printer_.receiving() > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Waits for a printing process to end, at most `limit`; how long it took.
  static Clock::duration wait_ended(nxtest::NxprintProcess& printing, Clock::duration limit) {
    const auto start = Clock::now();
    while (!printing.ended() && Clock::now() - start < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Clock::now() - start;
  }

  nxtest::LoopbackPrinter printer_;
};

// ---- printers that do not take the whole job -----------------------------------------------------

struct Misbehaviour {
  const char* name;
  Behaviour behaviour;
  std::size_t limit;
};

class DroppedJob : public NxprintFaults, public ::testing::WithParamInterface<Misbehaviour> {};

// Every run, not most: the end of a document used to count a reset, a failed shutdown or an empty
// send queue as delivered, depending on timing.
TEST_P(DroppedJob, FailsTheJobKeepsItAndRetryDeliversItWhole) {
  add_network_printer();
  printer_.behave(GetParam().behaviour, GetParam().limit);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Outcome r = run({"print", "-P", "net", "doc.pdf"});
    EXPECT_EQ(r.exit_code, 3) << r.err << " received "
                              << " (the printer received " << printer_.documents(attempt + 1).back().size()
                              << " bytes)";
    EXPECT_TRUE(contains(r.err, "was not delivered")) << r.err;
    EXPECT_TRUE(contains(r.err, "nxprint retry")) << r.err;
  }
  const Outcome listed = run({"jobs"});
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 1 + 3 + 3) << listed.out;
  EXPECT_TRUE(contains(listed.out, "not delivered")) << listed.out;
  EXPECT_TRUE(contains(listed.out, " KB ")) << "kept jobs show their size\n" << listed.out;

  // The printer works again: every kept job goes out whole, from its start.
  printer_.behave(Behaviour::Reads);
  const std::size_t before = printer_.documents().size();
  for (const DWORD id : job_ids(u"net")) {
    const Outcome retried = run({"retry", std::to_string(id)});
    EXPECT_EQ(retried.exit_code, 0) << retried.err;
    EXPECT_TRUE(contains(retried.out, "delivered")) << retried.out;
  }
  const auto docs = printer_.documents(before + 3);
  ASSERT_EQ(docs.size(), before + 3);
  for (std::size_t i = before; i < docs.size(); ++i) expect_whole(docs[i]);
  expect_no_jobs();
}

INSTANTIATE_TEST_SUITE_P(Printers, DroppedJob,
                         ::testing::Values(Misbehaviour{"ClosesAfter100KB", Behaviour::ClosesAfter, 100000},
                                           Misbehaviour{"ResetsAtOnce", Behaviour::ResetsAtOnce, 0},
                                           Misbehaviour{"ClosesAtOnce", Behaviour::ClosesAtOnce, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NxprintFaults, RetryRefusesWhatItCannotSend) {
  Outcome r = run({"retry", "77"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(contains(r.err, "there is no job 77")) << r.err;
  EXPECT_EQ(run({"retry"}).exit_code, 1);
}

// ---- cancels while the printer reads slowly ---------------------------------------------------------

// `nxprint cancel` and `printer delete` from another process while the job goes out at a few
// kilobytes a second: the connection is ended at once, not after the whole job went out.
TEST_F(NxprintFaults, ACancelDuringASlowSendStopsItWithinTwoSeconds) {
  add_network_printer();
  for (const bool delete_printer : {false, true}) {
    SCOPED_TRACE(delete_printer ? "printer delete" : "cancel");
    printer_.behave(Behaviour::ReadsSlowly, 20000);
    const int before = printer_.connections();
    nxtest::NxprintProcess printing({"print", "-P", "net", "doc.pdf"}, work_, root());
    ASSERT_TRUE(wait_until_receiving(printing, before)) << printing.wait().err;
    const DWORD job = only_job();
    ASSERT_NE(job, 0u);
    const Outcome stopped =
        delete_printer ? run({"printer", "delete", "net"}) : run({"cancel", std::to_string(job)});
    EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
    const auto took = wait_ended(printing, std::chrono::seconds(30));
    const Outcome printed = printing.wait();
    EXPECT_LT(took, std::chrono::seconds(2))
        << "ended after " << std::chrono::duration<double>(took).count() << " s";
    EXPECT_EQ(printed.exit_code, 3) << printed.err;
    EXPECT_TRUE(contains(printed.err, "cancelled")) << printed.err;
    // The connection ended: the printer did not get the rest of the job.
    const auto docs = printer_.documents(delete_printer ? 2u : 1u);
    ASSERT_FALSE(docs.empty());
    int pages = 0;
    const fs::path p = work_ / "cut.prn";
    std::ofstream(p, std::ios::binary) << docs.back();
    decode(p, &pages);
    EXPECT_LT(pages, kPages);
    expect_no_jobs();
  }
}

// ---- a killed printing process -----------------------------------------------------------------------

TEST_F(NxprintFaults, AJobKilledWhileSentIsInterruptedAndCanBeRetried) {
  add_network_printer();
  printer_.behave(Behaviour::ReadsSlowly, 20000);
  nxtest::NxprintProcess printing({"print", "-P", "net", "doc.pdf"}, work_, root());
  ASSERT_TRUE(wait_until_receiving(printing, 0));
  ASSERT_TRUE(printing.signal(SIGKILL));
  printing.wait();
  printer_.drop_connection();  // the kernel would go on sending what the killed process queued
  ASSERT_EQ(printer_.documents(1).size(), 1u);

  const Outcome listed = run({"jobs"});
  EXPECT_TRUE(contains(listed.err, "1 job was interrupted")) << listed.err;
  EXPECT_TRUE(contains(listed.out, "interrupted")) << listed.out;
  const DWORD job = only_job();
  ASSERT_NE(job, 0u);
  EXPECT_TRUE(contains(listed.out, "nxprint retry " + std::to_string(job))) << listed.out;

  printer_.behave(Behaviour::Reads);
  const Outcome retried = run({"retry", std::to_string(job)});
  EXPECT_EQ(retried.exit_code, 0) << retried.err;
  const auto docs = printer_.documents(2);
  ASSERT_EQ(docs.size(), 2u);
  ASSERT_FALSE(docs.empty());
  expect_whole(docs.back());
  expect_no_jobs();
}

// Job folders under the common documents folder that a live process owns.
std::vector<fs::path> job_folders() {
  std::vector<fs::path> found;
  std::error_code ec;
  static const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  for (const auto& e : fs::directory_iterator(nx::folder(nx::Folder::CommonDocuments), ec))
    if (std::regex_match(e.path().filename().string(), uuid)) found.push_back(e.path());
  return found;
}

TEST_F(NxprintFaults, AJobKilledWhileMadeIsInterruptedItsLeftoversGoAndCancelRemovesIt) {
  const fs::path out = root() / "slow.prn";
  ASSERT_EQ(run({"printer", "add", "slow", "--port", "FILE:" + out.string()}).exit_code, 0);
  write("big.pdf", nxtest::make_pdf(60));
  nxtest::NxprintProcess printing({"print", "-P", "slow", "big.pdf"}, work_, root());
  ASSERT_NE(wait_for_job(u"slow", printing), 0u);
  // Killed once its job folder is set up (the folder gets its owner file a moment after it is made).
  for (int waited = 0; waited < 6000 && !printing.ended(); ++waited) {
    const auto folders = job_folders();
    if (folders.size() == 1 && fs::exists(folders.front() / ".owner")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(printing.signal(SIGKILL));
  printing.wait();
  EXPECT_EQ(job_folders().size(), 1u) << "the killed process's job folder";

  const Outcome listed = run({"jobs"});
  EXPECT_TRUE(contains(listed.out, "interrupted")) << listed.out;
  EXPECT_TRUE(contains(listed.out, "incomplete")) << listed.out;
  const DWORD job = only_job();
  ASSERT_NE(job, 0u);
  // The queued-jobs number counts live jobs only.
  const Outcome printers = run({"printer", "list"});
  EXPECT_TRUE(std::regex_search(printers.out, std::regex("slow[ *]+FILE:\\S+ +0 ")))
      << printers.out << listed.out;

  const Outcome retried = run({"retry", std::to_string(job)});
  EXPECT_EQ(retried.exit_code, 2) << retried.err;
  EXPECT_TRUE(contains(retried.err, "print the document again")) << retried.err;

  // The next print removes what the dead process left, and works.
  write("small.pdf", nxtest::make_pdf(1));
  const Outcome printed = run({"print", "-P", "slow", "small.pdf"});
  EXPECT_EQ(printed.exit_code, 0) << printed.err;
  EXPECT_TRUE(job_folders().empty());
  std::vector<std::string> temporaries;
  for (const auto& e : fs::directory_iterator(root()))
    if (contains(e.path().filename().string(), ".nxtmp.")) temporaries.push_back(e.path().string());
  EXPECT_TRUE(temporaries.empty());

  EXPECT_EQ(run({"cancel", std::to_string(job)}).exit_code, 0);
  expect_no_jobs();
}

// ---- a full disk under the state folder -----------------------------------------------------------

// A small file system of its own at `at`, seen by this process and the programs it starts from
// now on: a private mount namespace (a user namespace of our own when we are not privileged).
bool mount_small_tmpfs(const fs::path& at, std::size_t bytes, std::string& why) {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      why = std::string("no mount namespace here: ") + std::strerror(errno);
      return false;
    }
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why = std::string("cannot make the mounts private: ") + std::strerror(errno);
    return false;
  }
  fs::create_directories(at);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Fills the file system of `file` to the last byte.
void fill(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

// The programs' state folder (NXPRINT_ROOT) on a small file system of its own.
template <std::size_t kBytes>
class SmallStateFolder : public NxprintFaults {
 protected:
  void SetUp() override {
    NxprintFaults::SetUp();
    state_ = root() / "state";
    std::string why;
    if (!mount_small_tmpfs(state_, kBytes, why)) GTEST_SKIP() << why;
    ::setenv("NXPRINT_ROOT", state_.c_str(), 1);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(state_.c_str(), MNT_DETACH);
    NxprintFaults::TearDown();
  }
  fs::path state_;
  bool mounted_ = false;
};

using FullDisk = SmallStateFolder<1536 * 1024>;

TEST_F(FullDisk, APrintThatFillsTheDiskFailsSoonAndSaysSo) {
  const fs::path out = work_ / "out.prn";
  ASSERT_EQ(run({"printer", "add", "p", "--port", "FILE:" + out.string()}).exit_code, 0);
  write("big.pdf", gray_pdf(40));
  nxtest::NxprintProcess printing({"print", "-P", "p", "big.pdf"}, work_, root());
  const auto took = wait_ended(printing, std::chrono::seconds(120));
  const Outcome printed = printing.wait();
  EXPECT_LT(took, std::chrono::seconds(120)) << "the print hangs on a full disk";
  EXPECT_EQ(printed.exit_code, 3) << printed.err;
  EXPECT_TRUE(contains(printed.err, "no space left in " + state_.string())) << printed.err;
  EXPECT_TRUE(contains(printed.err, "free space or print fewer pages at once")) << printed.err;
  expect_no_jobs();
  // A document that fits prints.
  write("doc.pdf", gray_pdf(1));
  const Outcome small = run({"print", "-P", "p", "doc.pdf"});
  EXPECT_EQ(small.exit_code, 0) << small.err;
}

// The disk fills while a job is sent: a cancel (whose mark cannot be written into the job's record
// any more) and an interrupt still end it, and once space is freed printing works again.
TEST_F(FullDisk, CancelAndInterruptWorkOnAFullDisk) {
  add_network_printer();
  const fs::path filler = state_ / "filler";
  for (const bool interrupt : {false, true}) {
    SCOPED_TRACE(interrupt ? "Ctrl-C" : "cancel");
    printer_.behave(Behaviour::ReadsSlowly, 20000);
    const int before = printer_.connections();
    nxtest::NxprintProcess printing({"print", "-P", "net", "doc.pdf"}, work_, root());
    ASSERT_TRUE(wait_until_receiving(printing, before)) << printing.wait().err;
    const DWORD job = only_job();
    ASSERT_NE(job, 0u);
    fill(filler);
    if (interrupt) {
      ASSERT_TRUE(printing.signal(SIGINT));
    } else {
      const Outcome cancelled = run({"cancel", std::to_string(job)});
      EXPECT_EQ(cancelled.exit_code, 0) << cancelled.err;
    }
    const auto took = wait_ended(printing, std::chrono::seconds(30));
    const Outcome printed = printing.wait();
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(printed.exit_code, 3) << printed.err;
    EXPECT_TRUE(contains(printed.err, "cancelled")) << printed.err;
    fs::remove(filler);
    expect_no_jobs();
  }
  printer_.behave(Behaviour::Reads);
  const Outcome printed = run({"print", "-P", "net", "doc.pdf"});
  EXPECT_EQ(printed.exit_code, 0) << printed.err;
}

// ---- damaged printer data --------------------------------------------------------------------------

TEST_F(NxprintFaults, DamagedPrinterDataIsRefusedWithTheKeptCopyAndRepaired) {
  const fs::path out = root() / "office.prn";
  const std::vector<std::string> keys = {"--set", "sz:AESKey=0123456789abcdef", "--set",
                                         "sz:AESIV=fedcba9876543210"};
  std::vector<std::string> add = {"printer",   "add",    "office", "--port", "FILE:" + out.string(),
                                  "--profile", "network"};
  add.insert(add.end(), keys.begin(), keys.end());
  ASSERT_EQ(run(add).exit_code, 0);
  write("doc.pdf", nxtest::make_pdf(2));
  // The printer's data file cut in half, as a crash or a full disk can leave it.
  const fs::path data = nx::folder(nx::Folder::Spool) / "printers" / "office" / "data.kv";
  ASSERT_TRUE(fs::exists(data));
  fs::resize_file(data, fs::file_size(data) / 2);

  for (int attempt = 0; attempt < 2; ++attempt) {
    const Outcome r = run({"print", "-P", "office", "doc.pdf"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_TRUE(contains(r.err, "has lost its printer data")) << r.err;
    EXPECT_TRUE(contains(r.err, "kept as " + data.string() + ".damaged")) << r.err;
    EXPECT_TRUE(contains(r.err, "nxprint printer repair office")) << r.err;
    EXPECT_FALSE(contains(r.err, "GetJob")) << r.err;
  }
  // The keys were in the lost data: only the user can give them again.
  Outcome repaired = run({"printer", "repair", "office"});
  EXPECT_EQ(repaired.exit_code, 2) << repaired.err;
  EXPECT_TRUE(contains(repaired.err, "AESKey")) << repaired.err;
  std::vector<std::string> repair = {"printer", "repair", "office"};
  repair.insert(repair.end(), keys.begin(), keys.end());
  repaired = run(repair);
  EXPECT_EQ(repaired.exit_code, 0) << repaired.err;
  EXPECT_TRUE(contains(repaired.out, "repaired printer \"office\"")) << repaired.out;

  // A setting of the user's survives a later repair.
  ASSERT_EQ(run({"printer", "set", "office", "PrintSpeed=30"}).exit_code, 0);
  EXPECT_EQ(run({"printer", "repair", "office"}).exit_code, 0);
  EXPECT_TRUE(contains(run({"printer", "show", "office", "PrintSpeed"}).out, "30"))
      << "the user's value is kept";

  const Outcome printed = run({"print", "-P", "office", "doc.pdf"});
  EXPECT_EQ(printed.exit_code, 0) << printed.err;
  EXPECT_EQ(decode(out).pages.size(), 2u) << "encrypted pages are framed, not decoded";
}

// ---- a state folder that cannot be written -----------------------------------------------------------

// A printer installed, then the state folder made read-only.
class ReadOnlyState : public SmallStateFolder<4 << 20> {
 protected:
  void SetUp() override {
    SmallStateFolder::SetUp();
    if (!mounted_) return;
    ASSERT_EQ(run({"printer", "add", "office", "--port", "NUL:"}).exit_code, 0);
    ASSERT_EQ(::mount(nullptr, state_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
  }
};

TEST_F(ReadOnlyState, MessagesNameTheFileAndTheReason) {
  Outcome r = run({"printer", "set", "office", "PrintSpeed=30"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(contains(r.err, "cannot set PrintSpeed")) << r.err;
  EXPECT_TRUE(contains(r.err, "data.kv")) << r.err;
  EXPECT_TRUE(contains(r.err, "Read-only file system")) << r.err;

  write("doc.pdf", nxtest::make_pdf(1));
  r = run({"print", "-P", "office", "doc.pdf"});
  EXPECT_EQ(r.exit_code, 3);
  // The jobs folder may exist already (installing the printer asks the spooler about it): then the
  // store inside it is what cannot be written. Either way the message names the place and why.
  EXPECT_TRUE(contains(r.err, (state_ / "spool" / "jobs").string())) << r.err;
  EXPECT_TRUE(contains(r.err, "Read-only file system")) << r.err;
  EXPECT_FALSE(contains(r.err, "cannot be a printer name")) << r.err;
  // Nothing of the job lands in the current folder instead.
  for (const auto& e : fs::directory_iterator(work_))
    EXPECT_FALSE(e.path().extension() == ".job" || e.path().extension() == ".spl") << e.path();
}

}  // namespace
