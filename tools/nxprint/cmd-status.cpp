// `nxprint status [-P PRINTER] [--watch]`: what the printer said at the language monitor's last
// status step, as message codes with their texts, and whether a job waits for it.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "cli-support.h"
#include "commands.h"
#include "nx/last-status.h"
#include "nx/status-list.h"
#include "nx/status-messages.h"
#include "nx/strings.h"
#include "printer-install.h"

namespace nx::cli {
namespace {

// Names the command in every message passed to report_error from this file.
constexpr std::string_view kCmd = "status";
// Written by the signal handler and read by the watch loop; being atomic, the store made in the
// handler is seen by the loop.
std::atomic<bool> g_stop{false};

// Only raises the flag, so the loop ends at its next check and the command still exits with
// success.
void on_interrupt(int) {
  g_stop.store(true);
}

// known is false when no status record could be read, which is reported apart from a record with
// no conditions ("ready").
void print_status(const std::u16string& printer, const nx::LastStatusRecord& r, bool known) {
  std::cout << "printer " << shown_text(to_utf8(printer)) << ": ";
  if (!known) {
    std::cout
        << "no status yet (the printer has not been asked: it is asked while a job is sent to a USB port)\n";
    return;
  }
  const nx::StatusTokens tokens = nx::split_status_list(r.status);
  if (tokens.codes.empty()) {
    std::cout << "ready\n";
  } else {
    std::cout << tokens.codes.size() << (tokens.codes.size() == 1 ? " condition" : " conditions") << "\n";
    for (unsigned code : tokens.codes) {
      const nx::StatusMessage* m = nx::status_message(code);
      std::cout << "  " << code << "  " << (m ? m->text : std::string_view("(no text for this code)"));
      // Only code 277 gets an extra word, the first store name, and only when the list holds one.
      if (code == 277 && !tokens.store_names.empty())
        std::cout << " " << shown_text(to_utf8(tokens.store_names.front()));
      std::cout << "\n";
    }
  }
  // The job id is printed only for a held job, and it is the number nxprint cancel takes.
  if (r.held)
    std::cout << "job " << r.job_id << " is held until the condition clears (nxprint cancel " << r.job_id
              << " deletes it)\n";
}

// Prints the current record once; with --watch it then reprints only when something shown would
// differ.
int run_status(const std::string& printer_arg, bool watch) {
  std::u16string name;
  if (const int rc = printer_from_argument(kCmd, printer_arg, name); rc != kExitOk) return rc;
  nx::LastStatusRecord record;
  bool known = nx::read_last_status(name, record);
  print_status(name, record, known);
  if (!watch) return kExitOk;

  // The zeroed sigaction has no flags and an empty mask; both Ctrl-C and SIGTERM end the loop
  // instead of killing the process.
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // Flushing makes the first report appear at once even when stdout is a pipe.
  std::cout.flush();
  // Polls every 250 ms, so a stop is noticed at most one sleep later.
  while (!g_stop.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    nx::LastStatusRecord now;
    const bool now_known = nx::read_last_status(name, now);
    // The job id alone changes at every document's start and end: it is news only while a job is held.
    if (now_known == known && now.status == record.status && now.held == record.held &&
        (!now.held || now.job_id == record.job_id))
      continue;
    // The baseline moves only when a change is printed. Example: job 12 ends and 13 starts while
    // nothing is held, so nothing is printed and record keeps 12.
    record = now;
    known = now_known;
    print_status(name, record, known);
    std::cout.flush();
  }
  return kExitOk;
}

}  // namespace

void add_status_command(CLI::App& app, int& exit_code) {
  // Printer and flag sit in shared_ptrs so the option bindings and the callback share them after
  // this function returns.
  auto* cmd =
      app.add_subcommand("status", "the printer's last status: its conditions and whether a job waits");
  auto printer = std::make_shared<std::string>();
  auto watch = std::make_shared<bool>(false);
  cmd->add_option("-P,--printer", *printer, "the printer (default: the default printer)");
  cmd->add_flag("--watch", *watch, "show every change until Ctrl-C");
  cmd->callback([printer, watch, &exit_code] { exit_code = run_status(*printer, *watch); });
}

}  // namespace nx::cli
