// Reading the emulator's scenario and capability files.
#include <charconv>
#include <sstream>

#include "nx/emulator.h"
#include "nx/status-record.h"

namespace nx::emu {
namespace {

// CR is stripped too, since getline splits only on '\n' and CRLF files would otherwise leave it at
// the end of each line.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The line without its comment (a '#' inside a quoted name stays).
std::string_view strip_comment(std::string_view line) {
  // Each '"' toggles the state, so in name="a#b" the '#' stays. An unbalanced quote keeps the rest
  // of the line.
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == '#' && !quoted) return line.substr(0, i);
  }
  return line;
}

// The whole trimmed text must be one number that fits T: "12x", "+5" and values out of range all
// fail.
template <typename T>
bool number(std::string_view s, T& out) {
  s = trim(s);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Splits "a=b c=d name="x y"" into words, keeping a quoted value whole.
std::vector<std::string_view> words(std::string_view line) {
  // Quotes stay inside the word, so name="x y" comes out as the single word name="x y" for
  // parse_condition to unquote.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    const std::size_t start = i;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '"') quoted = !quoted;
      ++i;
    }
    out.push_back(line.substr(start, i - start));
  }
  return out;
}

// An index above the current size grows the vector with default trays, so "tray 4" makes five.
// Settings apply in order, and a repeated key keeps the last value.
bool parse_tray(const std::vector<std::string_view>& w, Scenario& out, std::string& why) {
  int index = -1;
  if (w.size() < 2 || !number(w[1], index) || index < 0 || index > 4) {
    why = "a tray line needs a tray index from 0 to 4";
    return false;
  }
  if (out.trays.size() <= static_cast<std::size_t>(index))
    out.trays.resize(static_cast<std::size_t>(index) + 1);
  Tray& t = out.trays[static_cast<std::size_t>(index)];
  for (std::size_t i = 2; i < w.size(); ++i) {
    const auto eq = w[i].find('=');
    const std::string_view key = w[i].substr(0, eq);
    // Picks the Tray member to write; nullptr for an unknown key.
    std::int32_t* field = key == "paper"      ? &t.paper
                          : key == "quantity" ? &t.quantity
                          : key == "open"     ? &t.open
                                              : nullptr;
    // With no '=' the key is the whole word. The error names the word whether the key is unknown
    // or its value is not a number.
    if (eq == std::string_view::npos || field == nullptr || !number(w[i].substr(eq + 1), *field)) {
      why = "unknown tray setting '" + std::string(w[i]) + "' (paper=, quantity=, open=)";
      return false;
    }
  }
  return true;
}

bool parse_condition(std::string_view line, const std::vector<std::string_view>& w, Scenario& out,
                     std::string& why) {
  Condition c;
  // The trimmed line without its comment is kept for the emulator's messages.
  c.text = std::string(trim(line));
  bool have_start = false, have_clear = false;
  for (std::size_t i = 1; i < w.size(); ++i) {
    const auto eq = w[i].find('=');
    if (eq == std::string_view::npos) {
      why = "'" + std::string(w[i]) + "' is not key=value";
      return false;
    }
    const std::string_view key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
    if (key == "start") {
      have_start = true;
      if (value == "header") {
        c.start_page = 0;
      } else if (!value.starts_with("page:") || !number(value.substr(5), c.start_page) || c.start_page < 1) {
        why = "start= takes header or page:<n> with n from 1";
        return false;
      }
    } else if (key == "clear") {
      have_clear = true;
      if (value == "signal") {
        c.clear_by = ClearBy::Signal;
      } else if (value.starts_with("queries:") && number(value.substr(8), c.clear_after) &&
                 c.clear_after > 0) {
        c.clear_by = ClearBy::Queries;
      } else if (value.starts_with("ms:") && number(value.substr(3), c.clear_after) && c.clear_after >= 0) {
        c.clear_by = ClearBy::Time;
      } else {
        why = "clear= takes queries:<n> (n from 1), ms:<n> or signal";
        return false;
      }
    } else if (key == "set") {
      // set=10:1:1,12:2:0 gives two settings. The first and last ':' split each one: in "12:1:0"
      // c1=2 and c2=4 give category 12, index 1, value 0. "1:2:3:4" fails because "2:3" is not a
      // number. A trailing comma is allowed, but an empty piece between two commas fails.
      std::string_view rest = value;
      while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view one = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const auto c1 = one.find(':'), c2 = one.rfind(':');
        Setting s;
        if (c1 == std::string_view::npos || c1 == c2 || !number(one.substr(0, c1), s.category) ||
            !number(one.substr(c1 + 1, c2 - c1 - 1), s.index) || !number(one.substr(c2 + 1), s.value) ||
            s.category < 0 || s.category > 32767 || s.index < 0 || s.index > 255) {
          why = "set= takes <category>:<index>:<value> (index 0 to 255), e.g. set=12:1:0";
          return false;
        }
        c.settings.push_back(s);
      }
    } else if (key == "name") {
      // The quotes are removed. name="" is allowed and counts as a name in the check below.
      if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        why = "name= takes a text in double quotes";
        return false;
      }
      c.name = std::string(value.substr(1, value.size() - 2));
    } else {
      why = "unknown condition setting '" + std::string(key) + "' (start=, clear=, set=, name=)";
      return false;
    }
  }
  // A repeated start= or clear= overwrites the earlier one, while repeated set= keys add settings.
  if (!have_start || !have_clear || (c.settings.empty() && !c.name)) {
    why = "a condition needs start=, clear= and set= (or name=)";
    return false;
  }
  out.conditions.push_back(std::move(c));
  return true;
}

}  // namespace

// `out` is reset first. On failure it keeps the lines parsed so far, and the error names the
// 1-based line. w[0] always exists because a non-empty body yields at least one word.
bool parse_scenario(std::string_view text, Scenario& out, std::string& error) {
  out = Scenario{};
  int number_of_line = 0;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    ++number_of_line;
    const std::string_view body = trim(strip_comment(line));
    if (body.empty()) continue;
    const auto w = words(body);
    std::string why;
    bool ok = false;
    if (w[0] == "tray")
      ok = parse_tray(w, out, why);
    else if (w[0] == "condition")
      ok = parse_condition(body, w, out, why);
    else
      why = "a line begins with 'tray' or 'condition'";
    if (!ok) {
      error = "scenario line " + std::to_string(number_of_line) + ": " + why;
      return false;
    }
  }
  return true;
}

// Items may come in any order. A repeated item replaces its values, and items below the highest
// one given become entries without values.
bool parse_capability(std::string_view text, std::vector<std::uint8_t>& record, std::string& error) {
  std::vector<std::vector<std::int32_t>> items;
  int number_of_line = 0;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    ++number_of_line;
    const std::string_view body = trim(strip_comment(line));
    if (body.empty()) continue;
    const auto w = words(body);
    // kCapabilityItemCount doubles as "not found".
    std::size_t position = kCapabilityItemCount;
    for (std::size_t i = 0; i < kCapabilityItemCount; ++i)
      if (w[0] == kCapabilityRecordItemNames[i]) position = i;
    if (position == kCapabilityItemCount) {
      error = "capability line " + std::to_string(number_of_line) + ": unknown item '" + std::string(w[0]) +
              "' (MARGIN, TRAY, ACCESSORY, RESOLUTION, PERSONALITY, COLORMODE, BITDEPTH, PAPER, MEDIATYPE, "
              "FEATURE, PPM)";
      return false;
    }
    if (items.size() <= position) items.resize(position + 1);
    items[position].clear();
    for (std::size_t i = 1; i < w.size(); ++i) {
      std::int32_t v = 0;
      if (!number(w[i], v)) {
        error = "capability line " + std::to_string(number_of_line) + ": '" + std::string(w[i]) +
                "' is not a number";
        return false;
      }
      items[position].push_back(v);
    }
  }
  // Each item becomes one category-0 entry. A single value that fits 16 bits is inline ("PPM 30"),
  // several small values form a short array ("RESOLUTION 600 1200"), and any value beyond 16 bits
  // makes a long array ("TRAY 70000").
  StatusRecordWriter writer(kCapabilityRecordTag);
  for (const auto& values : items) {
    bool wide = false;
    for (std::int32_t v : values) wide = wide || v < -32768 || v > 32767;
    if (values.size() == 1 && !wide)
      writer.inline_entry(0, kElementShort, 1, static_cast<std::int16_t>(values[0]));
    else
      writer.array_entry(0, wide ? kElementLong : kElementShort, values);
  }
  record = writer.bytes();
  // `record` has already been overwritten when this check fails.
  if (record.empty() || record.size() > kCapabilityReplyMax) {
    error = "the capability record would be " + std::to_string(record.size()) +
            " bytes; the printer answers at most " + std::to_string(kCapabilityReplyMax) +
            ": give fewer values";
    return false;
  }
  return true;
}

// Built with the same parser, so it gets the same encoding as a capability file; its error is
// ignored.
std::vector<std::uint8_t> default_capability() {
  std::vector<std::uint8_t> record;
  std::string error;
  (void)parse_capability(
      "MARGIN 50 50 50 50\nTRAY 3\nACCESSORY 0\nRESOLUTION 600 1200\nPERSONALITY 1\nCOLORMODE 1\n"
      "BITDEPTH 1\nPAPER 1 2 3 4 11 12 13 15 16 17 20 96 142\nMEDIATYPE 0 1 2 3 5 8 10 17 19 20\nFEATURE 1\n"
      "PPM 30\n",
      record, error);
  return record;
}

}  // namespace nx::emu
