// Despooling through the language monitor: a 50-page job stream printed to a NUL port and to a
// local TCP sink, through liblangmon.so (loaded as the spooler loads it) and straight to the port, in
// the same run; then the language monitor fed in chunks of several sizes, to choose the despool chunk.
//
// Prints figures; it is not a test. Run: build/bench/bench_langmon [repetitions [despool]]
// ("despool" skips the chunk table, whose small chunks take minutes).
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "nx/port-despool.h"
#include "nx/port.h"
#include "nx/root.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx/strings.h"
#include "stream_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A printer that reads and drops everything: one thread, one connection at a time, at most
// `bytes_per_second` (0: as fast as the loopback goes).
class TcpSink {
 public:
  explicit TcpSink(double bytes_per_second = 0) : rate_(bytes_per_second) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof in;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &len) != 0) {
      std::perror("tcp sink");
      std::exit(1);
    }
    port_ = ntohs(in.sin_port);
    thread_ = std::thread([this] {
      std::vector<char> buf(rate_ > 0 ? 64 << 10 : 1 << 20);
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        const auto start = Clock::now();
        double total = 0;
        for (ssize_t n; (n = ::recv(c, buf.data(), buf.size(), 0)) > 0;) {
          total += static_cast<double>(n);
          if (rate_ > 0) std::this_thread::sleep_until(start + std::chrono::duration<double>(total / rate_));
        }
        ::close(c);
      }
    });
  }
  ~TcpSink() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  double rate_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void add_printer(const std::u16string& name, const std::u16string& port, bool monitor) {
  nx::spool::PrinterDefinition def;
  def.name = name;
  def.port = port;
  def.driver = u"NX Laser GDI";
  if (monitor) def.language_monitor = nx::to_utf16(NX_LANGMON_PATH);
  std::string error;
  if (!nx::spool::add_printer(def, &error)) {
    std::fprintf(stderr, "cannot add printer: %s\n", error.c_str());
    std::exit(1);
  }
}

// Spools the stream as one job and returns the milliseconds EndDocPrinter (the despool) took.
double print_once(const std::u16string& printer, const std::string& stream) {
  HANDLE h = nullptr;
  if (!OpenPrinter(printer.c_str(), &h, nullptr)) std::exit(1);
  std::u16string doc = u"bench.docx";
  DOC_INFO_1 info{doc.data(), nullptr, nullptr};
  if (StartDocPrinter(h, 1, &info) == 0) std::exit(1);
  DWORD written = 0;
  if (!WritePrinter(h, stream.data(), static_cast<DWORD>(stream.size()), &written)) std::exit(1);
  const auto t = Clock::now();
  const BOOL ok = EndDocPrinter(h);
  const double ms = ms_since(t);
  ClosePrinter(h);
  if (!ok) {
    std::fprintf(stderr, "despool failed: %s\n", nx::spool::last_spool_error().c_str());
    std::exit(1);
  }
  return ms;
}

// Feeds the monitor's WritePort in chunks of `chunk` bytes (re-offering what it did not take), on a
// NUL port below it; milliseconds from StartDocPort to EndDocPort.
double feed_monitor(MONITOR& lm, const std::u16string& printer, DWORD job, const std::string& stream,
                    DWORD chunk) {
  std::u16string port = u"NUL:", name = printer, doc = u"bench.docx";
  HANDLE h = nullptr;
  if (!lm.pfnOpenPortEx(port.data(), name.data(), &h, nx::port::port_monitor())) std::exit(1);
  DOC_INFO_1 info{doc.data(), nullptr, nullptr};
  const auto t = Clock::now();
  if (!lm.pfnStartDocPort(h, name.data(), job, 1, reinterpret_cast<LPBYTE>(&info))) std::exit(1);
  std::size_t at = 0;
  while (at < stream.size()) {
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(chunk, stream.size() - at));
    DWORD written = 0;
    if (!lm.pfnWritePort(h, reinterpret_cast<LPBYTE>(const_cast<char*>(stream.data() + at)), n, &written))
      std::exit(1);
    at += written;
  }
  lm.pfnEndDocPort(h);
  const double ms = ms_since(t);
  lm.pfnClosePort(h);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char root[] = "/tmp/nx-bench-langmon-XXXXXX";
  if (::mkdtemp(root) == nullptr) return 1;
  ::setenv("NXPRINT_ROOT", root, 1);
  nx::reset_root();
  nx::port::install_despooler();

  // 50 pages of A4 at 600 dpi, JBIG-compressed by the driver's kernels: a text document, and a
  // mixed one whose halftone pages make it larger than the monitor's 10 MiB buffer.
  std::printf("building the 50-page job streams (A4, 600 dpi) ...\n");
  nxtest::TestJob job;
  std::vector<std::string> text_records, mixed_records;
  for (int p = 0; p < 6; ++p) {
    const nxtest::TestPage text = nxtest::text_page(4960 - 8 * p, 7016);
    text_records.push_back(nxtest::page_record(text, job));
    mixed_records.push_back(p % 3 == 2 ? nxtest::page_record(nxtest::halftone_page(4960, 7016 - 8 * p), job)
                                       : text_records.back());
  }
  auto make = [&](const std::vector<std::string>& records) {
    std::string s = nxtest::job_header(job);
    for (int p = 0; p < 50; ++p) s += records[p % records.size()];
    s += nxtest::job_trailer(job, s.size(), 50);
    return s;
  };
  const std::string streams[] = {make(text_records), make(mixed_records)};
  const char* names[] = {"text", "mixed"};

  // A local TCP sink as fast as the loopback, and one that reads at 100 Mbit/s like a printer on a
  // fast network.
  TcpSink sink, printer_sink(100e6 / 8);
  const std::u16string tcp = u"IP_127.0.0.1:" + nx::to_utf16(std::to_string(sink.port()));
  const std::u16string net = u"IP_127.0.0.1:" + nx::to_utf16(std::to_string(printer_sink.port()));
  add_printer(u"nul-direct", u"NUL:", false);
  add_printer(u"nul-monitor", u"NUL:", true);
  add_printer(u"tcp-direct", tcp, false);
  add_printer(u"tcp-monitor", tcp, true);
  add_printer(u"100M-direct", net, false);
  add_printer(u"100M-monitor", net, true);

  // What the monitor's EndDocPort asks of the spooler besides the port: the job is marked printed
  // (SetJob), one record write that this spooler substitute makes durable (fsync) on the disk.
  double record_ms = 0;
  {
    HANDLE h = nullptr;
    if (!OpenPrinter(u"nul-monitor", &h, nullptr)) return 1;
    std::u16string doc = u"record";
    DOC_INFO_1 info{doc.data(), nullptr, nullptr};
    const DWORD job_id = StartDocPrinter(h, 1, &info);
    std::vector<double> t;
    for (int i = 0; i < std::max(reps, 5); ++i) {
      const auto start = Clock::now();
      HANDLE p = nullptr;
      if (!OpenPrinter(u"nul-monitor", &p, nullptr)) return 1;
      SetJob(p, job_id, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
      ClosePrinter(p);
      t.push_back(ms_since(start));
    }
    AbortPrinter(h);
    ClosePrinter(h);
    record_ms = median(t);
  }

  std::printf("\ndespool (EndDocPrinter), median of %d, chunk %u KiB:\n", reps,
              nx::port::kDespoolChunk / 1024);
  std::printf("  'record' is the monitor's share less the spooler's job-record write (%.1f ms per job)\n",
              record_ms);
  std::printf("  %-6s %8s %-5s %10s %8s %11s %8s %14s %8s\n", "stream", "MB", "port", "direct ms", "MB/s",
              "monitor ms", "MB/s", "monitor share", "-record");
  for (int k = 0; k < 2; ++k) {
    const std::string& stream = streams[k];
    const double mb = stream.size() / 1e6;
    for (const char* kind : {"nul", "tcp", "100M"}) {
      const std::u16string direct = nx::to_utf16(std::string(kind) + "-direct");
      const std::u16string monitor = nx::to_utf16(std::string(kind) + "-monitor");
      (void)print_once(direct, stream);  // warm the page cache and load the module
      (void)print_once(monitor, stream);
      std::vector<double> d, m;
      for (int i = 0; i < reps; ++i) {
        d.push_back(print_once(direct, stream));
        m.push_back(print_once(monitor, stream));
      }
      const double td = median(d), tm = median(m);
      std::printf("  %-6s %8.2f %-5s %10.1f %8.0f %11.1f %8.0f %13.1f%% %7.1f%%\n", names[k], mb, kind, td,
                  mb / (td / 1e3), tm, mb / (tm / 1e3), 100.0 * std::max(0.0, tm - td) / tm,
                  100.0 * std::max(0.0, tm - td - record_ms) / tm);
    }
  }
  if (argc > 2 && std::string(argv[2]) == "despool") {
    std::filesystem::remove_all(root);
    return 0;
  }
  const std::string& stream = streams[1];
  const double mb = stream.size() / 1e6;

  // The monitor alone, fed in chunks of several sizes: each WritePort call that ends inside an
  // element waits 50 ms before it returns, so small chunks multiply those waits.
  void* module = ::dlopen(NX_LANGMON_PATH, RTLD_NOW | RTLD_LOCAL);
  auto init =
      module ? reinterpret_cast<MONITOREX* (*)(LPWSTR)>(::dlsym(module, "InitializePrintMonitor")) : nullptr;
  std::u16string reg = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\liblangmon.so";
  MONITOREX* table = init ? init(reg.data()) : nullptr;
  if (table == nullptr) return 1;
  HANDLE h = nullptr;
  if (!OpenPrinter(u"nul-monitor", &h, nullptr)) return 1;
  std::u16string doc = u"chunks";
  DOC_INFO_1 info{doc.data(), nullptr, nullptr};
  const DWORD job_id = StartDocPrinter(h, 1, &info);
  std::printf("\nmonitor fed the mixed stream in chunks (NUL port below), median of %d:\n", reps);
  std::printf("  %10s %10s %10s\n", "chunk KiB", "ms", "MB/s");
  for (DWORD chunk : {16u << 10, 64u << 10, 256u << 10, 1u << 20, 4u << 20, 10u << 20}) {
    std::vector<double> t;
    // Small chunks take seconds per run: one run says enough.
    for (int i = 0; i < (chunk < (256u << 10) ? 1 : reps); ++i)
      t.push_back(feed_monitor(table->Monitor, u"nul-monitor", job_id, stream, chunk));
    const double tm = median(t);
    std::printf("  %10u %10.1f %10.0f\n", chunk / 1024, tm, mb / (tm / 1e3));
  }
  AbortPrinter(h);
  ClosePrinter(h);
  std::filesystem::remove_all(root);
  return 0;
}
