// Despooling as the spooler does it: StartDocPrinter / WritePrinter / EndDocPrinter on a printer whose
// job goes through the language monitor module (loaded with dlopen) to a real port.
//
// The loaded module keeps its own copy of the platform layer, which remembers the root folder it
// first saw; the tests of this suite therefore share one root.
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "lm_test_util.h"
#include "nx/lasterror.h"
#include "nx/misc-path.h"
#include "nx/pjl-keywords.h"
#include "nx/port-despool.h"
#include "nx/profile.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx/status-record.h"
#include "nx/strings.h"
#include "printer_endpoint.h"

namespace {

class DespoolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new nxtest::TempRoot;
    nx::port::install_despooler();
  }
  static void TearDownTestSuite() {
    nx::spool::set_despooler(nullptr);
    delete root_;
    root_ = nullptr;
  }
  static const std::filesystem::path& root() { return root_->path(); }

  // A printer of its own for every test (the root is shared).
  std::u16string add_printer(const std::u16string& port, bool with_monitor = true) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::u16string name = nx::to_utf16(std::string(info->name()));
    nx::spool::PrinterDefinition def;
    def.name = name;
    def.port = port;
    def.driver = u"NX Laser GDI";
    if (with_monitor) def.language_monitor = nx::to_utf16(NX_LANGMON_PATH);
    std::string error;
    EXPECT_TRUE(nx::spool::add_printer(def, &error)) << error;
    return name;
  }

  // Prints `data` as one job, written in pieces as an application's driver writes it.
  BOOL print(const std::u16string& printer, const std::string& data, DWORD* job = nullptr) {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinter(printer.c_str(), &h, nullptr));
    std::u16string doc = u"Report.docx";
    DOC_INFO_1 info{doc.data(), nullptr, nullptr};
    const DWORD id = StartDocPrinter(h, 1, &info);
    EXPECT_NE(id, 0u);
    if (job) *job = id;
    for (std::size_t at = 0; at < data.size(); at += 70000) {
      DWORD written = 0;
      const DWORD n = static_cast<DWORD>(std::min<std::size_t>(70000, data.size() - at));
      EXPECT_TRUE(WritePrinter(h, data.data() + at, n, &written));
      EXPECT_EQ(written, n);
    }
    const BOOL ok = EndDocPrinter(h);
    const DWORD error = GetLastError();
    ClosePrinter(h);
    SetLastError(error);
    return ok;
  }

  // The job was not delivered: the queue keeps it, with its data and the reason, and no longer
  // counts it among the jobs on their way to the printer.
  static void expect_kept(const std::u16string& printer, DWORD job, const std::string& reason) {
    nx::spool::JobKeeping keeping;
    ASSERT_TRUE(nx::spool::job_keeping(job, keeping)) << "the job is kept";
    EXPECT_GT(keeping.data_bytes, 0u);
    EXPECT_FALSE(keeping.interrupted);
    EXPECT_NE(nx::to_utf8(keeping.failure).find(reason), std::string::npos) << nx::to_utf8(keeping.failure);
    nx::spool::PrinterSummary summary;
    ASSERT_TRUE(nx::spool::get_printer(printer, summary));
    EXPECT_EQ(summary.jobs, 0u);
  }

  static std::string queued_jobs_block(int others) {
    char line[64];
    std::snprintf(line, sizeof line, "@PJL SET SPOOLERJOB = %03d\r\n", others);
    return std::string(nx::kUel) + line + std::string(nx::kUel);
  }

  static std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

 private:
  static nxtest::TempRoot* root_;
};
nxtest::TempRoot* DespoolTest::root_ = nullptr;

lmtest::Stream print_stream(int pages) {
  lmtest::StreamSpec spec;
  spec.pages = pages;
  spec.width = 1240;
  spec.height = 1754;
  return lmtest::make_stream(spec);
}

TEST_F(DespoolTest, TheModuleExportsOnlyItsEntryPoint) {
  void* module = ::dlopen(NX_LANGMON_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  EXPECT_NE(::dlsym(module, "InitializePrintMonitor"), nullptr);
  for (const char* hidden :
       {"PJLMonOpenPortEx", "PL_WritePort", "LM_Initialize", "_Z16PJLMonOpenPortExPDsS_PPvP7MONITOR",
        "_Z12PL_WritePortPvPhjPj", "GetPrinterData", "_Z14GetPrinterDataPvPKDsPjPhjS2_"})
    EXPECT_EQ(::dlsym(module, hidden), nullptr) << hidden;
  ::dlclose(module);
}

// A FILE: port is passed through by the monitor: the job arrives byte for byte, nothing added.
TEST_F(DespoolTest, AJobOnAFilePortArrivesByteExact) {
  const auto out = root() / "file-port.prn";
  const std::u16string printer = add_printer(u"FILE:" + nx::to_utf16(out.string()));
  const lmtest::Stream stream = print_stream(3);
  ASSERT_TRUE(print(printer, stream.bytes)) << nx::spool::last_spool_error();
  EXPECT_TRUE(read_file(out) == stream.bytes)
      << read_file(out).size() << " of " << stream.bytes.size() << " bytes";
}

TEST_F(DespoolTest, WithoutAMonitorTheJobGoesStraightToThePort) {
  const auto out = root() / "direct.prn";
  const std::u16string printer = add_printer(u"FILE:" + nx::to_utf16(out.string()), false);
  const lmtest::Stream stream = print_stream(2);
  ASSERT_TRUE(print(printer, stream.bytes)) << nx::spool::last_spool_error();
  EXPECT_TRUE(read_file(out) == stream.bytes);
}

// On the test USB port the monitor parses the job: the printer reads the job and then the
// queued-jobs line.
TEST_F(DespoolTest, ATestPrinterOnTheUsbSocketPortReadsTheJob) {
  const auto sock = root() / "usb.sock";
  lmtest::PrinterEndpoint endpoint(sock);
  ASSERT_TRUE(endpoint.ok());
  const std::u16string printer = add_printer(u"USBSOCK:" + nx::to_utf16(sock.string()));
  const lmtest::Stream stream = print_stream(4);
  ASSERT_TRUE(print(printer, stream.bytes)) << nx::spool::last_spool_error();
  const auto docs = endpoint.documents(1);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_TRUE(docs[0] == stream.bytes + queued_jobs_block(0)) << docs[0].size() << " bytes arrived";
}

TEST_F(DespoolTest, ARawTcpPrinterReadsTheJob) {
  lmtest::PrinterEndpoint endpoint;
  ASSERT_TRUE(endpoint.ok());
  const std::u16string printer =
      add_printer(u"IP_127.0.0.1:" + nx::to_utf16(std::to_string(endpoint.tcp_port())));
  const lmtest::Stream stream = print_stream(2);
  ASSERT_TRUE(print(printer, stream.bytes)) << nx::spool::last_spool_error();
  const auto docs = endpoint.documents(1);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_TRUE(docs[0] == stream.bytes + queued_jobs_block(0));
}

TEST_F(DespoolTest, ARefusedConnectionKeepsTheJobAndSaysWhy) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof in;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&in), &len), 0);
  ::close(s);
  const std::u16string printer =
      add_printer(u"IP_127.0.0.1:" + nx::to_utf16(std::to_string(ntohs(in.sin_port))));
  DWORD job = 0;
  EXPECT_FALSE(print(printer, print_stream(1).bytes, &job));
  EXPECT_NE(nx::spool::last_spool_error().find(
                "the port refused the connection: is the printer on and the address right?"),
            std::string::npos)
      << nx::spool::last_spool_error();
  expect_kept(printer, job, "the port refused the connection");
}

// The printer deletes the job (as the status monitor's Delete does) once the first page arrives: the
// rest of the job stays back and the printer gets the cancel command.
TEST_F(DespoolTest, AJobDeletedWhileItIsSentEndsWithTheCancelCommand) {
  const auto sock = root() / "cancel.sock";
  lmtest::PrinterEndpoint endpoint(sock);
  ASSERT_TRUE(endpoint.ok());
  const std::u16string printer = add_printer(u"USBSOCK:" + nx::to_utf16(sock.string()));
  // Pages far larger than a socket's buffer, so the monitor is still sending when the deletion comes.
  std::string data = nxtest::job_header(nxtest::TestJob{});
  for (int p = 0; p < 4; ++p) data += lmtest::synthetic_record(2 << 20, 40 + p);
  data += nxtest::job_trailer(nxtest::TestJob{}, data.size(), 4);
  DWORD job = 0;
  std::atomic<bool> deleted{false};
  endpoint.on_bytes([&](const std::string& got) {
    if (!deleted && got.size() > 100000) {
      HANDLE h = nullptr;
      if (OpenPrinter(printer.c_str(), &h, nullptr)) {
        deleted = SetJob(h, job, 0, nullptr, JOB_CONTROL_DELETE) != FALSE;
        ClosePrinter(h);
      }
    }
    return std::string();
  });
  // The job id is known only once the job starts; the printer reads it from here.
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinter(printer.c_str(), &h, nullptr));
  std::u16string doc = u"Big.docx";
  DOC_INFO_1 info{doc.data(), nullptr, nullptr};
  job = StartDocPrinter(h, 1, &info);
  ASSERT_NE(job, 0u);
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h, data.data(), static_cast<DWORD>(data.size()), &written));
  EndDocPrinter(h);
  ClosePrinter(h);
  ASSERT_TRUE(deleted.load());
  const auto docs = endpoint.documents(1);
  ASSERT_EQ(docs.size(), 1u);
  const std::string cancel = nx::pjl_cancel_sequence();
  ASSERT_GT(docs[0].size(), cancel.size());
  EXPECT_TRUE(docs[0].ends_with(cancel)) << "the printer got no cancel command";
  const std::string sent = docs[0].substr(0, docs[0].size() - cancel.size());
  EXPECT_TRUE(data.starts_with(sent)) << "what went out is the start of the job";
  EXPECT_LT(sent.size(), data.size()) << "the rest of the job stayed back";
}

// A network printer that accepts the connection and never reads: the despool waits in a port write
// that the printer never completes, and a deletion from elsewhere must still end the job soon (the
// write time-out is a minute).
TEST_F(DespoolTest, ADeletionEndsAJobAPrinterDoesNotTake) {
  lmtest::SilentPrinter silent;
  ASSERT_TRUE(silent.ok());
  const std::u16string printer =
      add_printer(u"IP_127.0.0.1:" + nx::to_utf16(std::to_string(silent.tcp_port())));
  // Far more than the socket buffers on both sides hold.
  std::string data = nxtest::job_header(nxtest::TestJob{});
  for (int p = 0; p < 8; ++p) data += lmtest::synthetic_record(2 << 20, 80 + p);
  data += nxtest::job_trailer(nxtest::TestJob{}, data.size(), 8);
  std::atomic<DWORD> job{0};
  std::atomic<bool> ended{false};
  std::atomic<BOOL> ok{TRUE};
  std::atomic<DWORD> error{0};
  std::thread printing([&] {
    HANDLE h = nullptr;
    if (!OpenPrinter(printer.c_str(), &h, nullptr)) return;
    std::u16string doc = u"Stuck.docx";
    DOC_INFO_1 info{doc.data(), nullptr, nullptr};
    job = StartDocPrinter(h, 1, &info);
    DWORD written = 0;
    (void)WritePrinter(h, data.data(), static_cast<DWORD>(data.size()), &written);
    ok = EndDocPrinter(h);
    error = GetLastError();
    ClosePrinter(h);
    ended = true;
  });
  // The printer has the connection: the job is in the port by now, or soon.
  for (int i = 0; i < 2000 && silent.accepted() == 0 && !ended; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(silent.accepted(), 0) << "the despool never connected";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(ended.load()) << "the job went out although the printer reads nothing";
  const auto deleted_at = std::chrono::steady_clock::now();
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinter(printer.c_str(), &h, nullptr));
  ASSERT_TRUE(SetJob(h, job.load(), 0, nullptr, JOB_CONTROL_DELETE));
  ClosePrinter(h);
  printing.join();
  const auto took = std::chrono::steady_clock::now() - deleted_at;
  EXPECT_FALSE(ok.load());
  EXPECT_EQ(error.load(), ERROR_PRINT_CANCELLED);
  // A generous bound: the port reads the deleting bit every fraction of a second.
  EXPECT_LT(took, std::chrono::seconds(10));
  nx::spool::PrinterSummary summary;
  ASSERT_TRUE(nx::spool::get_printer(printer, summary));
  EXPECT_EQ(summary.jobs, 0u) << "the deleted job is gone";
}

// A printer that goes away in the middle of a job (the connection closes after 100 kB): the
// monitor has taken the whole job from the spooler by then, so only the document end can report
// it; the spooler keeps the job instead of deleting what the printer never got.
TEST_F(DespoolTest, APrinterLostMidJobKeepsTheJob) {
  const auto sock = root() / "lost.sock";
  lmtest::PrinterEndpoint endpoint(sock);
  ASSERT_TRUE(endpoint.ok());
  endpoint.close_after(100000);
  const std::u16string printer = add_printer(u"USBSOCK:" + nx::to_utf16(sock.string()));
  std::string data = nxtest::job_header(nxtest::TestJob{});
  for (int p = 0; p < 4; ++p) data += lmtest::synthetic_record(1 << 20, 60 + p);
  data += nxtest::job_trailer(nxtest::TestJob{}, data.size(), 4);
  DWORD job = 0;
  EXPECT_FALSE(print(printer, data, &job));
  // Said by the monitor, or by the port when it noticed first.
  EXPECT_NE(nx::spool::last_spool_error().find("the whole job"), std::string::npos)
      << nx::spool::last_spool_error();
  expect_kept(printer, job, "the whole job");
  const auto docs = endpoint.documents(1);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_LT(docs[0].size(), data.size());
}

// A job holding only the capability query: the monitor asks the printer (the emulator's model
// answers its default record) and stores the items under "Printer Capability" of the shared status
// file; nothing of the job reaches the printer.
TEST_F(DespoolTest, ACapabilityJobStoresThePrintersRecord) {
  const auto sock = root() / "cap.sock";
  lmtest::PrinterEndpoint endpoint(sock);
  ASSERT_TRUE(endpoint.ok());
  const std::u16string printer = add_printer(u"USBSOCK:" + nx::to_utf16(sock.string()));
  ASSERT_TRUE(print(printer, std::string(nx::kCapabilityQueryCommand))) << nx::spool::last_spool_error();
  const auto docs = endpoint.documents(1);
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].find("INFO CONFIG"), std::string::npos) << "the command is answered, not printed";
  WCHAR path[MAX_PATH] = {};
  ASSERT_TRUE(MISC_GetPathName(path, MAX_PATH, MISC_PATH_COMMON_DOCUMENTS | MISC_PATH_STATUS_FILE));
  WCHAR value[300] = {};
  GetPrivateProfileString(u"Printer Capability", u"RESOLUTION", u"-", value, 300, path);
  EXPECT_EQ(nx::to_utf8(value), "600|1200|");
  GetPrivateProfileString(u"Printer Capability", u"PPM", u"-", value, 300, path);
  EXPECT_EQ(nx::to_utf8(value), "30|");
}

}  // namespace
