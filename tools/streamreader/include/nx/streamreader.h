// The job stream reader: the decoder that ships with the page encoder.
//
// Fed a job stream in chunks of any size, it splits it into PJL lines, page records and the job
// trailer, checks every page record header field against the data it frames (sizes, the encrypted
// length, the data-pattern checksum, the black-dot count, the JBIG image header), decrypts with the
// key material it is given, decodes JBIG with libjbig's decoder, folds 2-bit pages back to 1 bit, and
// hands every decoded page to a callback. Nothing here opens a file: the caller decides where pages
// and the summary go.
//
// All state lives in the StreamReader object; every limit has its own message. A framing error
// (bytes that are neither a page record nor PJL where one is expected, a truncated record) stops the
// reading of the stream; a page that cannot be decoded is reported and the next page is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "nx/pagerecord-header.h"
#include "nx/prnt-encrypt.h"
#include "nx/prnt-pagedata.h"

namespace nx {

struct StreamReaderOptions {
  std::size_t max_pjl_line = 4096;             // bytes of one PJL line, CR LF included
  std::size_t max_pjl_lines_per_job = 2048;    // lines of one job's header or trailer
  std::uint32_t max_width = 65535;             // pixels of a page (before 2-bit expansion)
  std::uint32_t max_height = 65535;            // lines of a page
  std::uint64_t max_page_pixels = 1ull << 30;  // samples of a decoded page (2 per pixel in 2-bit mode)
  std::uint32_t max_record_data = 256u << 20;  // bytes of one page record's data
  std::size_t max_pages = 100000;              // page records in one stream
  std::size_t max_messages = 1000;             // errors and warnings kept (later ones are counted)
  std::optional<AesKeyMaterial> key;           // for encrypted page data
  bool decode_pages = true;                    // false: frame and check the records only
};

enum class Severity { Warning, Error };

struct StreamMessage {
  Severity severity = Severity::Error;
  std::uint64_t offset = 0;  // stream offset the message is about
  int page = 0;              // page number (from 1), 0 when about the stream
  std::string text;
};

// One PJL job of the stream: its header, its trailer, its pages.
struct PjlJobSummary {
  std::uint64_t offset = 0;  // first byte of the job's header
  bool fax = false;
  bool header_complete = false;   // "@PJL ENTER LANGUAGE=NXGDI" seen
  bool trailer_complete = false;  // the trailer's "@PJL EOJ" seen
  std::string job_name;           // NAME="..." of the job line
  std::string job_type;           // TYPE=... of the job line
  // Settings of the header in order of appearance (name as in the command table, value without
  // quotes). Passwords are replaced by a note of their length.
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<std::string> comments;  // header comments in order
  // From the header's JBIG comment; defaults when the comment is missing.
  int jbig_order = kJbigDefaultOrder;
  int jbig_options = kJbigDefaultOptions;
  bool jbig_comment = false;
  bool encrypted = false;             // "ENCRYPTION = SSL"
  std::optional<int> resolution;      // RESOLUTION
  std::optional<int> bits_per_pixel;  // BITSPERPIXEL
  std::vector<std::string> trailer_comments;
  std::optional<int> total_pages;  // the trailer's TOTAL comment
  int copies_comment = 0;          // the header's copies comment, 0 when missing
  // Pages the trailer counts that no record brought (numbers within the job, from 1; for the passes
  // of a job printed two-sided by hand, on the last pass, within the whole job); 0 when none.
  int missing_first = 0;
  int missing_last = 0;
  bool alignment_comment = false;  // the trailer's DATA ALIGNMENT comment
  std::string eoj;                 // the end-of-job line's value ("" for a bare EOJ)
  int first_page = 0;              // number of its first page record (from 1), 0 without pages
  int page_count = 0;
};

struct PageSummary {
  int number = 0;                  // from 1, across the stream
  int job = 0;                     // index into StreamSummary::jobs
  std::uint64_t offset = 0;        // stream offset of the record
  std::uint64_t record_bytes = 0;  // header + data as framed
  PageRecordHeader header;
  bool encrypted = false;
  std::uint32_t encrypted_length = 0;     // the ciphertext length in front of the data
  std::optional<int> resolution;          // from the job header
  std::optional<std::uint32_t> checksum;  // data-pattern checksum (modes 3 and 4)
  std::optional<std::uint32_t> counted_black_dots;
  bool decoded = false;  // the page image was recovered and handed to the page callback
  bool ok = true;        // no error was reported for this page
};

struct StreamSummary {
  std::uint64_t bytes = 0;
  bool finished = false;  // finish() was called
  bool complete = false;  // ended after a job's trailer, with no error
  std::vector<PjlJobSummary> jobs;
  std::vector<PageSummary> pages;
  std::vector<StreamMessage> messages;
  std::size_t errors = 0;  // all errors, also those beyond max_messages
  std::size_t warnings = 0;
};

// A decoded page: the 1-bit image (1 = black, rows of line_bytes_for_width(width) bytes), valid
// during the callback.
struct DecodedPage {
  const PageSummary& summary;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t line_bytes;
  std::span<const BYTE> bitmap;
};

using PageCallback = std::function<void(const DecodedPage&)>;

class StreamReader {
 public:
  explicit StreamReader(StreamReaderOptions options = {}, PageCallback on_page = {});
  ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // Takes the next bytes of the stream.
  void feed(std::span<const std::byte> data);
  void feed(std::string_view data) { feed(std::as_bytes(std::span(data.data(), data.size()))); }
  // The stream has ended: reports what was left incomplete and checks the job length rule.
  void finish();

  const StreamSummary& summary() const;
  // No error so far (warnings allowed).
  bool ok() const { return summary().errors == 0; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The summary as JSON (UTF-8; texts from the stream are escaped, bytes outside ASCII kept as they
// are when they form UTF-8 and shown as \u00XX otherwise).
std::string stream_summary_json(const StreamSummary& summary);

// Encodes a 1-bit image (1 = black) as an 8-bit grayscale PNG into `sink`. False when the encoder
// fails.
[[nodiscard]] bool encode_page_png(std::span<const BYTE> bitmap, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t line_bytes, const ByteSink& sink);

}  // namespace nx
