// The stream summary as JSON, for people and for scripts that check a job.
#include <cstdio>

#include "nx/streamreader.h"

namespace nx {

namespace {

// Escapes for a JSON string. Valid UTF-8 passes through; any other byte shows as \u00XX so the
// output stays valid JSON whatever the stream held.
void put_string(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
    // 11110xxx is 4, and anything else (a stray continuation byte, or 0xF8 and up) is 0, which is
    // treated as invalid. For example, 0xC3 >> 5 is 6, so its length is 2.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence whose lead byte promises more bytes than remain in `s` counts as invalid, so a
    // character cut off at the end is escaped rather than copied in part.
    bool valid = len > 0 && i + len <= s.size();
    // Each following byte must have the form 10xxxxxx; the loop stops at the first one that does
    // not.
    for (std::size_t k = 1; valid && k < len; ++k)
      valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    char buf[8];
    // These single-byte escapes fall through to the shared `i += 1` below.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || !valid) {
      std::snprintf(buf, sizeof(buf), "\\u%04X", c);
      out += buf;
      i += 1;
      continue;
    } else {
      // A valid multi-byte character is copied whole, and `i` skips all of its bytes.
      out.append(s.substr(i, len));
      i += len;
      continue;
    }
    i += 1;
  }
  out += '"';
}

void put_key(std::string& out, std::string_view key) {
  put_string(out, key);
  out += ": ";
}

std::string str(std::string_view s) {
  std::string out;
  put_string(out, s);
  return out;
}

void put_strings(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    put_string(out, list[i]);
  }
  out += ']';
}

// Settings as an object in order of first appearance; a name set more than once (fax numbers)
// gives an array of its values.
void put_settings(std::string& out, const std::vector<std::pair<std::string, std::string>>& settings) {
  // Names are collected in a first pass, in order of first appearance, and values in a second. For
  // example, settings (A,1), (B,2), (A,3) give {"A": ["1", "3"], "B": "2"}.
  out += '{';
  std::vector<std::string> names;
  for (const auto& [name, value] : settings) {
    bool seen = false;
    for (const auto& n : names) seen = seen || n == name;
    if (!seen) names.push_back(name);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::vector<std::string> values;
    for (const auto& [name, value] : settings) {
      if (name == names[i]) values.push_back(value);
    }
    if (i) out += ", ";
    put_key(out, names[i]);
    // A single value is written as a string and a repeated one as an array, so a consumer must
    // accept both shapes for any key.
    if (values.size() == 1) {
      put_string(out, values[0]);
    } else {
      put_strings(out, values);
    }
  }
  out += '}';
}

template <typename T>
std::string opt(const std::optional<T>& v) {
  // An empty optional becomes JSON null rather than a number, so scripts can tell "not given" from
  // zero.
  return v ? std::to_string(*v) : "null";
}

const char* yes(bool b) {
  return b ? "true" : "false";
}

}  // namespace

// The JSON is built by hand with fixed indentation. Each job and page object spans a few lines,
// and messages come last, so only that array closes without a trailing comma.
std::string stream_summary_json(const StreamSummary& s) {
  std::string o = "{\n";
  o += "  \"bytes\": " + std::to_string(s.bytes) + ",\n";
  o += "  \"complete\": " + std::string(yes(s.complete)) + ",\n";
  o += "  \"errors\": " + std::to_string(s.errors) + ",\n";
  o += "  \"warnings\": " + std::to_string(s.warnings) + ",\n";
  o += "  \"jobs\": [";
  for (std::size_t i = 0; i < s.jobs.size(); ++i) {
    const PjlJobSummary& j = s.jobs[i];
    // The first element opens on a new line after "[", and later ones follow a comma.
    o += i ? ",\n    {" : "\n    {";
    o += "\"offset\": " + std::to_string(j.offset);
    o += ", \"variant\": " + str(j.fax ? "fax" : "print");
    o += ", \"name\": " + str(j.job_name) + ", \"type\": " + str(j.job_type);
    o += ", \"header_complete\": " + std::string(yes(j.header_complete));
    o += ", \"trailer_complete\": " + std::string(yes(j.trailer_complete));
    o += ",\n     \"settings\": ";
    put_settings(o, j.settings);
    o += ",\n     \"comments\": ";
    put_strings(o, j.comments);
    o += ",\n     \"jbig_order\": " + std::to_string(j.jbig_order) +
         ", \"jbig_options\": " + std::to_string(j.jbig_options) + ", \"encrypted\": " + yes(j.encrypted) +
         ", \"resolution\": " + opt(j.resolution) + ", \"bits_per_pixel\": " + opt(j.bits_per_pixel);
    o += ",\n     \"trailer_comments\": ";
    put_strings(o, j.trailer_comments);
    o += ", \"total_pages\": " + opt(j.total_pages) + ", \"alignment_comment\": " + yes(j.alignment_comment) +
         ", \"eoj\": " + str(j.eoj);
    o += ",\n     \"first_page\": " + std::to_string(j.first_page) +
         ", \"pages\": " + std::to_string(j.page_count);
    // The key is left out rather than set to null when no range of missing pages was recorded, so
    // scripts must test for its presence.
    if (j.missing_first != 0)
      o += ", \"missing_pages\": [" + std::to_string(j.missing_first) + ", " +
           std::to_string(j.missing_last) + "]";
    o += "}";
  }
  // An empty array closes on the same line as its "[", while a filled one closes on a line of its
  // own.
  o += s.jobs.empty() ? "],\n" : "\n  ],\n";
  o += "  \"pages\": [";
  for (std::size_t i = 0; i < s.pages.size(); ++i) {
    const PageSummary& p = s.pages[i];
    const PageRecordHeader& h = p.header;
    o += i ? ",\n    {" : "\n    {";
    // `p.job` is an index into the jobs array; it is shown one-based to match the "job N" wording
    // of the messages.
    o += "\"page\": " + std::to_string(p.number) + ", \"job\": " + std::to_string(p.job + 1) +
         ", \"offset\": " + std::to_string(p.offset) +
         ", \"record_bytes\": " + std::to_string(p.record_bytes);
    o += ", \"width\": " + std::to_string(h.width) + ", \"height\": " + std::to_string(h.height) +
         ", \"resolution\": " + opt(p.resolution) +
         ", \"bits_per_sample\": " + std::to_string(h.bitsPerSample) +
         ", \"compress_mode\": " + std::to_string(h.compressMode);
    o += ",\n     \"raw_size\": " + std::to_string(h.rawSize) +
         ", \"data_size\": " + std::to_string(h.dataSize) + ", \"encrypted\": " + yes(p.encrypted) +
         ", \"encrypted_length\": " + std::to_string(p.encrypted_length) +
         ", \"black_dots\": " + std::to_string(h.blackDots) +
         ", \"counted_black_dots\": " + opt(p.counted_black_dots) + ", \"checksum\": " + opt(p.checksum);
    o += ",\n     \"paper_code\": " + std::to_string(h.paperCode) +
         ", \"media_code\": " + std::to_string(h.mediaCode) +
         ", \"tray_code\": " + std::to_string(h.trayCode) +
         ", \"collate_type\": " + std::to_string(h.collateType) +
         ", \"colour_mode\": " + std::to_string(h.colourMode) +
         ", \"mono_type\": " + std::to_string(h.monoType) + ", \"decoded\": " + yes(p.decoded) +
         ", \"ok\": " + yes(p.ok) + "}";
  }
  o += s.pages.empty() ? "],\n" : "\n  ],\n";
  o += "  \"messages\": [";
  for (std::size_t i = 0; i < s.messages.size(); ++i) {
    const StreamMessage& m = s.messages[i];
    o += i ? ",\n    {" : "\n    {";
    o += "\"severity\": " + str(m.severity == Severity::Error ? "error" : "warning") +
         ", \"offset\": " + std::to_string(m.offset) + ", \"page\": " + std::to_string(m.page) +
         ", \"text\": " + str(m.text) + "}";
  }
  o += s.messages.empty() ? "]\n" : "\n  ]\n";
  o += "}\n";
  return o;
}

}  // namespace nx
