// The printer emulator's model of a printer: its trays, the conditions a scenario makes it report,
// and the printer's side of the byte stream (job data in, status and capability answers out).
//
// The model does no I/O and reads no clock: the program hands it the bytes it received and the
// time, and writes out what it returns. Tests drive it the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nx::emu {

// ---- the scenario file ----
//
// Lines; '#' starts a comment. Two kinds of lines:
//
//   tray <index> [paper=<code>] [quantity=<n>] [open=<0|1>]
//       the tray's state at start-up (index 0 manual tray, 1 tray 1, 2 tray 2, up to 4)
//   condition start=<when> clear=<how> set=<category>:<index>:<value>[,...] [name="<text>"]
//       a condition the printer reports in its own terms: status categories, indexes and values.
//       <when>: header (from the start of a job) or page:<n> (once page n-1 has come in, so
//       that the status query before page n reports it). <how>: queries:<n> (after n status
//       answers that reported it), ms:<n> (that long after it began), or signal (when the
//       emulator receives SIGUSR1). name= adds the stored-job name entry (category 21).
//       Each condition happens once per emulator run.
//
// Categories 10, 11 and 12 (tray open, paper, quantity) change the tray's value while the
// condition lasts; every other category is reported as an entry of its own.
struct Setting {
  int category = 0, index = 0;
  std::int32_t value = 0;
};
enum class ClearBy { Queries, Time, Signal };
struct Condition {
  std::string text;    // the scenario line, for the emulator's messages
  int start_page = 0;  // 0: from the job header; n: from page n
  ClearBy clear_by = ClearBy::Queries;
  std::int64_t clear_after = 1;  // answers, or ms
  std::vector<Setting> settings;
  std::optional<std::string> name;
};
struct Tray {
  std::int32_t paper = 2, quantity = 1, open = 0;  // the printer's paper code: 2 is A4, 15 Letter
};
struct Scenario {
  std::vector<Tray> trays = {Tray{}, Tray{}, Tray{}};
  std::vector<Condition> conditions;
};
// False with `error` naming the line and what is wrong.
[[nodiscard]] bool parse_scenario(std::string_view text, Scenario& out, std::string& error);

// ---- the capability file ----
//
// Lines "<ITEM> <value> <value> ..." with ITEM one of MARGIN, TRAY, ACCESSORY, RESOLUTION,
// PERSONALITY, COLORMODE, BITDEPTH, PAPER, MEDIATYPE, FEATURE, PPM; '#' starts a comment. The
// record holds the items in that order up to the last one given; an item not given is an entry
// without values.
[[nodiscard]] bool parse_capability(std::string_view text, std::vector<std::uint8_t>& record,
                                    std::string& error);
// The record answered when no capability file is given.
std::vector<std::uint8_t> default_capability();

// ---- the printer ----
class Printer {
 public:
  explicit Printer(Scenario scenario, std::vector<std::uint8_t> capability);

  // A new connection: a new job.
  void begin_job();
  // Bytes received at `now_ms`. Job data is appended to `job`; the answers to the queries among
  // the bytes are returned, to be sent back in order. `events` receives one line per thing a
  // user would want to see (a condition beginning or clearing, a page beginning, a query answered).
  std::string receive(std::string_view bytes, std::int64_t now_ms, std::string& job,
                      std::vector<std::string>& events);
  // The end of the connection: bytes held back in case they began a query are job data after all.
  void end_job(std::string& job);
  // The received bytes held back so far (the start of a query, or job data).
  const std::string& held_back() const { return pending_; }
  // SIGUSR1: conditions cleared by a signal end.
  void signal(std::vector<std::string>& events);

  // The status record the printer would answer now.
  std::vector<std::uint8_t> status_record(std::int64_t now_ms, std::vector<std::string>& events);

 private:
  struct Running {
    bool active = false, done = false;
    std::int64_t since_ms = 0;
    std::int64_t answers = 0;
  };
  void scan_job_data(const std::string& job, std::vector<std::string>& events);
  void update_conditions(std::int64_t now_ms, std::vector<std::string>& events);

  Scenario scenario_;
  std::vector<Running> running_;
  std::vector<std::uint8_t> capability_;
  std::string pending_;      // received bytes that may be the start of a query
  std::size_t scanned_ = 0;  // job bytes already searched for elements
  bool header_seen_ = false;
  int pages_started_ = 0;
  int job_number_ = 0;
};

}  // namespace nx::emu
