// Framing of the job stream: PJL lines, page records, trailer. One byte-driven state machine, so a
// stream cut into chunks anywhere gives the same result as the stream in one piece.
#include "nx/streamreader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "nx/pjl-keywords.h"
#include "page-decode.h"

namespace nx {

namespace {

enum class State {
  Pjl,           // collecting a PJL line
  Nxgdi,         // between page records: a record or the trailer comes next
  RecordHeader,  // collecting the 34 header bytes
  CipherLength,  // collecting the 4-byte ciphertext length of an encrypted record
  RecordData,    // collecting the page data
  Stopped,       // a framing error: the rest of the stream is not read
};

enum class Phase { None, Header, Pages, Trailer };

std::string hex_bytes(std::span<const BYTE> bytes) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) {
    std::snprintf(b, sizeof(b), i ? " %02X" : "%02X", bytes[i]);
    s += b;
  }
  return s;
}

// Text of a line for a message: printable ASCII kept, everything else as '.'; at most 60 characters.
std::string printable(std::string_view text) {
  std::string s;
  for (char c : text.substr(0, 60)) s += (c >= 0x20 && c < 0x7F) ? c : '.';
  if (text.size() > 60) s += "...";
  return s;
}

std::optional<int> to_int(std::string_view v) {
  int n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return n;
}

// NAME="..." and TYPE=... of a job line's value.
void parse_job_line(std::string_view v, PjlJobSummary& job) {
  if (v.starts_with("NAME=\"")) {
    v.remove_prefix(6);
    const std::size_t q = v.find('"');
    job.job_name = std::string(v.substr(0, q));
    v = q == std::string_view::npos ? std::string_view() : v.substr(q + 1);
    while (v.starts_with(" ")) v.remove_prefix(1);
  }
  if (v.starts_with("TYPE=")) job.job_type = std::string(v.substr(5));
}

}  // namespace

struct StreamReader::Impl {
  StreamReaderOptions opt;
  PageCallback on_page;
  StreamSummary sum;

  State state = State::Pjl;
  std::string line;               // the PJL line being collected
  std::uint64_t line_offset = 0;  // stream offset of its first byte
  std::vector<BYTE> head;         // lead-in, header or length bytes of the element being collected
  std::uint64_t element_offset = 0;
  PageRecordHeader header;
  std::uint32_t cipher_length = 0;
  std::uint32_t data_expected = 0;
  std::vector<BYTE> data;

  int job = -1;  // index of the current PJL job
  Phase phase = Phase::None;
  std::size_t job_lines = 0;
  bool lf_only_reported = false;
  reader::PageDecodeState decode_state;

  void report(Severity severity, std::uint64_t offset, int page, std::string text) {
    (severity == Severity::Error ? sum.errors : sum.warnings) += 1;
    if (sum.messages.size() < opt.max_messages) {
      sum.messages.push_back({severity, offset, page, std::move(text)});
    } else if (sum.messages.size() == opt.max_messages) {
      sum.messages.push_back(
          {Severity::Warning, offset, 0,
           "more than " + std::to_string(opt.max_messages) + " messages: later ones are only counted"});
    }
  }
  void stop(std::uint64_t offset, std::string text) {
    report(Severity::Error, offset, 0, std::move(text));
    state = State::Stopped;
  }
  int last_page() const { return static_cast<int>(sum.pages.size()); }
  PjlJobSummary& current_job() { return sum.jobs[static_cast<std::size_t>(job)]; }

  void open_job(std::uint64_t offset) {
    sum.jobs.emplace_back();
    sum.jobs.back().offset = offset;
    job = static_cast<int>(sum.jobs.size()) - 1;
    phase = Phase::Header;
    job_lines = 0;
  }

  // --- PJL lines ---

  void pjl_byte(BYTE b) {
    // The UEL that closes a trailer has no line end; it belongs to the job it closes, not to the
    // first line of the next one.
    if (phase == Phase::None && job >= 0 && line == kUel) line.clear();
    if (line.empty()) line_offset = sum.bytes;
    if (line.size() >= opt.max_pjl_line) {
      stop(line_offset, "a PJL line at offset " + std::to_string(line_offset) + " is longer than " +
                            std::to_string(opt.max_pjl_line) +
                            " bytes: the stream is damaged or not a job stream");
      return;
    }
    line.push_back(static_cast<char>(b));
    if (b == '\n') {
      process_line();
      line.clear();
    }
  }

  // The line without its end and without the reset and UEL sequences in front of it.
  static std::string_view line_text(std::string_view l) {
    for (;;) {
      if (l.starts_with(kEscE)) {
        l.remove_prefix(kEscE.size());
      } else if (l.starts_with(kUel)) {
        l.remove_prefix(kUel.size());
      } else {
        break;
      }
    }
    return l;
  }

  void process_line() {
    std::string_view l = line;
    l.remove_suffix(1);  // LF
    if (l.ends_with('\r')) {
      l.remove_suffix(1);
    } else if (!lf_only_reported) {
      lf_only_reported = true;
      report(
          Severity::Warning, line_offset, 0,
          "the PJL line at offset " + std::to_string(line_offset) + " ends with LF alone instead of CR LF");
    }
    const std::string_view text = line_text(l);
    if (text.empty()) return;
    const auto parsed = pjl_parse_line(text);
    if (!parsed && !text.starts_with("@PJL")) {
      stop(line_offset, "expected a PJL line at offset " + std::to_string(line_offset) + ", found \"" +
                            printable(text) + "\": the stream is damaged or not a job stream");
      return;
    }
    if (phase == Phase::Trailer && parsed &&
        (parsed->id == PjlCommand::Job || parsed->id == PjlCommand::FaxJob ||
         parsed->id == PjlCommand::Cancel || parsed->id == PjlCommand::EnterLanguage)) {
      report(Severity::Error, line_offset, 0,
             "job " + std::to_string(job + 1) + " has no end of job: a new job starts at offset " +
                 std::to_string(line_offset));
      phase = Phase::None;
    }
    if ((phase == Phase::None || job < 0) && !parsed) {
      // Not one of the header's commands (a queued-jobs note of a port capture, say): it does not
      // start a job.
      report(Severity::Warning, line_offset, 0, "PJL line outside a job: \"" + printable(text) + "\"");
      return;
    }
    if (phase == Phase::None || job < 0) open_job(line_offset);
    if (++job_lines > opt.max_pjl_lines_per_job) {
      stop(line_offset, "job " + std::to_string(job + 1) + " has more than " +
                            std::to_string(opt.max_pjl_lines_per_job) +
                            " PJL lines in its header or trailer: the stream is damaged");
      return;
    }
    if (!parsed) {
      unknown_line(text);
    } else if (phase == Phase::Trailer) {
      trailer_line(*parsed);
    } else {
      header_line(*parsed);
    }
  }

  void unknown_line(std::string_view text) {
    report(Severity::Warning, line_offset, 0, "unknown PJL line \"" + printable(text) + "\"");
    constexpr std::string_view kSet = "@PJL SET ";
    const std::size_t eq = text.find('=');
    if (phase == Phase::Header && text.starts_with(kSet) && eq != std::string_view::npos) {
      current_job().settings.emplace_back(std::string(text.substr(kSet.size(), eq - kSet.size())),
                                          std::string(text.substr(eq + 1)));
    }
  }

  void header_line(const PjlParsedLine& p) {
    PjlJobSummary& j = current_job();
    const PjlCommandInfo& info = pjl_command_info(p.id);
    switch (p.id) {
      case PjlCommand::Pjl:
      case PjlCommand::Cancel:
      case PjlCommand::Eoj:  // part of the cancel sequence in front of the header
        return;
      case PjlCommand::EojTyped:
      case PjlCommand::FaxEoj:
        report(Severity::Warning, line_offset, 0,
               "an end of job inside the header of job " + std::to_string(job + 1));
        return;
      case PjlCommand::Job:
        parse_job_line(p.value, j);
        return;
      case PjlCommand::FaxJob:
        j.fax = true;
        j.job_type = "PCFAX";
        return;
      case PjlCommand::Comment: {
        j.comments.push_back(p.value);
        int a = 0, b = 0;
        if (pjl_parse_comment_copies(p.value, a) && a > 0) j.copies_comment = a;
        if (pjl_parse_comment_jbig(p.value, a, b)) {
          j.jbig_order = a;
          j.jbig_options = b;
          j.jbig_comment = true;
        }
        return;
      }
      case PjlCommand::EnterLanguage:
        j.header_complete = true;
        phase = Phase::Pages;
        state = State::Nxgdi;
        return;
      default:
        break;
    }
    // A setting. Passwords stay out of the summary.
    std::string value = p.value;
    if (p.id == PjlCommand::HoldKey || p.id == PjlCommand::AcctPass) {
      value = "(hidden, " + std::to_string(p.value.size()) + " characters)";
    }
    if (info.value == PjlValue::Number && !to_int(p.value)) {
      report(Severity::Warning, line_offset, 0,
             "PJL setting " + std::string(info.name) + " should be a number, found \"" + printable(p.value) +
                 "\"");
    }
    if (info.value == PjlValue::Quoted && !p.quoted) {
      report(Severity::Warning, line_offset, 0,
             "PJL setting " + std::string(info.name) + " should be in double quotes");
    }
    j.settings.emplace_back(std::string(info.name), value);
    if (p.id == PjlCommand::Encryption) j.encrypted = p.value == kPjlEncryptionSsl;
    if (p.id == PjlCommand::Resolution) j.resolution = to_int(p.value);
    if (p.id == PjlCommand::BitsPerPixel) j.bits_per_pixel = to_int(p.value);
  }

  void trailer_line(const PjlParsedLine& p) {
    PjlJobSummary& j = current_job();
    switch (p.id) {
      case PjlCommand::Comment: {
        j.trailer_comments.push_back(p.value);
        int n = 0;
        if (pjl_parse_comment_total(p.value, n)) j.total_pages = n;
        if (p.value == kPjlAlignmentComment) j.alignment_comment = true;
        return;
      }
      case PjlCommand::Eoj:
      case PjlCommand::EojTyped:
      case PjlCommand::FaxEoj:
        j.eoj = p.id == PjlCommand::FaxEoj ? std::string("TYPE =  PCFAX") : p.value;
        j.trailer_complete = true;
        phase = Phase::None;
        return;
      default:
        return;  // "@PJL" and the TIMEOUT that lets the printer give up the connection
    }
  }

  // --- page records ---

  void nxgdi_byte(BYTE b) {
    if (head.empty()) element_offset = sum.bytes;
    head.push_back(b);
    const bool ok = (head.size() == 1 && b == 0x1B) || (head.size() == 2 && b == 'E') ||
                    (head.size() == 3 && (b == 'G' || b == 0x1B));
    if (!ok) {
      const std::string after =
          last_page() > 0 && sum.pages.back().job == job
              ? "after page " + std::to_string(last_page()) + " (the data size in its header may be wrong)"
              : "after the job header";
      stop(element_offset,
           "expected a page record (ESC E \"GDI\") or the job trailer (ESC E UEL) at offset " +
               std::to_string(element_offset) + " " + after + ", found bytes " + hex_bytes(head));
      head.clear();
      return;
    }
    if (head.size() < 3) return;
    if (b == 0x1B) {
      // The trailer: its bytes continue as PJL.
      phase = Phase::Trailer;
      job_lines = 0;
      state = State::Pjl;
      line.assign(head.begin(), head.end());
      line_offset = element_offset;
      head.clear();
      return;
    }
    state = State::RecordHeader;
  }

  void record_header_byte(BYTE b) {
    head.push_back(b);
    if (head.size() < kPageHeaderSize) return;
    std::string error;
    const auto bytes = std::as_bytes(std::span<const BYTE>(head)).first<kPageHeaderSize>();
    if (!read_page_record_header(bytes, header, &error)) {
      stop(element_offset, "page record at offset " + std::to_string(element_offset) + ": " + error);
      head.clear();
      return;
    }
    head.clear();
    if (sum.pages.size() >= opt.max_pages) {
      stop(element_offset, "more than " + std::to_string(opt.max_pages) + " page records in one stream");
      return;
    }
    const int page = last_page() + 1;
    if (header.dataSize > opt.max_record_data) {
      stop(element_offset, "page " + std::to_string(page) + " announces " + std::to_string(header.dataSize) +
                               " bytes of page data, more than the limit of " +
                               std::to_string(opt.max_record_data) + ": its header is probably damaged");
      return;
    }
    // Encrypted records are framed by the ciphertext length in front of their data: the data size
    // field gives the size before encryption, which is always smaller. Framing by the field alone
    // (the alternative) would leave the record's tail in front of the next element. Which framing
    // applies is said once for the job, by the header's ENCRYPTION line.
    if (current_job().encrypted) {
      state = State::CipherLength;
      return;
    }
    start_data(header.dataSize);
  }

  void cipher_length_byte(BYTE b) {
    head.push_back(b);
    if (head.size() < 4) return;
    cipher_length = static_cast<std::uint32_t>(head[0]) | static_cast<std::uint32_t>(head[1]) << 8 |
                    static_cast<std::uint32_t>(head[2]) << 16 | static_cast<std::uint32_t>(head[3]) << 24;
    head.clear();
    if (cipher_length > opt.max_record_data) {
      stop(element_offset, "page " + std::to_string(last_page() + 1) + " announces " +
                               std::to_string(cipher_length) +
                               " bytes of encrypted data, more than the limit of " +
                               std::to_string(opt.max_record_data) + ": the record is damaged");
      return;
    }
    start_data(cipher_length);
  }

  void start_data(std::uint32_t bytes) {
    data_expected = bytes;
    data.clear();
    // Grown as the bytes arrive: a damaged header must not reserve its announced size up front.
    data.reserve(std::min<std::uint32_t>(bytes, 1u << 20));
    state = State::RecordData;
    if (bytes == 0) finish_record();
  }

  std::size_t record_data(std::span<const BYTE> in) {
    const std::size_t take = std::min<std::size_t>(in.size(), data_expected - data.size());
    data.insert(data.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(take));
    if (data.size() == data_expected) finish_record();
    return take;
  }

  void finish_record() {
    PageSummary page;
    page.number = last_page() + 1;
    page.job = job;
    page.offset = element_offset;
    page.header = header;
    page.encrypted = current_job().encrypted;
    page.encrypted_length = page.encrypted ? cipher_length : 0;
    page.record_bytes = kPageHeaderSize + (page.encrypted ? 4u : 0u) + data.size();
    page.resolution = current_job().resolution;
    PjlJobSummary& j = current_job();
    if (j.first_page == 0) j.first_page = page.number;
    j.page_count += 1;
    sum.pages.push_back(page);
    reader::PageReport rep = [this](Severity s, std::string text) {
      const PageSummary& p = sum.pages.back();
      if (s == Severity::Error) sum.pages.back().ok = false;
      report(s, p.offset, p.number, "page " + std::to_string(p.number) + ": " + text);
    };
    reader::decode_page(sum.pages.back(), data, j, opt, decode_state, rep, on_page);
    data.clear();
    data.shrink_to_fit();
    state = State::Nxgdi;
  }

  void feed(std::span<const BYTE> in) {
    std::size_t i = 0;
    while (i < in.size()) {
      if (state == State::Stopped) {
        sum.bytes += in.size() - i;
        return;
      }
      if (state == State::RecordData) {
        const std::size_t n = record_data(in.subspan(i));
        sum.bytes += n;
        i += n;
        continue;
      }
      const BYTE b = in[i];
      switch (state) {
        case State::Pjl:
          pjl_byte(b);
          break;
        case State::Nxgdi:
          nxgdi_byte(b);
          break;
        case State::RecordHeader:
          record_header_byte(b);
          break;
        case State::CipherLength:
          cipher_length_byte(b);
          break;
        case State::RecordData:
        case State::Stopped:
          break;
      }
      sum.bytes += 1;
      ++i;
    }
  }

  void finish() {
    if (sum.finished) return;
    sum.finished = true;
    const std::string at_end = " at the end of the stream (" + std::to_string(sum.bytes) + " bytes)";
    switch (state) {
      case State::Pjl:
        if (!line_text(line).empty()) {
          report(Severity::Error, line_offset, 0,
                 "the stream ends inside a PJL line that began at offset " + std::to_string(line_offset));
        }
        if (phase == Phase::Header) {
          report(Severity::Error, sum.bytes, 0,
                 "the stream ends inside the header of job " + std::to_string(job + 1) +
                     " (no \"@PJL ENTER LANGUAGE=NXGDI\"): it was cut short");
        } else if (phase == Phase::Trailer) {
          report(Severity::Error, sum.bytes, 0,
                 "the stream ends inside the trailer of job " + std::to_string(job + 1) +
                     " (no \"@PJL EOJ\"): it was cut short");
        }
        break;
      case State::Nxgdi:
        report(Severity::Error, sum.bytes, 0,
               (head.empty() ? "the job trailer is missing" : "the stream ends inside a page record") +
                   at_end + ": it was cut short");
        break;
      case State::RecordHeader:
      case State::CipherLength:
        report(Severity::Error, element_offset, 0,
               "page " + std::to_string(last_page() + 1) + " is truncated: its record header at offset " +
                   std::to_string(element_offset) + " is incomplete" + at_end);
        break;
      case State::RecordData:
        report(Severity::Error, element_offset, 0,
               "page " + std::to_string(last_page() + 1) + " is truncated: the record at offset " +
                   std::to_string(element_offset) + " has " + std::to_string(data.size()) + " of " +
                   std::to_string(data_expected) + " data bytes" + at_end);
        break;
      case State::Stopped:
        break;
    }
    if (sum.jobs.empty() && state != State::Stopped) {
      report(Severity::Error, 0, 0, "the stream holds no PJL job: is it a job stream of this printer?");
    }
    if (decode_state.encrypted_without_key > 0) {
      report(Severity::Error, 0, 0,
             std::to_string(decode_state.encrypted_without_key) +
                 " encrypted pages were not decoded: give the key and IV (--key, --iv) or the printer (-P) "
                 "whose "
                 "printer data \"AESKey\" and \"AESIV\" hold them");
    }
    check_page_totals();
    check_alignment();
    sum.complete = sum.errors == 0 && !sum.jobs.empty() && sum.jobs.back().trailer_complete;
  }

  // The trailer's page total against the page records that came: a job that lost pages on the way
  // (or was written without them) must not pass as a good one. Records carry no page number, so
  // the missing ones are the last the total counts. The total counts what the driver counted:
  // - a twin-colour record (colour mode 2) carries the page and its second-colour plane, counted
  //   as two;
  // - a driver that makes the copies itself repeats the records once per copy under a total of
  //   one copy, so a whole multiple of the header's copy count is a complete job too;
  // - a job printed two-sided by hand goes out as consecutive PJL jobs of one job name, each with
  //   the total of the whole document: their records are counted together;
  // - a booklet or calendar job (DUPLEXTYPE) counts the document's pages while its records are
  //   folded sides, whose number depends on the layout: it is not checked.
  // More records than counted loses nothing and is only a warning.
  void check_page_totals() {
    for (std::size_t first = 0; first < sum.jobs.size();) {
      std::size_t last = first;
      const PjlJobSummary& head = sum.jobs[first];
      while (last + 1 < sum.jobs.size() && !head.job_name.empty() &&
             sum.jobs[last + 1].job_name == head.job_name &&
             sum.jobs[last + 1].total_pages == head.total_pages)
        ++last;
      check_page_total(first, last);
      first = last + 1;
    }
  }

  void check_page_total(std::size_t first, std::size_t last) {
    int got = 0;
    for (std::size_t i = first; i <= last; ++i) {
      const PjlJobSummary& j = sum.jobs[i];
      if (!j.trailer_complete || !j.total_pages || j.fax) return;
      for (const auto& [name, value] : j.settings)
        if (name == "DUPLEXTYPE") return;
      got += j.page_count;
    }
    for (const PageSummary& p : sum.pages)
      if (p.job >= static_cast<int>(first) && p.job <= static_cast<int>(last) && p.header.colourMode == 2)
        ++got;
    PjlJobSummary& j = sum.jobs[last];
    const int total = *j.total_pages;
    if (got == total || (total > 0 && j.copies_comment > 1 && got == total * j.copies_comment)) return;
    const auto count = [](int n, const char* what) {
      return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    const std::string name = first == last
                                 ? "job " + std::to_string(first + 1)
                                 : "jobs " + std::to_string(first + 1) + " to " + std::to_string(last + 1);
    const std::string head = name + ": the trailer counts " + count(total, "page");
    if (got > total) {
      report(Severity::Warning, j.offset, 0,
             head + " but " + count(got, "page record") +
                 " came: the job holds pages its trailer does not count");
      return;
    }
    j.missing_first = got + 1;
    j.missing_last = total;
    const std::string came = got == 0 ? "no page record came" : "only " + count(got, "page record") + " came";
    const std::string which =
        got + 1 == total ? "page " + std::to_string(total) + " is"
                         : "pages " + std::to_string(got + 1) + " to " + std::to_string(total) + " are";
    report(Severity::Error, j.offset, 0, head + " but " + came + ": " + which + " missing");
  }

  // A print job never ends on a multiple of 512 bytes; the trailer carries a comment line when it
  // would. Checked on single-job print streams, where the stream is exactly the job.
  void check_alignment() {
    if (sum.jobs.size() != 1 || sum.jobs[0].fax || !sum.jobs[0].trailer_complete || state == State::Stopped)
      return;
    const std::uint64_t comment = pjl_line(PjlCommand::Comment, kPjlAlignmentComment).size();
    if (sum.bytes % kPjlJobAlignment == 0) {
      report(Severity::Error, sum.bytes, 0,
             "the job is " + std::to_string(sum.bytes) + " bytes long, a multiple of 512, without the \"" +
                 std::string(kPjlAlignmentComment) + "\" comment that prevents it");
    } else if (sum.jobs[0].alignment_comment && (sum.bytes - comment) % kPjlJobAlignment != 0) {
      report(Severity::Warning, sum.bytes, 0,
             "the trailer carries the \"" + std::string(kPjlAlignmentComment) +
                 "\" comment although the job without it would not be a multiple of 512 bytes");
    }
  }
};

StreamReader::StreamReader(StreamReaderOptions options, PageCallback on_page)
    : impl_(std::make_unique<Impl>()) {
  impl_->opt = std::move(options);
  impl_->on_page = std::move(on_page);
}

StreamReader::~StreamReader() = default;

void StreamReader::feed(std::span<const std::byte> data) {
  if (impl_->sum.finished) return;
  impl_->feed(std::span<const BYTE>(reinterpret_cast<const BYTE*>(data.data()), data.size()));
}

void StreamReader::finish() {
  impl_->finish();
}

const StreamSummary& StreamReader::summary() const {
  return impl_->sum;
}

}  // namespace nx
