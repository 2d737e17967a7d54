// `nxprint print`: plays documents through the render driver into a spooler job, which the
// spooler despools through the printer's language monitor to its port (or, with -o, to a file).
// A manual-duplex job reaches the printer in two parts, with the turn of the stack between them
// (manual-duplex.h).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli-support.h"
#include "commands.h"
#include "lp-options.h"
#include "manual-duplex.h"
#include "nx/feature.h"
#include "nx/gdihost-canvas.h"
#include "nx/gdihost-sources.h"
#include "nx/gdihost.h"
#include "nx/image-file.h"
#include "nx/lasterror.h"
#include "nx/port-despool.h"
#include "nx/prnt-encrypt.h"
#include "nx/spool-admin.h"
#include "nx/strings.h"
#include "print-settings.h"
#include "print-uidrv.h"
#include "printer-install.h"
#include "uidrv-host.h"
#include "watermark-store.h"

namespace nx::cli {
namespace {

namespace fs = std::filesystem;
using nx::gdihost::PageSource;
using nx::gdihost::SettingsChange;

constexpr const char* kCmd = "print";

struct PrintArgs {
  std::vector<std::string> files;
  std::string printer;
  std::string output;                // --output
  std::vector<std::string> o_words;  // -o: lp options, or the output file as before
  std::optional<int> copies;         // -n
  std::string title;
  std::vector<std::string> sets;
  std::vector<std::string> set_files;  // FIELD=PATH: the value is the file's first line
  std::string watermark;               // a watermark of the printer's store, by name
  bool quiet = false;
  bool pdf_mono = false;         // PDF pages made black and white by the PDF renderer, not the driver
  bool duplex_continue = false;  // manual duplex: send the second sides without waiting for the turn
  std::string settings_record;   // an application's settings record to start from
};

// Size of one page as displayed, 0.01 mm; `known` false when only its shape is known.
struct PageSize {
  double width = 0, height = 0;
  bool known = false;
};

struct Document {
  std::string path;
  std::unique_ptr<PageSource> source;
  std::vector<PageSize> pages;  // empty: the document sets its own paper (drawing scripts)
};

bool fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

// Opens one input and learns its page sizes. Everything that makes a file unprintable is found
// here, before any job exists.
bool open_input(const std::string& path, const nx::gdihost::DocumentOptions& options, Document& doc,
                std::string& error) {
  doc.path = path;
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return fail(error, "cannot read " + path + ": there is no such file");
  if (fs::is_directory(status)) return fail(error, "cannot print " + path + ": it is a folder");
  // A document is read more than once (its pages are measured before the job starts), which a
  // FIFO, a terminal or a device cannot give back; reading one would also wait for ever for a
  // writer that is not coming.
  if (!fs::is_regular_file(status))
    return fail(error, "cannot print " + path + ": it is " +
                           (fs::is_fifo(status)     ? "a FIFO (named pipe)"
                            : fs::is_socket(status) ? "a socket"
                                                    : "a device") +
                           ", not a file; nxprint reads a document more than once, so save it to a file "
                           "and print that");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(error, "cannot read " + path + ": " + std::strerror(errno));
  char head[5] = {};
  in.read(head, sizeof head);
  if (in.gcount() == 0) return fail(error, "cannot print " + path + ": the file is empty");
  in.close();

  std::string why;
  if (std::string_view(head, static_cast<std::size_t>(5)) == "%PDF-") {
    auto pdf = nx::gdihost::PdfFile::open(path, &why);
    if (pdf == nullptr) return fail(error, path + " is a damaged PDF or needs a password (" + why + ")");
    if (pdf->page_count() <= 0)
      return fail(error, path + " is a damaged PDF: it has no pages that can be read");
    for (int p = 0; p < pdf->page_count(); ++p) {
      int w = 0, h = 0;
      // At 2540 dots per inch one dot is 0.01 mm, the unit of the paper tables.
      if (!pdf->page_pixels(p, 2540, 2540, &w, &h))
        return fail(error, path + " is a damaged PDF: page " + std::to_string(p + 1) + " cannot be read");
      doc.pages.push_back({double(w), double(h), true});
    }
    doc.source = nx::gdihost::make_pdf_source(std::move(pdf), options.pdf);
    return true;
  }
  nx::gdihost::DocumentKind kind{};
  doc.source = nx::gdihost::open_document(path, options, &kind, &why);
  if (doc.source == nullptr) return fail(error, "cannot print " + path + ": " + why);
  if (doc.source->page_count() <= 0) return fail(error, "cannot print " + path + ": it has no pages");
  if (kind == nx::gdihost::DocumentKind::image) {
    // Images are fitted to the paper: only their shape decides (the orientation), unless the file
    // states its resolution and the size matches a paper.
    std::vector<std::uint8_t> bytes;
    if (!nx::imagefile::read_file_bytes(path, &bytes, &why))
      return fail(error, "cannot read " + path + ": " + why);
    for (int p = 0; p < doc.source->page_count(); ++p) {
      nx::imagefile::ImageInfo image;  // the headers only: the pixels are decoded once, when printed
      if (!nx::imagefile::probe_image(bytes, p, &image, &why))
        return fail(error, path + " is a damaged image: " + why);
      PageSize size{double(image.width), double(image.height), false};
      if (image.dpi_x > 0 && image.dpi_y > 0)
        size = {image.width * 2540.0 / image.dpi_x, image.height * 2540.0 / image.dpi_y, true};
      doc.pages.push_back(size);
    }
  }
  return true;
}

// Set while a job is being printed, so that an interrupt can delete it in the spooler; the driver
// and the engine then stop as they do for a deletion from any other process.
std::atomic<DWORD> g_current_job{0};
std::atomic<bool> g_interrupted{false};

// All documents of one print command as one job, with the paper and orientation of each page and
// a progress line.
class JobPages final : public PageSource {
 public:
  struct Choice {
    std::optional<SHORT> paper, orientation;
  };
  JobPages(std::vector<Document> docs, std::vector<std::vector<Choice>> choices, HANDLE printer,
           bool progress)
      : docs_(std::move(docs)), choices_(std::move(choices)), printer_(printer), progress_(progress) {
    for (const auto& d : docs_) {
      first_.push_back(total_);
      total_ += d.source->page_count();
    }
  }
  ~JobPages() override {
    if (shown_) std::fputc('\n', stderr);
  }

  int page_count() const override { return total_; }

  SettingsChange settings_before(int page) const override {
    const auto [d, p] = locate(page);
    SettingsChange change = docs_[d].source->settings_before(p);
    const auto& choices = choices_[d];
    if (static_cast<std::size_t>(p) < choices.size()) {
      if (!change.paper) change.paper = choices[static_cast<std::size_t>(p)].paper;
      if (!change.orientation) change.orientation = choices[static_cast<std::size_t>(p)].orientation;
    }
    return change;
  }

  bool start_page(int page, nx::gdihost::Canvas& canvas, std::string* error) override {
    if (start_ == clock::time_point{}) start_ = clock::now();
    if (canvas.report != nullptr) g_current_job.store(canvas.report->job_id);
    // An interrupt that came before the job's id was known: delete the job here. (The watcher sets
    // the flag before it reads the id, this thread the id before it reads the flag, so one of the
    // two sees the other.)
    if (g_interrupted.load()) {
      if (const DWORD job = g_current_job.load(); job != 0)
        SetJob(printer_, job, 0, nullptr, JOB_CONTROL_DELETE);
      cancelled_ = true;
      *error = "the job was cancelled";
      return false;
    }
    const auto [d, p] = locate(page);
    current_ = docs_[d].source.get();
    return noticed(current_->start_page(p, canvas, error));
  }
  bool draw_band(nx::gdihost::Canvas& canvas, std::string* error) override {
    return noticed(current_->draw_band(canvas, error));
  }
  // Whether a drawing call failed because the job was deleted: the driver then refuses the calls
  // before the engine gets to ask about the abort, and the failure is a cancellation.
  bool cancelled() const { return cancelled_; }
  void end_page() override {
    current_->end_page();
    ++done_;
    if (!progress_) return;
    const double minutes = std::chrono::duration<double>(clock::now() - start_).count() / 60.0;
    std::fprintf(stderr, "\rpage %d of %d  %.1f pages/min   ", done_, total_,
                 minutes > 0 ? done_ / minutes : 0.0);
    std::fflush(stderr);
    shown_ = true;
  }

 private:
  using clock = std::chrono::steady_clock;
  bool noticed(bool ok) {
    const DWORD job = g_current_job.load();
    if (!ok && job != 0 && nx::spool::job_is_deleting(job)) cancelled_ = true;
    return ok;
  }
  std::pair<std::size_t, int> locate(int page) const {
    std::size_t d = 0;
    while (d + 1 < first_.size() && page >= first_[d + 1]) ++d;
    return {d, page - first_[d]};
  }

  std::vector<Document> docs_;
  std::vector<std::vector<Choice>> choices_;
  std::vector<int> first_;
  int total_ = 0;
  PageSource* current_ = nullptr;
  HANDLE printer_;
  bool progress_;
  bool shown_ = false;
  bool cancelled_ = false;
  int done_ = 0;
  clock::time_point start_{};
};

// -o: the job goes to this file instead of the port, bypassing port and language monitor as a
// Windows "print to file" does. The despooler is a plain function, so the path is a global; so is
// its failure, which is about the output file and not about the printer's port.
std::string g_output_file;
std::string g_output_error;

bool despool_to_output(const nx::spool::DespoolJob& job, std::string& error) {
  nx::spool::DespoolJob to_file = job;
  to_file.output_file = to_utf16(g_output_file);
  const bool ok = nx::spool::despool_to_port(to_file, error);
  if (!ok && GetLastError() != ERROR_PRINT_CANCELLED) {
    const std::string lead = "cannot write to " + g_output_file + ": ";
    g_output_error = error.starts_with(lead) ? error.substr(lead.size()) : error;
  }
  return ok;
}

// Turns SIGINT and SIGTERM into a deletion of the current job while printing: the pipeline then
// ends the job cleanly (nothing half-written stays in the spooler or at the port). A second signal
// ends the program at once (exit code 128 + the signal, as a shell reports a program stopped by
// it); the job's spool files and a half-written output file go with it, since the pipeline that
// would remove them does not run any more. The job of a run that was killed outright is removed by
// the next nxprint run (nx::spool::remove_abandoned_jobs).
class InterruptGuard {
 public:
  InterruptGuard() {
    // What earlier runs that were stopped at once or killed left behind.
    (void)nx::spool::remove_abandoned_jobs();
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGUSR2);  // our own "stop watching"
    // Blocked before the driver starts its threads, so only the watcher receives these signals.
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
    watcher_ = std::thread([this] { watch(); });
  }
  ~InterruptGuard() {
    pthread_kill(watcher_.native_handle(), SIGUSR2);
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  void set_printer(std::u16string name) { printer_ = std::move(name); }

 private:
  void watch() {
    for (;;) {
      int sig = 0;
      if (sigwait(&set_, &sig) != 0 || sig == SIGUSR2) return;
      if (g_interrupted.exchange(true)) {
        nx::spool::discard_own_jobs_at_exit();
        static const char bye[] = "\nnxprint print: stopped at once; the job was removed\n";
        (void)!write(STDERR_FILENO, bye, sizeof bye - 1);
        _exit(kExitSignalBase + sig);
      }
      static const char note[] = "\nnxprint print: interrupted, cancelling the job (again to quit at once)\n";
      (void)!write(STDERR_FILENO, note, sizeof note - 1);
      // Before the first page the printing thread deletes the job itself (JobPages::start_page).
      const DWORD job = g_current_job.load();
      HANDLE h = nullptr;
      if (job != 0 && OpenPrinter(printer_.c_str(), &h, nullptr)) {
        SetJob(h, job, 0, nullptr, JOB_CONTROL_DELETE);
        ClosePrinter(h);
      }
    }
  }
  sigset_t set_{}, old_{};
  std::thread watcher_;
  std::u16string printer_;
};

// Whether the spooler still holds the job (a failed despool keeps it, with its data).
bool job_kept(HANDLE printer, DWORD job_id) {
  DWORD needed = 0;
  GetJob(printer, job_id, 1, nullptr, 0, &needed);
  return needed >= sizeof(JOB_INFO_1);
}

// Says which pages are larger than the paper they get, and what becomes of them: an application
// shrinks such pages unless asked not to, and a user should not find them cut or smaller without
// a word. Drawing scripts set their own paper and images are fitted anyway: only pages of known
// size count.
void report_oversize_pages(const std::vector<Document>& docs,
                           const std::vector<std::vector<JobPages::Choice>>& choices,
                           const JobSettings& settings, const std::vector<OfferedPaper>& offered,
                           PageScaling scaling) {
  constexpr double kTolerance = 200;  // 0.01 mm: PDF producers round sizes
  for (std::size_t d = 0; d < docs.size(); ++d) {
    std::vector<int> pages;
    std::string paper_name;
    for (std::size_t p = 0; p < docs[d].pages.size(); ++p) {
      const PageSize& size = docs[d].pages[p];
      if (!size.known) continue;
      const JobPages::Choice& c = choices[d][p];
      const SHORT code = c.paper.value_or(settings.record.dm.dmPaperSize);
      const auto paper =
          std::find_if(offered.begin(), offered.end(), [&](const OfferedPaper& o) { return o.code == code; });
      if (paper == offered.end()) continue;
      const bool landscape = c.orientation.value_or(settings.record.dm.dmOrientation) == DMORIENT_LANDSCAPE;
      const double w = landscape ? paper->length : paper->width;
      const double h = landscape ? paper->width : paper->length;
      if (size.width > w + kTolerance || size.height > h + kTolerance) {
        pages.push_back(static_cast<int>(p) + 1);
        paper_name = paper->name;
      }
    }
    if (pages.empty() || scaling == PageScaling::fit) continue;
    std::string which = pages.size() == docs[d].pages.size() ? (pages.size() == 1 ? "the page" : "every page")
                                                             : (pages.size() == 1 ? "page " : "pages ");
    if (pages.size() < docs[d].pages.size()) {
      for (std::size_t i = 0; i < pages.size() && i < 8; ++i)
        which += (i ? ", " : "") + std::to_string(pages[i]);
      if (pages.size() > 8) which += ", ...";
    }
    std::cerr << "nxprint print: " << which << " of "
              << shown_text(fs::path(docs[d].path).filename().string()) << " is larger than the paper ("
              << paper_name << "): "
              << (scaling == PageScaling::shrink
                      ? "shrunk to its printable area (-o print-scaling=none keeps the actual size)"
                      : "printed at actual size and cut at the paper's edge")
              << "\n";
  }
}

// The command's settings assignments: lp options first, then --set and --set-file in the order
// given, so that an expert's field setting wins. A password field given as "-" is asked for on
// the terminal, without echo, so that it appears neither on the command line nor in the shell's
// history.
bool collect_settings(const PrintArgs& args, const LpChoices& lp, std::vector<std::string>& sets,
                      std::string& error) {
  sets = lp.sets;
  for (const std::string& assignment : args.sets) {
    const std::size_t eq = assignment.find('=');
    const std::string field = assignment.substr(0, eq);
    if (eq != std::string::npos && assignment.substr(eq + 1) == "-" && is_secret_value(to_utf16(field))) {
      std::string secret;
      if (!read_secret_from_terminal("nxprint print: " + field + ": ", secret, error)) {
        error = field + "=-: " + error + "; give the value in a file with --set-file " + field + "=FILE";
        return false;
      }
      sets.push_back(field + "=" + secret);
      continue;
    }
    sets.push_back(assignment);
  }
  for (const std::string& assignment : args.set_files) {
    const std::size_t eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == assignment.size()) {
      error = "--set-file " + assignment + ": write FIELD=FILE, e.g. --set-file SecPassWord=pw.txt";
      return false;
    }
    std::string value;
    if (!read_value_file(assignment.substr(eq + 1), value, error)) return false;
    sets.push_back(assignment.substr(0, eq + 1) + value);
  }
  return true;
}

int run_print(const PrintArgs& args) {
  // A reader of our progress or messages that goes away must not kill a job half-way: a failed
  // write to a closed pipe is only a failed write.
  ::signal(SIGPIPE, SIG_IGN);
  std::string error;
  const auto bad = [&](const std::string& message) {
    report_error(kCmd, message);
    return kExitBadInput;
  };

  // The printer, when named (the default printer is only installed once the inputs are known
  // to be printable).
  std::u16string printer_name;
  if (!args.printer.empty()) {
    if (!utf8_to_utf16(args.printer, printer_name)) return bad("the printer name is not valid UTF-8");
    if (!printer_exists(printer_name))
      return bad("there is no printer \"" + args.printer +
                 "\": nxprint printer list shows the installed printers, nxprint printer add installs one");
  }

  // The lp options and the output file: -o is an option when it reads as one, else the file.
  LpChoices lp;
  std::string output = args.output;
  if (args.copies && !add_copies(*args.copies, lp, error)) return bad(error);
  for (const std::string& word : args.o_words) {
    if (looks_like_lp_option(word)) {
      if (!add_lp_option(word, lp, error)) return bad(error);
      continue;
    }
    if (!output.empty()) {
      report_error(kCmd, "two output files (" + output + " and " + word +
                             "): give one, with -o FILE or --output FILE");
      return kExitUsage;
    }
    output = word;
  }
  std::vector<std::string> assignments;
  if (!collect_settings(args, lp, assignments, error)) return bad(error);

  // The inputs.
  nx::gdihost::DocumentOptions options;
  if (args.pdf_mono) options.pdf.pixels = nx::gdihost::PdfPixels::mono1;
  switch (lp.scaling.value_or(PageScaling::shrink)) {
    case PageScaling::shrink:
      options.pdf.scaling = nx::gdihost::PdfScaling::shrink;
      break;
    case PageScaling::none:
      // An image at actual size is placed by the resolution its file states.
      options.pdf.scaling = nx::gdihost::PdfScaling::none;
      options.image.placement = nx::gdihost::ImagePlacement::actual_size;
      break;
    case PageScaling::fit:
      options.pdf.scaling = nx::gdihost::PdfScaling::fit;
      break;
  }
  std::vector<Document> docs;
  for (const std::string& path : args.files) {
    Document doc;
    if (!open_input(path, options, doc, error)) return bad(error);
    docs.push_back(std::move(doc));
  }

  // The output file.
  if (!output.empty()) {
    const fs::path out = fs::absolute(output);
    std::error_code ec;
    if (fs::is_directory(out, ec)) return bad("-o " + output + " is a folder: give a file name");
    if (!fs::is_directory(out.parent_path(), ec))
      return bad("-o " + output + ": the folder " + out.parent_path().string() + " does not exist");
    // A device or FIFO is written in place, so only its own write permission matters.
    const bool in_place = fs::exists(out, ec) && !fs::is_regular_file(out, ec);
    if (in_place && ::access(out.c_str(), W_OK) != 0)
      return bad("-o " + output + ": " + out.string() + " is not writable");
    if (!in_place && ::access(out.parent_path().c_str(), W_OK) != 0)
      return bad("-o " + output + ": the folder " + out.parent_path().string() + " is not writable");
    g_output_file = out.string();
  }

  // The printer and the settings.
  if (printer_name.empty()) {
    if (int rc = default_printer(printer_name, error); rc != kExitOk) {
      report_error(kCmd, error);
      return rc;
    }
  }
  PrinterHandle printer;
  if (!printer.open(printer_name, error)) {
    report_error(kCmd, error);
    return kExitFailure;
  }
  // Without its printer data (a damaged store starts empty) the driver knows nothing of the
  // printer and would fail somewhere inside the job with a message that helps nobody.
  if (nx::spool::PrinterDataHealth health;
      nx::spool::printer_data_health(printer_name, health) && health.empty) {
    const std::string name = to_utf8(printer_name);
    report_error(kCmd,
                 "printer \"" + name + "\" has lost its printer data" +
                     (health.damaged_copies.empty() ? std::string(" (it is empty)")
                                                    : " (it was damaged; the damaged copy is kept as " +
                                                          health.damaged_copies.front().string() + ")") +
                     ": nxprint printer repair " + name +
                     " puts the profile's values back, or remove the printer (nxprint printer delete) and "
                     "add it again");
    return kExitBadInput;
  }
  // Without its key a printer that takes only encrypted pages would get a job without pages.
  if (!nx::check_page_encryption_key(printer.get(), &error)) {
    report_error(kCmd, "printer \"" + to_utf8(printer_name) + "\": " + error + " (nxprint printer set " +
                           to_utf8(printer_name) + " sz:AESKey=... sz:AESIV=...)");
    return kExitFailure;
  }
  // A model value changed by hand may name no page language this driver writes; the driver would
  // then fail at the first page without saying why.
  if (const DWORD feature = nx::read_driver_feature(printer.get());
      (feature & (nx::drv_feature::kGDI | nx::drv_feature::kFAX)) == 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(feature));
    return bad("the printer \"" + to_utf8(printer_name) + "\" has DriverFeature " + hex +
               ", which names no page language this driver writes (it needs the GDI bit 0x8000000 or the "
               "fax bit 0x40000000); set the model's value back with nxprint printer set " +
               to_utf8(printer_name) + " DriverFeature=..., or add the printer again from its profile");
  }
  // A watermark by name stands for the settings fields that choose it; --set after it still wins.
  if (!args.watermark.empty()) {
    std::vector<std::string> chosen;
    if (!watermark_assignments(printer_name, args.watermark, chosen, error)) return bad(error);
    assignments.insert(assignments.begin() + static_cast<long>(lp.sets.size()), chosen.begin(), chosen.end());
  }
  const std::vector<OfferedPaper> offered = offered_papers(printer.get());
  JobSettings settings;
  const std::unique_ptr<UiDriver> uidrv = UiDriver::load(error);
  if (uidrv == nullptr) {
    report_error(kCmd, error);
    return kExitFailure;
  }
  if (const int rc = job_settings_through_uidrv(*uidrv, printer.get(), printer_name, args.settings_record,
                                                offered, assignments, settings);
      rc != kExitOk)
    return rc;

  const bool manual_duplex =
      settings.record.pdm.DuplexEx == DMDUP_MANUAL && settings.record.dm.dmDuplex != DMDUP_SIMPLEX;
  // Two-sided settings the printer cannot honour would be printed one-sided without a word.
  const bool two_sided = settings.record.dm.dmDuplex != DMDUP_SIMPLEX;
  const auto any_paper = [&](DWORD bit) {
    return std::any_of(offered.begin(), offered.end(),
                       [&](const OfferedPaper& p) { return (p.attrib & bit) != 0; });
  };
  const SHORT variant = settings.record.pdm.DuplexEx;
  if (two_sided && variant != DMDUP_MANUAL &&
      !any_paper(variant == 0 ? PAPER_ATTRIB_AUTO_DUPLEX
                              : PAPER_ATTRIB_AUTO_DUPLEX | PAPER_ATTRIB_MANUAL_DUPLEX))
    return bad("the printer \"" + to_utf8(printer_name) +
               "\" has no duplex unit, so dmDuplex=" + std::to_string(settings.record.dm.dmDuplex) +
               " cannot be printed; print two-sided by hand with --set DuplexEx=170, or leave dmDuplex out");
  if (manual_duplex && !any_paper(PAPER_ATTRIB_MANUAL_DUPLEX))
    return bad("no paper of the printer \"" + to_utf8(printer_name) + "\" can be printed two-sided by hand");
  if (manual_duplex) {
    nx::spool::PrinterSummary summary;
    if (nx::spool::get_printer(printer_name, summary) &&
        !printer_turns_by_hand(printer.get(), summary.definition))
      return bad("the printer \"" + to_utf8(printer_name) +
                 "\" does not print two-sided by hand (DuplexEx=170): that needs a USB printer with "
                 "bidirectional support or a printer of the XL or PS class; leave DuplexEx out to print "
                 "one-sided");
  }

  std::vector<std::vector<JobPages::Choice>> choices;
  for (const Document& doc : docs) {
    std::vector<JobPages::Choice> per_page;
    for (const PageSize& size : doc.pages) {
      JobPages::Choice c;
      if (!settings.paper_set) {
        const std::optional<SHORT> match =
            size.known ? paper_for_page(offered, size.width, size.height) : std::nullopt;
        c.paper = match.value_or(settings.record.dm.dmPaperSize);
      }
      if (!settings.orientation_set)
        c.orientation = size.width > size.height ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
      per_page.push_back(c);
    }
    choices.push_back(std::move(per_page));
  }
  const PageScaling scaling = lp.scaling.value_or(PageScaling::shrink);
  if (!args.quiet) report_oversize_pages(docs, choices, settings, offered, scaling);

  // The driver.
  const fs::path driver_path = find_module(Module::RenderDriver, error);
  if (driver_path.empty()) {
    report_error(kCmd, error);
    return kExitFailure;
  }
  auto driver = nx::gdihost::DriverModule::load(driver_path.string(), &error);
  if (driver == nullptr) {
    report_error(kCmd, "the render driver cannot be loaded: " + error);
    return kExitFailure;
  }
  if (g_output_file.empty()) {
    install_two_pass_despooler(&nx::port::despool_job,
                               args.duplex_continue ? TurnWait::NoWait : TurnWait::Ask, manual_duplex);
  } else {
    nx::spool::set_despooler(&despool_to_output);
  }

  // Print.
  const bool terminal = ::isatty(STDERR_FILENO) == 1 && !args.quiet;
  std::string title = args.title;
  if (title.empty()) {
    title = fs::path(args.files.front()).filename().string();
    if (args.files.size() > 1) title += " and " + std::to_string(args.files.size() - 1) + " more";
  }
  nx::gdihost::JobSetup setup;
  setup.device_name = printer_name;
  setup.printer = printer.get();
  setup.document_name = to_utf16(title);
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&settings.record);
  setup.settings.assign(raw, raw + sizeof settings.record);

  nx::gdihost::JobReport report;
  bool printed = false, cancelled = false;
  const auto start = std::chrono::steady_clock::now();
  {
    InterruptGuard guard;
    guard.set_printer(printer_name);
    JobPages pages(std::move(docs), std::move(choices), printer.get(), terminal);
    const DocumentEvents document_events(*uidrv, printer.get());
    nx::spool::clear_last_spool_error();
    printed = nx::gdihost::print_document(*driver, setup, pages, &report);
    cancelled = report.aborted || pages.cancelled() || g_interrupted.load() || deleted_while_sent();
    g_current_job.store(0);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() -
                         seconds_waited_for_turn();
  if (!printed && !cancelled && !g_output_error.empty()) {
    // The printer's port played no part: the message is about the file the user named.
    std::string message = "the output file " + g_output_file + " could not be written: " + g_output_error;
    if (report.job_id != 0 && job_kept(printer.get(), report.job_id))
      message += "; the spooler keeps job " + std::to_string(report.job_id) + " (nxprint cancel " +
                 std::to_string(report.job_id) + " removes it)";
    report_error(kCmd, message);
    return kExitFailure;
  }
  if (report.start_cancelled && !g_interrupted.load()) {
    // A stored or private job whose identifier or password was not given is not printed openly.
    report_error(kCmd,
                 "the job was cancelled: the question for its identifier and password was cancelled, so "
                 "nothing was printed");
    return kExitFailure;
  }
  if (!printed) {
    std::string message = cancelled ? "the job was cancelled" : report.error;
    // The spooler's own sentence says what the port or the monitor answered.
    if (const std::string& why = nx::spool::last_spool_error();
        !cancelled && !why.empty() && message.find(why) == std::string::npos)
      message += ": " + why;
    if (report.job_id != 0 && !cancelled && job_kept(printer.get(), report.job_id)) {
      const std::string id = std::to_string(report.job_id);
      message += "; nxprint retry " + id + " sends it again, nxprint cancel " + id + " removes it";
    }
    report_error(kCmd, message);
    return kExitFailure;
  }
  if (terminal) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", seconds > 0 ? report.pages * 60.0 / seconds : 0.0);
    nx::spool::PrinterSummary summary;
    const std::string where = !g_output_file.empty() ? g_output_file
                              : nx::spool::get_printer(printer_name, summary)
                                  ? "port " + to_utf8(summary.definition.port)
                                  : "the printer";
    std::cerr << "printed " << report.pages << (report.pages == 1 ? " page" : " pages") << " on "
              << to_utf8(printer_name) << " to " << where << " (job " << report.job_id << ", " << rate
              << " pages/min)\n";
  }
  return kExitOk;
}

}  // namespace

int print_files(const std::vector<std::string>& files, const std::string& printer,
                const std::vector<std::string>& sets, const std::string& title, const std::string& output,
                bool quiet) {
  PrintArgs args;
  args.files = files;
  args.printer = printer;
  args.sets = sets;
  args.title = title;
  args.output = output;
  args.quiet = quiet;
  return run_print(args);
}

void add_print_command(CLI::App& app, int& exit_code) {
  auto args = std::make_shared<PrintArgs>();
  CLI::App* cmd = app.add_subcommand("print", "Print PDF files, images or drawing scripts");
  cmd->add_option("FILE", args->files, "documents to print, as one job")->required();
  cmd->add_option("--settings-record", args->settings_record,
                  "start from an application's saved job settings record (the --set values still apply)");
  cmd->add_option("-P,--printer", args->printer, "printer (default: nxprint, installed on first use)");
  cmd->add_option("-o", args->o_words,
                  "an lp option NAME[=VALUE] (media=A4, sides=two-sided-long-edge, number-up=4, ...: nxprint "
                  "options lists them), else the output file as with --output")
      ->allow_extra_args(false);
  cmd->add_option("--output", args->output,
                  "write the job stream to this file instead of the printer's port");
  cmd->add_option("-n,--copies", args->copies, "number of copies (1-999)");
  cmd->add_option(
         "--set", args->sets,
         "job setting FIELD=VALUE by the settings record's field name (dmCopies=2, dmDuplex=2, NUP=4, "
         "dmFormName=A5, ...); SecPassWord=- or ActPWD=- asks for the password")
      ->allow_extra_args(false);
  cmd->add_option("--set-file", args->set_files,
                  "job setting FIELD=FILE, its value the file's first line (keeps passwords off the command "
                  "line)")
      ->allow_extra_args(false);
  cmd->add_option("--title", args->title, "the job's document name (default: the file name)");
  cmd->add_option("--watermark", args->watermark,
                  "print every page with this watermark of the printer (nxprint watermark list shows them; "
                  "--set WMBGApply=2 for the first page only)");
  cmd->add_flag("-q,--quiet", args->quiet, "no progress line");
  cmd->add_flag("--pdf-mono", args->pdf_mono,
                "let the PDF renderer make PDF pages black and white: faster for text, but grays get the "
                "renderer's own screen instead of the printer's halftone and Density");
  cmd->add_flag("--manual-duplex-continue", args->duplex_continue,
                "manual duplex: send the second sides right after the first instead of waiting until the "
                "printed stack is turned over (for a printer that holds them, or when nobody is there to "
                "turn it); without it nxprint waits for Enter on a terminal, else for nxprint continue JOB");
  cmd->callback([args, &exit_code] { exit_code = run_print(*args); });
}

}  // namespace nx::cli
