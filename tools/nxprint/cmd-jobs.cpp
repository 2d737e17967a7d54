// `nxprint jobs` and `nxprint cancel`: the spooler's jobs, and deleting one from any process.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli-support.h"
#include "commands.h"
#include "manual-duplex.h"
#include "nx/lasterror.h"
#include "nx/port-despool.h"
#include "nx/spool-admin.h"
#include "nx/strings.h"

namespace nx::cli {
namespace {

struct JobRow {
  DWORD id = 0;
  std::string printer, document, user, status;
  DWORD pages = 0;
  std::string submitted, size;
  std::string note;  // what a kept job waits for, and what the user can do
};

std::string job_status_words(DWORD s) {
  static const std::pair<DWORD, const char*> kWords[] = {
      {JOB_STATUS_DELETING, "deleting"}, {JOB_STATUS_ERROR, "error"},       {JOB_STATUS_PAUSED, "paused"},
      {JOB_STATUS_SPOOLING, "spooling"}, {JOB_STATUS_PRINTING, "printing"}, {JOB_STATUS_PRINTED, "printed"},
      {JOB_STATUS_RESTART, "restart"},   {JOB_STATUS_COMPLETE, "complete"}, {JOB_STATUS_DELETED, "deleted"}};
  std::string words;
  for (const auto& [bit, word] : kWords)
    if (s & bit) words += (words.empty() ? "" : ",") + std::string(word);
  return words.empty() ? "queued" : words;
}

// "512 KB", "3.4 MB": a person sizes up a full disk from these.
std::string size_text(std::uint64_t bytes) {
  char b[32];
  if (bytes < 1024 * 1024)
    std::snprintf(b, sizeof b, "%llu KB", static_cast<unsigned long long>((bytes + 1023) / 1024));
  else
    std::snprintf(b, sizeof b, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return b;
}

// The status column and the note of a job: a kept job (not delivered, interrupted) by what
// happened to it, other jobs by their status words.
void describe(const JOB_INFO_1& j, JobRow& row) {
  nx::spool::JobKeeping keeping;
  const bool known = nx::spool::job_keeping(j.JobId, keeping);
  row.size = known ? size_text(keeping.data_bytes) : "-";
  const std::string id = std::to_string(j.JobId);
  if (known && keeping.interrupted) {
    row.status = "interrupted";
    row.note = keeping.complete
                   ? "its nxprint ended while the job was sent; nxprint retry " + id +
                         " sends it again, nxprint cancel " + id + " removes it"
                   : "its nxprint ended before all pages were made, so the job is incomplete: print "
                     "the document again; nxprint cancel " +
                         id + " removes it";
  } else if ((j.Status & JOB_STATUS_ERROR) && !(j.Status & JOB_STATUS_DELETING)) {
    row.status = "not delivered";
    row.note = (j.pStatus != nullptr ? shown_text(to_utf8(j.pStatus)) : std::string("not delivered")) +
               "; nxprint retry " + id + " sends it again, nxprint cancel " + id + " removes it";
  } else {
    row.status = job_status_words(j.Status);
  }
}

// The jobs of one open printer, level 1.
bool enum_jobs(HANDLE printer, std::vector<JOB_INFO_1>& jobs, std::vector<BYTE>& storage) {
  DWORD needed = 0, count = 0;
  EnumJobs(printer, 0, 0xFFFFFFFF, 1, nullptr, 0, &needed, &count);
  if (needed == 0) {
    jobs.clear();
    return true;
  }
  // A job may be added between the two calls; ask again with the larger size then.
  for (int attempt = 0; attempt < 4; ++attempt) {
    storage.assign(needed, 0);
    if (EnumJobs(printer, 0, 0xFFFFFFFF, 1, storage.data(), needed, &needed, &count)) {
      jobs.resize(count);
      if (count > 0) std::memcpy(jobs.data(), storage.data(), count * sizeof(JOB_INFO_1));
      return true;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  }
  return false;
}

std::string submitted_text(const SYSTEMTIME& t) {
  char b[64];
  std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return b;
}

// Jobs left behind by runs that were killed or stopped at once go before they are listed or looked
// for: nobody will end them any more, and a queue that shows them as spooling or deleting for ever
// misleads.
void remove_abandoned() {
  if (const std::size_t n = nx::spool::remove_abandoned_jobs(); n > 0)
    std::cerr << "nxprint: " << n << (n == 1 ? " job was" : " jobs were")
              << " interrupted (the nxprint printing it ended without finishing it); nxprint jobs shows what "
                 "can be done\n";
}

int run_jobs(const std::string& printer_name) {
  remove_abandoned();
  std::vector<std::u16string> printers;
  if (!printer_name.empty()) {
    const std::u16string wide = to_utf16(printer_name);
    if (!printer_exists(wide)) {
      report_error("jobs", "there is no printer \"" + printer_name +
                               "\": nxprint printer list shows the installed "
                               "printers");
      return kExitBadInput;
    }
    printers.push_back(wide);
  } else {
    for (const auto& p : nx::spool::list_printers()) printers.push_back(p.definition.name);
  }
  std::vector<JobRow> rows;
  for (const auto& name : printers) {
    PrinterHandle handle;
    std::string error;
    if (!handle.open(name, error)) {
      report_error("jobs", error);
      return kExitFailure;
    }
    std::vector<JOB_INFO_1> jobs;
    std::vector<BYTE> storage;
    if (!enum_jobs(handle.get(), jobs, storage)) {
      report_error("jobs", "cannot list the jobs of \"" + to_utf8(name) + "\" (error " +
                               std::to_string(GetLastError()) + ")");
      return kExitFailure;
    }
    for (const JOB_INFO_1& j : jobs) {
      JobRow row{j.JobId,
                 shown_text(to_utf8(name)),
                 shown_text(to_utf8(j.pDocument)),
                 shown_text(to_utf8(j.pUserName)),
                 {},
                 j.TotalPages,
                 submitted_text(j.Submitted),
                 {},
                 {}};
      describe(j, row);
      rows.push_back(std::move(row));
    }
  }
  if (rows.empty()) {
    std::cout << "no jobs\n";
    return kExitOk;
  }
  std::sort(rows.begin(), rows.end(), [](const JobRow& a, const JobRow& b) { return a.id < b.id; });
  std::vector<std::vector<std::string>> table{
      {"JOB", "PRINTER", "STATUS", "PAGES", "SIZE", "SUBMITTED", "USER", "DOCUMENT"}};
  for (const auto& r : rows)
    table.push_back({std::to_string(r.id), r.printer, r.status, std::to_string(r.pages), r.size, r.submitted,
                     r.user, r.document});
  std::vector<std::size_t> width(table.front().size(), 0);
  for (const auto& r : table)
    for (std::size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], r[i].size());
  for (const auto& r : table) {
    std::string line;
    for (std::size_t i = 0; i < r.size(); ++i) {
      line += r[i];
      if (i + 1 < r.size()) line += std::string(width[i] - r[i].size() + 2, ' ');
    }
    std::cout << line << "\n";
  }
  for (const auto& r : rows)
    if (!r.note.empty()) std::cout << "job " << r.id << ": " << r.note << "\n";
  return kExitOk;
}

// The job may belong to any printer: it is found by its id, as a person reading `nxprint jobs`
// knows it. False, said for `command`, when no printer has it; `handle` is then closed.
bool find_job(std::string_view command, DWORD job_id, PrinterHandle& handle, std::u16string& printer,
              std::string& document) {
  for (const auto& p : nx::spool::list_printers()) {
    std::string error;
    PrinterHandle h;
    if (!h.open(p.definition.name, error)) continue;
    std::vector<JOB_INFO_1> jobs;
    std::vector<BYTE> storage;
    if (!enum_jobs(h.get(), jobs, storage)) continue;
    const auto it =
        std::find_if(jobs.begin(), jobs.end(), [&](const JOB_INFO_1& j) { return j.JobId == job_id; });
    if (it == jobs.end()) continue;
    document = shown_text(to_utf8(it->pDocument));
    printer = p.definition.name;
    std::string ignored;
    if (handle.open(printer, ignored)) return true;
    break;
  }
  report_error(command, "there is no job " + std::to_string(job_id) + ": nxprint jobs lists the jobs");
  return false;
}

int cancel_one(DWORD job_id) {
  PrinterHandle handle;
  std::u16string printer;
  std::string document;
  if (!find_job("cancel", job_id, handle, printer, document)) return kExitBadInput;
  if (!SetJob(handle.get(), job_id, 0, nullptr, JOB_CONTROL_DELETE)) {
    const std::string& why = nx::spool::last_spool_error();
    report_error("cancel", "cannot cancel job " + std::to_string(job_id) + ": " +
                               (why.empty() ? "error " + std::to_string(GetLastError()) : why));
    return kExitFailure;
  }
  std::cout << "cancelled job " << job_id << " (\"" << document << "\" on " << shown_text(to_utf8(printer))
            << ")\n";
  return kExitOk;
}

// Sends a kept job again, in this process, to the port its printer has now.
int retry_one(DWORD job_id) {
  remove_abandoned();  // an interrupted job is known as such only once its owner is seen gone
  PrinterHandle handle;
  std::u16string printer;
  std::string document;
  if (!find_job("retry", job_id, handle, printer, document)) return kExitBadInput;
  std::cerr << "sending job " << job_id << " (\"" << document << "\") to " << shown_text(to_utf8(printer))
            << " again\n";
  std::string error;
  if (!nx::spool::retry_job(job_id, error)) {
    report_error("retry", error);
    return GetLastError() == ERROR_INVALID_PRINTER_STATE ? kExitBadInput : kExitFailure;
  }
  std::cout << "job " << job_id << " (\"" << document << "\" on " << shown_text(to_utf8(printer))
            << ") delivered\n";
  return kExitOk;
}

// The user has turned the printed stack of a manual-duplex job over: the process that prints it
// sends the other sides.
int continue_one(DWORD job_id) {
  PrinterHandle handle;
  std::u16string printer;
  std::string document;
  if (!find_job("continue", job_id, handle, printer, document)) return kExitBadInput;
  DWORD status = 0;
  if (!job_status(handle.get(), job_id, status) || (status & JOB_STATUS_PAUSED) == 0) {
    report_error("continue", "job " + std::to_string(job_id) +
                                 " is not waiting for its printed stack to be turned over (only a manual "
                                 "duplex job does, between its two passes)");
    return kExitBadInput;
  }
  if (!SetJob(handle.get(), job_id, 0, nullptr, JOB_CONTROL_RESUME)) {
    report_error("continue", "cannot tell the printing process to go on: " + nx::spool::last_spool_error());
    return kExitFailure;
  }
  (void)write_turn_flag(handle.get(), 0);
  std::cout << "job " << job_id << " (\"" << document << "\" on " << shown_text(to_utf8(printer))
            << "): printing the other sides\n";
  return kExitOk;
}

}  // namespace

void add_job_commands(CLI::App& app, int& exit_code) {
  auto printer = std::make_shared<std::string>();
  CLI::App* jobs = app.add_subcommand("jobs", "List the jobs in the spooler");
  jobs->add_option("-P,--printer", *printer, "only this printer's jobs");
  jobs->callback([printer, &exit_code] { exit_code = run_jobs(*printer); });

  auto ids = std::make_shared<std::vector<DWORD>>();
  CLI::App* cancel = app.add_subcommand("cancel", "Cancel jobs, also while another process prints them");
  cancel->add_option("JOB", *ids, "job id as nxprint jobs shows it")->required();
  cancel->callback([ids, &exit_code] {
    int rc = kExitOk;
    for (DWORD id : *ids) rc = std::max(rc, cancel_one(id));
    exit_code = rc;
  });

  auto again = std::make_shared<std::vector<DWORD>>();
  CLI::App* retry = app.add_subcommand(
      "retry", "Send a kept job (not delivered, or interrupted while it was sent) to its printer again");
  retry->add_option("JOB", *again, "job id as nxprint jobs shows it")->required();
  retry->callback([again, &exit_code] {
    // The job goes through the printer's language monitor and port, as a print does.
    nx::port::install_despooler();
    int rc = kExitOk;
    for (DWORD id : *again) rc = std::max(rc, retry_one(id));
    exit_code = rc;
  });

  auto turned = std::make_shared<DWORD>(0);
  CLI::App* cont = app.add_subcommand(
      "continue", "Print the other sides of a manual-duplex job once its printed stack is turned over");
  cont->add_option("JOB", *turned, "job id as nxprint jobs shows it")->required();
  cont->callback([turned, &exit_code] { exit_code = continue_one(*turned); });
}

}  // namespace nx::cli
