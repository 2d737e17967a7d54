// Manual duplex through `nxprint print`: the job reaches the printer in two parts, and the second
// part only once the user has confirmed that the printed stack is turned over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nx/spool.h"
#include "nx/streamreader.h"
#include "nx_test_root.h"
#include "nxprint_runner.h"

namespace {

namespace fs = std::filesystem;
using nxtest::Outcome;
using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A printer at the end of a FIFO: every document the port sends is read whole and kept.
class FifoPrinter {
 public:
  explicit FifoPrinter(fs::path path) : path_(std::move(path)) {
    ok_ = ::mkfifo(path_.c_str(), 0600) == 0;
    if (ok_) reader_ = std::thread([this] { read_documents(); });
  }
  ~FifoPrinter() {
    stop_ = true;
    // Wakes a reader blocked in open(): a writer that opens and closes at once. Repeated, because
    // the reader may be just about to call open() when the first attempt finds no reader.
    while (ok_ && !ended_) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (reader_.joinable()) reader_.join();
  }
  bool ok() const { return ok_; }
  std::vector<std::string> documents() {
    std::lock_guard lock(mutex_);
    return documents_;
  }

 private:
  void read_documents() {
    read_until_stopped();
    ended_ = true;
  }
  void read_until_stopped() {
    while (!stop_) {
      const int fd = ::open(path_.c_str(), O_RDONLY);
      if (fd < 0) return;
      std::string doc;
      char buf[65536];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) doc.append(buf, static_cast<std::size_t>(n));
      ::close(fd);
      if (!doc.empty()) {
        std::lock_guard lock(mutex_);
        documents_.push_back(std::move(doc));
      }
    }
  }

  fs::path path_;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::mutex mutex_;  // guards documents_
  std::vector<std::string> documents_;
  std::thread reader_;
};

nx::StreamSummary frame(const std::string& stream) {
  nx::StreamReader reader;
  reader.feed(stream);
  reader.finish();
  return reader.summary();
}

class NxprintDuplex : public nxtest::RootTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(nxtest::nxprint_program()));
    work_ = root() / "work";
    fs::create_directories(work_);
    std::ofstream(work_ / "doc.pdf", std::ios::binary) << nxtest::make_pdf(3);
  }
  Outcome run(std::vector<std::string> args) { return nxtest::run_nxprint(std::move(args), work_, root()); }
  // A printer whose driver class may turn stacks by hand, whatever its port.
  void add_printer(const std::string& port) {
    ASSERT_EQ(run({"printer", "add", "md", "--port", port, "--set", "DriverFeature=0x18004000"}).exit_code,
              0);
  }
  std::vector<std::string> print_args(std::vector<std::string> extra = {}) {
    std::vector<std::string> a{"print", "-P",           "md",    "doc.pdf",
                               "--set", "DuplexEx=170", "--set", "dmDuplex=2"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  // Waits until the printing process asks for the turn; its job number, 0 when it never did.
  static DWORD wait_for_prompt(nxtest::NxprintProcess& p) {
    for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
      const std::string err = p.err_so_far();
      const std::size_t at = err.find("run \"nxprint continue ");
      if (at != std::string::npos) return static_cast<DWORD>(std::stoul(err.substr(at + 22)));
      if (p.ended()) return 0;
      std::this_thread::sleep_for(20ms);
    }
    return 0;
  }
  fs::path work_;
};

TEST_F(NxprintDuplex, SecondSidesWaitUntilTheStackIsTurned) {
  FifoPrinter printer(root() / "printer.fifo");
  ASSERT_TRUE(printer.ok());
  add_printer("FILE:" + (root() / "printer.fifo").string());
  nxtest::NxprintProcess printing(print_args(), work_, root());
  const DWORD job = wait_for_prompt(printing);
  ASSERT_NE(job, 0u) << printing.wait().err;

  // The first pass is at the printer as a whole PJL job; the second is held.
  std::this_thread::sleep_for(300ms);
  std::vector<std::string> docs = printer.documents();
  ASSERT_EQ(docs.size(), 1u);
  nx::StreamSummary first = frame(docs[0]);
  EXPECT_EQ(first.jobs.size(), 1u);
  // A pass alone lacks the other pass's pages that its trailer counts; it frames whole.
  ASSERT_EQ(first.jobs.size(), 1u);
  EXPECT_TRUE(first.jobs[0].trailer_complete);
  EXPECT_EQ(first.pages.size(), 2u) << "three pages padded to two sheets: one side of each";
  const Outcome jobs = run({"jobs"});
  EXPECT_TRUE(contains(jobs.out, "paused")) << jobs.out;
  const Outcome show = run({"printer", "show", "md", "ManulDuplex"});
  EXPECT_EQ(show.out, "ManulDuplex dword 1 (0x1)\n");

  const Outcome wrong = run({"continue", std::to_string(job + 1)});
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_TRUE(contains(wrong.err, "there is no job")) << wrong.err;
  const Outcome cont = run({"continue", std::to_string(job)});
  EXPECT_EQ(cont.exit_code, 0) << cont.err;
  const Outcome done = printing.wait();
  EXPECT_EQ(done.exit_code, 0) << done.err;

  for (auto end = std::chrono::steady_clock::now() + 10s;
       printer.documents().size() < 2 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(20ms);
  docs = printer.documents();
  ASSERT_EQ(docs.size(), 2u);
  nx::StreamSummary second = frame(docs[1]);
  EXPECT_EQ(second.jobs.size(), 1u);
  ASSERT_EQ(second.jobs.size(), 1u);
  EXPECT_TRUE(second.jobs[0].trailer_complete);
  EXPECT_TRUE(frame(docs[0] + docs[1]).complete) << "the two passes together hold every page counted";
  EXPECT_EQ(second.pages.size(), 2u);
  EXPECT_EQ(run({"printer", "show", "md", "ManulDuplex"}).out, "ManulDuplex dword 0 (0x0)\n");
  EXPECT_EQ(run({"jobs"}).out, "no jobs\n");
  EXPECT_EQ(run({"continue", std::to_string(job)}).exit_code, 2) << "nothing waits any more";
}

TEST_F(NxprintDuplex, CancelWhileWaitingDropsTheSecondSides) {
  FifoPrinter printer(root() / "printer.fifo");
  ASSERT_TRUE(printer.ok());
  add_printer("FILE:" + (root() / "printer.fifo").string());
  nxtest::NxprintProcess printing(print_args(), work_, root());
  const DWORD job = wait_for_prompt(printing);
  ASSERT_NE(job, 0u) << printing.wait().err;
  EXPECT_EQ(run({"cancel", std::to_string(job)}).exit_code, 0);
  const Outcome done = printing.wait();
  EXPECT_EQ(done.exit_code, 3);
  EXPECT_TRUE(contains(done.err, "the job was cancelled")) << done.err;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(printer.documents().size(), 1u);
  EXPECT_EQ(run({"jobs"}).out, "no jobs\n");
}

TEST_F(NxprintDuplex, WithoutAWaitOrAPrinterBothPassesGoAtOnce) {
  {
    // Asked not to wait: two documents, no prompt.
    FifoPrinter printer(root() / "printer.fifo");
    ASSERT_TRUE(printer.ok());
    add_printer("FILE:" + (root() / "printer.fifo").string());
    const Outcome r = run(print_args({"--manual-duplex-continue"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "continue")) << r.err;
    // Both passes reach the printer as jobs of their own. The FIFO cannot delimit them: when the
    // second pass opens it before the first one's end has been read, both arrive as one read.
    const auto jobs_received = [&] {
      std::string all;
      for (const auto& d : printer.documents()) all += d;
      return frame(all).jobs.size();
    };
    for (auto end = std::chrono::steady_clock::now() + 10s;
         jobs_received() < 2 && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(jobs_received(), 2u);
  }
  // A file keeps the whole job: both passes in one stream, nobody to turn a stack.
  ASSERT_EQ(run({"printer", "set", "md", "--port", "FILE:" + (root() / "job.prn").string()}).exit_code, 0);
  const Outcome r = run(print_args());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(frame(nxtest::read_file(root() / "job.prn")).jobs.size(), 2u);
  EXPECT_EQ(run({"jobs"}).out, "no jobs\n");
}

}  // namespace
