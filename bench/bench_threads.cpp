// Worker threads against the printing thread alone: a 20-page A4 job at 600 dpi through the render
// driver (band hand-off, page processing, JBIG compression, page records), once with the worker
// threads (printer data "ThreadJBIG" 1) and once without ("ThreadJBIG" 0), in the same run.
//
//   bench_threads [RUNS]      (default 2; each figure is the best of RUNS jobs)
//
// Each configuration runs in a child process of its own, so that its peak memory (the child's
// maximum resident set) is its own. The driver's own accounting says where the time goes: page
// creation on the printing thread, image processing and compression (summed over threads, so with
// workers they can exceed the wall time). The written stream is counted and dropped.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "nx/alloc.h"
#include "nx/drv-entry.h"
#include "nx/gdi-engine.h"
#include "nx/gdi-services.h"
#include "nx/pdev.h"
#include "nx/prnt-write.h"
#include "nx/root.h"
#include "nx/settings.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"

namespace {

constexpr int kPages = 20;
constexpr char16_t kPrinter[] = u"bench";

struct Figures {
  double seconds = 0;
  double create = 0, image = 0, jbig = 0;
  long peak_kb = 0;
  double cpu = 0;  // s, user + system time of the whole job process (all threads)
  unsigned long long bytes = 0;
  int slots = 0;
};

unsigned long long g_bytes = 0;
BOOL count_write(HANDLE, LPVOID, DWORD length, LPDWORD written) {
  g_bytes += length;
  *written = length;
  return TRUE;
}
void no_pause(DWORD) {}

// Text-like content: rows of words (runs of black) with gaps between text lines, from a few rows
// made once, so that the "application" costs little beside the driver; each page starts at
// another row, so that no two pages are alike.
constexpr int kPatternRows = 64;
std::vector<std::vector<BYTE>> g_rows;

void make_rows(LONG bytes) {
  if (!g_rows.empty()) return;
  std::mt19937 rng(12345);
  for (int r = 0; r < kPatternRows; ++r) {
    std::vector<BYTE> row(static_cast<std::size_t>(bytes), 0xFF);
    for (LONG x = 40; x + 8 < bytes - 40;) {
      const LONG word = 2 + static_cast<LONG>(rng() % 6);
      for (LONG k = 0; k < word; ++k) row[static_cast<std::size_t>(x + k)] = static_cast<BYTE>(rng() | 0x81);
      x += word + 1 + static_cast<LONG>(rng() % 2);
    }
    g_rows.push_back(std::move(row));
  }
}

void draw_band(PDEV* d, int page, LONG top, LONG lines) {
  const LONG bytes = static_cast<LONG>(d->stripeBytes);
  make_rows(bytes);
  for (LONG y = 0; y < lines; ++y) {
    const LONG line = top + y;
    if ((line / 40) % 2 == 1 || line % 40 < 10) continue;  // text rows of 30 lines, gaps between
    BYTE* row = d->pBandBufMem + static_cast<std::size_t>(y) * static_cast<std::size_t>(bytes);
    std::memcpy(row, g_rows[static_cast<std::size_t>((line + page * 7) % kPatternRows)].data(),
                static_cast<std::size_t>(bytes));
  }
}

bool run_job(Figures& f) {
  ENVIRONMENT env{};
  SetDefaultDevMode(&env, kPrinter, TRUE);
  env.dm.dmPaperSize = DMPAPER_A4;
  env.dm.dmPrintQuality = env.dm.dmYResolution = 600;
  env.dm.dmCopies = 1;
  env.pdm.Copies = 1;
  DRVENABLEDATA ded{};
  DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof ded, &ded);
  HDEV hdev = nx::gdi::create_device();
  HANDLE printer = nullptr;
  if (!OpenPrinter(kPrinter, &printer, nullptr)) return false;
  DOC_INFO_1 doc{};
  doc.pDocName = const_cast<LPWSTR>(u"bench");
  const DWORD job = StartDocPrinter(printer, 1, &doc);
  GDIINFO gi{};
  DEVINFO di{};
  WCHAR name[16] = {};
  std::memcpy(name, kPrinter, sizeof kPrinter);
  DHPDEV dhpdev = DrvEnablePDEV(reinterpret_cast<DEVMODEW*>(&env), name, 0, nullptr, sizeof gi, &gi,
                                sizeof di, &di, hdev, name, printer);
  if (dhpdev == nullptr) return false;
  DrvCompletePDEV(dhpdev, hdev);
  nx::gdi::device_set_driver(hdev, ded);
  nx::gdi::device_set_pdev(hdev, dhpdev, gi, di);
  HSURF hsurf = DrvEnableSurface(dhpdev);
  SURFOBJ* pso = hsurf != nullptr ? EngLockSurface(hsurf) : nullptr;
  auto* d = reinterpret_cast<PDEV*>(dhpdev);
  bool ok = pso != nullptr;
  g_bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  if (ok) ok = DrvStartDoc(pso, const_cast<LPWSTR>(u"bench"), job) != FALSE;
  for (int p = 0; p < kPages && ok; ++p) {
    ok = DrvStartPage(pso) != FALSE;
    POINTL o{};
    if (ok && d->NoBanding) {
      draw_band(d, p, 0, static_cast<LONG>(d->bandBufH));
      ok = DrvSendPage(pso) != FALSE;
    } else if (ok) {
      ok = DrvStartBanding(pso, &o) != FALSE;
      while (ok && o.x != -1) {
        draw_band(d, p, o.y, static_cast<LONG>(d->bandBufH));
        ok = DrvNextBand(pso, &o) != FALSE;
      }
    }
  }
  f.create = d->m_JobData.fImageCreateTime;
  DrvEndDoc(pso, 0);
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.image = d->m_JobData.fImageProcTime;
  f.jbig = d->m_JobData.fJBIGTime;
  f.slots = d->EnableThreadJBIG ? static_cast<int>(d->ThreadJBIGMax) : 0;
  f.bytes = g_bytes;
  if (pso != nullptr) EngUnlockSurface(pso);
  if (hsurf != nullptr) DrvDisableSurface(dhpdev);
  DrvDisablePDEV(dhpdev);
  ClosePrinter(printer);
  nx::gdi::delete_device(hdev);
  return ok;
}

// Runs `runs` jobs with "ThreadJBIG" = threads in a child; the best time, the child's peak memory.
bool measure(DWORD threads, int runs, Figures& best) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    char tmpl[] = "/tmp/nxbench-threads-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) _exit(2);
    setenv("NXPRINT_ROOT", tmpl, 1);
    nx::reset_root();
    nx::spool::PrinterDefinition def;
    def.name = kPrinter;
    def.port = u"NUL:";
    def.driver = u"nxprint render";
    def.attributes = PRINTER_ATTRIBUTE_LOCAL;
    def.data.push_back(nx::spool::dword_value(u"DriverFeature", 0x08000000));
    def.data.push_back(nx::spool::sz_value(u"DriverPaperFormat", u"   2|  15|"));
    def.data.push_back(nx::spool::dword_value(u"ThreadJBIG", threads));
    std::string error;
    if (!nx::spool::add_printer(def, &error)) _exit(3);
    nx::set_output_write_seam(count_write, no_pause);
    Figures out;
    out.seconds = 1e9;
    for (int i = 0; i < runs; ++i) {
      Figures f;
      if (!run_job(f)) _exit(4);
      if (f.seconds < out.seconds) out = f;
    }
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    out.peak_kb = ru.ru_maxrss;
    out.cpu = (static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6) /
              runs;
    std::filesystem::remove_all(tmpl);
    if (write(fds[1], &out, sizeof out) != static_cast<ssize_t>(sizeof out)) _exit(5);
    _exit(0);
  }
  close(fds[1]);
  const bool got = read(fds[0], &best, sizeof best) == static_cast<ssize_t>(sizeof best);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void report(const char* what, const Figures& f) {
  std::printf(
      "%-16s %6.2f pages/s  %7.0f ms/job  peak %6.1f MB  slots %2d  create %6.0f ms  image %6.0f ms  "
      "jbig %6.0f ms  cpu %6.0f ms/job  stream %llu bytes\n",
      what, kPages / f.seconds, f.seconds * 1000, static_cast<double>(f.peak_kb) / 1024.0, f.slots,
      f.create * 1000, f.image * 1000, f.jbig * 1000, f.cpu * 1000, f.bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  std::printf("%d pages, A4, 600 dpi, text-like content; best of %d jobs per configuration\n", kPages, runs);
  Figures threaded, inline_only;
  if (!measure(1, runs, threaded) || !measure(0, runs, inline_only)) {
    std::fprintf(stderr, "bench_threads: a job failed\n");
    return 1;
  }
  report("ThreadJBIG 1", threaded);
  report("ThreadJBIG 0", inline_only);
  std::printf("speed-up %.2fx (pages per second, threaded over printing thread alone)\n",
              inline_only.seconds / threaded.seconds);
  return 0;
}
