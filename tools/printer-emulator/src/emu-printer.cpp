// The printer's side of the byte stream: job data in, status and capability answers out.
//
// Queries are found by their bytes in the stream. The host writes them between the job's
// elements, and the chance that 17 bytes of compressed page data equal the status query is
// negligible, so the stream is not framed element by element; the page starts are likewise found
// by their reset and tag bytes (ESC "E" "GDI" and a zero), which is all the emulator needs to know
// which page is coming in.
#include <algorithm>

#include "nx/emulator.h"
#include "nx/status-record.h"

namespace nx::emu {
namespace {

constexpr std::string_view kHeaderMarker = "@PJL ENTER LANGUAGE=NXGDI";
constexpr std::string_view kPageStart{
    "\x1b"
    "EGDI\0",
    6};
// The longest query less one byte: received bytes this long may still begin a query.
const std::size_t kHeldBack = kCapabilityQueryCommand.size() - 1;

std::string describe(const Setting& s) {
  return std::to_string(s.category) + ":" + std::to_string(s.index) + "=" + std::to_string(s.value);
}

}  // namespace

Printer::Printer(Scenario scenario, std::vector<std::uint8_t> capability)
    : scenario_(std::move(scenario)),
      running_(scenario_.conditions.size()),
      capability_(std::move(capability)) {}

void Printer::begin_job() {
  pending_.clear();
  scanned_ = 0;
  header_seen_ = false;
  pages_started_ = 0;
  ++job_number_;
}

void Printer::end_job(std::string& job) {
  job += pending_;
  pending_.clear();
}

void Printer::signal(std::vector<std::string>& events) {
  for (std::size_t i = 0; i < running_.size(); ++i) {
    auto& r = running_[i];
    if (scenario_.conditions[i].clear_by != ClearBy::Signal || r.done) continue;
    // A condition that has not begun yet is not ended by a signal meant for one that has.
    if (!r.active) continue;
    r.active = false;
    r.done = true;
    events.push_back("condition cleared by signal: " + scenario_.conditions[i].text);
  }
}

void Printer::scan_job_data(const std::string& job, std::vector<std::string>& events) {
  if (!header_seen_) {
    const std::size_t from = scanned_ > kHeaderMarker.size() ? scanned_ - kHeaderMarker.size() : 0;
    if (job.find(kHeaderMarker, from) != std::string::npos) {
      header_seen_ = true;
      events.push_back("job " + std::to_string(job_number_) + ": job header");
    }
  }
  if (header_seen_) {
    std::size_t from = scanned_ > kPageStart.size() ? scanned_ - kPageStart.size() + 1 : 0;
    for (std::size_t at; (at = job.find(kPageStart, from)) != std::string::npos; from = at + 1) {
      if (at + kPageStart.size() <= scanned_) continue;  // counted before
      ++pages_started_;
      events.push_back("job " + std::to_string(job_number_) + ": page " + std::to_string(pages_started_) +
                       " begins");
    }
  }
  scanned_ = job.size();
}

void Printer::update_conditions(std::int64_t now_ms, std::vector<std::string>& events) {
  for (std::size_t i = 0; i < running_.size(); ++i) {
    const Condition& c = scenario_.conditions[i];
    auto& r = running_[i];
    if (r.done) continue;
    const bool reached =
        c.start_page == 0 || (c.start_page == 1 ? header_seen_ : pages_started_ >= c.start_page - 1);
    if (!r.active && reached) {
      r.active = true;
      r.since_ms = now_ms;
      events.push_back("condition begins: " + c.text);
    }
    if (r.active && c.clear_by == ClearBy::Time && now_ms - r.since_ms >= c.clear_after) {
      r.active = false;
      r.done = true;
      events.push_back("condition cleared after " + std::to_string(c.clear_after) + " ms: " + c.text);
    }
  }
}

std::vector<std::uint8_t> Printer::status_record(std::int64_t now_ms, std::vector<std::string>& events) {
  update_conditions(now_ms, events);
  std::vector<Tray> trays = scenario_.trays;
  std::vector<Setting> others;
  std::optional<std::string> name;
  std::string said;
  for (std::size_t i = 0; i < running_.size(); ++i) {
    if (!running_[i].active) continue;
    const Condition& c = scenario_.conditions[i];
    if (c.name) name = c.name;
    for (const Setting& s : c.settings) {
      said += " " + describe(s);
      const bool tray_setting = s.category == 10 || s.category == 11 || s.category == 12;
      if (!tray_setting) {
        others.push_back(s);
        continue;
      }
      if (s.index >= 5) continue;
      if (trays.size() <= static_cast<std::size_t>(s.index))
        trays.resize(static_cast<std::size_t>(s.index) + 1);
      Tray& t = trays[static_cast<std::size_t>(s.index)];
      (s.category == 10 ? t.open : s.category == 11 ? t.paper : t.quantity) = s.value;
    }
  }
  StatusRecordWriter w(kStatusRecordTag);
  std::vector<std::int32_t> paper, quantity, open;
  for (const Tray& t : trays) {
    paper.push_back(t.paper);
    quantity.push_back(t.quantity);
    open.push_back(t.open);
  }
  auto tray_entry = [&](std::int16_t category, const std::vector<std::int32_t>& values) {
    bool wide = false;
    for (std::int32_t v : values) wide = wide || v < 0 || v > 255;
    w.array_entry(category, wide ? kElementLong : kElementByte, values);
  };
  tray_entry(11, paper);
  tray_entry(12, quantity);
  tray_entry(10, open);
  for (const Setting& s : others) {
    std::vector<std::int32_t> values(static_cast<std::size_t>(s.index) + 1, 0);
    values.back() = s.value;
    if (s.index == 0 && s.value >= -32768 && s.value <= 32767)
      w.inline_entry(static_cast<std::int16_t>(s.category), kElementShort, 1,
                     static_cast<std::int16_t>(s.value));
    else
      w.array_entry(static_cast<std::int16_t>(s.category), kElementLong, values);
  }
  if (name) w.text_entry(kStoreJobNameTag, *name);
  events.push_back("job " + std::to_string(job_number_) +
                   ": status answered:" + (said.empty() ? " ready" : said));

  // The answer counts for the conditions it reported.
  for (std::size_t i = 0; i < running_.size(); ++i) {
    auto& r = running_[i];
    const Condition& c = scenario_.conditions[i];
    if (!r.active || c.clear_by != ClearBy::Queries) continue;
    if (++r.answers >= c.clear_after) {
      r.active = false;
      r.done = true;
      events.push_back("condition cleared after " + std::to_string(c.clear_after) + " answers: " + c.text);
    }
  }
  auto bytes = w.bytes();
  // The host reads at most this many bytes; a record it would cut is not sent cut.
  if (bytes.size() > kStatusReplyMax) {
    events.push_back("the status record is longer than " + std::to_string(kStatusReplyMax) +
                     " bytes: the scenario reports too much at once");
  }
  return bytes;
}

std::string Printer::receive(std::string_view bytes, std::int64_t now_ms, std::string& job,
                             std::vector<std::string>& events) {
  std::string answers;
  pending_.append(bytes);
  for (;;) {
    const std::size_t s = pending_.find(kStatusQueryCommand);
    const std::size_t c = pending_.find(kCapabilityQueryCommand);
    const std::size_t at = std::min(s, c);
    if (at == std::string::npos) break;
    job.append(pending_, 0, at);
    scan_job_data(job, events);
    if (at == s) {
      const auto record = status_record(now_ms, events);
      answers.append(record.begin(), record.end());
      pending_.erase(0, at + kStatusQueryCommand.size());
    } else {
      answers.append(capability_.begin(), capability_.end());
      events.push_back("job " + std::to_string(job_number_) + ": capability answered");
      pending_.erase(0, at + kCapabilityQueryCommand.size());
    }
  }
  if (pending_.size() > kHeldBack) {
    job.append(pending_, 0, pending_.size() - kHeldBack);
    pending_.erase(0, pending_.size() - kHeldBack);
  }
  scan_job_data(job, events);
  return answers;
}

}  // namespace nx::emu
