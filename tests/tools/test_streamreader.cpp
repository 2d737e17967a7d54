// The job stream reader: pages compressed by the driver's kernels come back bit-exact, whatever
// the chunking; damaged streams are reported with a message that says what is wrong.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "nx/pjl-keywords.h"
#include "nx/prnt-pagedata.h"
#include "nx/streamreader.h"
#include "stream_writer.h"

namespace {

using nxtest::TestJob;
using nxtest::TestPage;

// Everything one decode produced: the summary as JSON for whole-result comparison, the summary
// itself, and each page's bitmap in the order the callback received them.
struct Decoded {
  std::string json;
  nx::StreamSummary summary;
  std::vector<std::vector<BYTE>> pages;
};

// With chunk 0 the stream is fed in one call, otherwise in slices of `chunk` bytes, and finish is
// then called so a stream that stops mid-record is still judged. The JSON is built from the same
// summary, so two runs compare with a single string equality.
Decoded decode(const std::string& stream, std::size_t chunk = 0, nx::StreamReaderOptions options = {}) {
  Decoded d;
  // The callback copies each page's bitmap into d.pages as the reader hands it out, so the pages
  // are kept in decode order.
  nx::StreamReader reader(std::move(options), [&](const nx::DecodedPage& p) {
    d.pages.emplace_back(p.bitmap.begin(), p.bitmap.end());
  });
  if (chunk == 0) {
    reader.feed(stream);
  } else {
    // For a 10-byte stream in chunks of 3, the slices start at 0, 3, 6 and 9, and substr clamps
    // the last one to 1 byte.
    for (std::size_t at = 0; at < stream.size(); at += chunk)
      reader.feed(std::string_view(stream).substr(at, chunk));
  }
  // Called after the last feed; the truncation and missing-trailer cases depend on it to report
  // what never arrived.
  reader.finish();
  d.summary = reader.summary();
  d.json = nx::stream_summary_json(d.summary);
  return d;
}

// One line per message with its severity, used as assertion output so a failure shows everything
// the reader said.
std::string messages(const nx::StreamSummary& s) {
  std::string out;
  for (const auto& m : s.messages)
    out += (m.severity == nx::Severity::Error ? "error: " : "warning: ") + m.text + "\n";
  return out;
}

// Matches a fragment of the text rather than the whole message, so the wording around the fragment
// may change without breaking the tests.
bool has_message(const nx::StreamSummary& s, nx::Severity severity, const std::string& part) {
  for (const auto& m : s.messages) {
    if (m.severity == severity && m.text.find(part) != std::string::npos) return true;
  }
  return false;
}

// Reader options carrying the same test key the writer encrypts with; without it, encrypted pages
// are not decoded.
nx::StreamReaderOptions with_key() {
  nx::StreamReaderOptions o;
  o.key = nxtest::test_key();
  return o;
}

// Compares a decoded page with the original; the first differing byte is named.
::testing::AssertionResult same_page(const std::vector<BYTE>& decoded, const TestPage& original) {
  // The sizes are compared first so the byte loop never reads past the end of the shorter vector.
  if (decoded.size() != original.bitmap.size()) {
    return ::testing::AssertionFailure()
           << "size " << decoded.size() << ", expected " << original.bitmap.size();
  }
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (decoded[i] != original.bitmap[i]) {
      // The row is the byte index divided by bytes per row, with the width rounded up to whole
      // bytes: a 4963-pixel row takes 621 bytes, so byte 1300 lies in row 2.
      return ::testing::AssertionFailure()
             << "first difference at byte " << i << " (row " << i / ((original.width + 7) / 8) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// --- round trips ---------------------------------------------------------------------------------

struct FullPageCase {
  // Becomes the instance's test name through the naming lambda below.
  const char* name;
  // Chooses between a halftone page and a text page.
  bool halftone;
  // Only 600 and 1200 occur; any other value takes the 600 dimensions below.
  int resolution;
};

class FullPageRoundTrip : public ::testing::TestWithParam<FullPageCase> {};

TEST_P(FullPageRoundTrip, A4PageComesBackBitExact) {
  const FullPageCase c = GetParam();
  // A4 in device pixels at the resolution.
  const std::uint32_t w = c.resolution == 1200 ? 9920 : 4960, h = c.resolution == 1200 ? 14032 : 7016;
  const TestPage page = c.halftone ? nxtest::halftone_page(w, h) : nxtest::text_page(w, h);
  TestJob job;
  job.resolution = c.resolution;
  const Decoded d = decode(nxtest::job_stream(job, {page}));
  ASSERT_EQ(d.summary.errors, 0u) << messages(d.summary);
  EXPECT_EQ(d.summary.warnings, 0u) << messages(d.summary);
  EXPECT_TRUE(d.summary.complete);
  ASSERT_EQ(d.pages.size(), 1u);
  EXPECT_TRUE(same_page(d.pages[0], page));
  const nx::PageSummary& p = d.summary.pages[0];
  // Bytes per row times rows: at 600 that is 620 * 7016 = 4349920.
  EXPECT_EQ(p.header.rawSize, ((w + 7) / 8) * h);
  EXPECT_EQ(p.resolution, c.resolution);
  // The reader counts the black dots in the decoded bitmap itself, and the count must agree with
  // the header's.
  EXPECT_EQ(p.counted_black_dots, p.header.blackDots);
}

// Each instance is named after its case, e.g.
// Pages/FullPageRoundTrip.A4PageComesBackBitExact/Text600.
INSTANTIATE_TEST_SUITE_P(Pages, FullPageRoundTrip,
                         ::testing::Values(FullPageCase{"Text600", false, 600},
                                           FullPageCase{"Halftone600", true, 600},
                                           FullPageCase{"Text1200", false, 1200},
                                           FullPageCase{"Halftone1200", true, 1200}),
                         [](const auto& info) { return std::string(info.param.name); });

// One combination of compression mode, encryption and 2-bit samples; all_modes builds every
// combination.
struct ModeCase {
  BYTE mode;
  bool encrypt;
  bool two_bit;
};

class ModeRoundTrip : public ::testing::TestWithParam<ModeCase> {};

// A band of both page kinds at both resolutions, with widths that are not a multiple of 8 (the
// 2-bit rows then differ from doubled 1-bit rows), in every compression mode.
TEST_P(ModeRoundTrip, PagesComeBackBitExact) {
  const ModeCase c = GetParam();
  // 4963 is 620 * 8 + 3, so every row ends in a partial byte; the 1200-wide pages are also odd.
  const std::vector<TestPage> pages = {nxtest::text_page(4963, 160), nxtest::halftone_page(4963, 97),
                                       nxtest::text_page(9923, 64), nxtest::halftone_page(9925, 50)};
  TestJob job;
  job.compress_mode = c.mode;
  job.encrypt = c.encrypt;
  job.key = nxtest::test_key();
  job.two_bit = c.two_bit;
  // The key is given to both writer and reader even when encrypt is false, so an unencrypted job
  // must also decode without warnings when a key is present.
  const Decoded d = decode(nxtest::job_stream(job, pages), 0, with_key());
  ASSERT_EQ(d.summary.errors, 0u) << messages(d.summary);
  EXPECT_EQ(d.summary.warnings, 0u) << messages(d.summary);
  ASSERT_EQ(d.pages.size(), pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_TRUE(same_page(d.pages[i], pages[i])) << "page " << i + 1;
    const nx::PageSummary& p = d.summary.pages[i];
    EXPECT_EQ(p.header.compressMode, c.mode);
    EXPECT_EQ(p.header.bitsPerSample, c.two_bit ? 2 : 1);
    EXPECT_EQ(p.encrypted, c.encrypt);
    if (c.encrypt) {
      // The ciphertext is whole 16-byte blocks and strictly longer than the data size it carries.
      EXPECT_EQ(p.encrypted_length % 16, 0u);
      EXPECT_GT(p.encrypted_length, p.header.dataSize);
    }
    // Only modes 3 and 4 carry a checksum.
    EXPECT_EQ(p.checksum.has_value(), c.mode >= 3);
  }
}

// 5 modes times 2 encryption settings times 2 sample depths give 20 cases.
std::vector<ModeCase> all_modes() {
  std::vector<ModeCase> cases;
  for (BYTE mode = 0; mode <= 4; ++mode) {
    for (bool encrypt : {false, true}) {
      for (bool two_bit : {false, true}) cases.push_back({mode, encrypt, two_bit});
    }
  }
  return cases;
}

// Names read like Mode3EncryptedTwoBit, while Mode0 stands for the plain case.
INSTANTIATE_TEST_SUITE_P(Modes, ModeRoundTrip, ::testing::ValuesIn(all_modes()), [](const auto& info) {
  return "Mode" + std::to_string(info.param.mode) + (info.param.encrypt ? "Encrypted" : "") +
         (info.param.two_bit ? "TwoBit" : "");
});

TEST(StreamReader, TwoLineTemplateJobDecodes) {
  TestJob job;
  job.compress_mode = 1;
  job.jbig_options = nx::kJbigTwoLineTemplateOptions;
  const TestPage page = nxtest::text_page(800, 300);
  const Decoded d = decode(nxtest::job_stream(job, {page}));
  ASSERT_EQ(d.summary.errors, 0u) << messages(d.summary);
  ASSERT_EQ(d.pages.size(), 1u);
  EXPECT_TRUE(same_page(d.pages[0], page));
  // The job summary reports the JBIG options value that the job carried, here 64.
  EXPECT_EQ(d.summary.jobs[0].jbig_options, 64);
}

TEST(StreamReader, AllWhitePageHasNoBlackDotsAndStillARecord) {
  // An 800-pixel row is 100 bytes, so 5000 zero bytes form an 800 x 50 page with no black at all.
  const TestPage white{std::vector<BYTE>(100 * 50, 0), 800, 50};
  const Decoded d = decode(nxtest::job_stream(TestJob{}, {white}));
  ASSERT_EQ(d.summary.errors, 0u) << messages(d.summary);
  ASSERT_EQ(d.summary.pages.size(), 1u);
  EXPECT_EQ(d.summary.pages[0].header.blackDots, 0u);
  // An empty page is still delivered to the callback, not dropped.
  EXPECT_EQ(d.pages.size(), 1u);
}

// --- chunking ------------------------------------------------------------------------------------

TEST(StreamReader, AnyChunkingGivesTheSameResult) {
  // Two jobs are concatenated: the first uses mode 3 with encryption over two pages, the second
  // mode 4 with 2-bit samples. Together they cover both checksum modes and a switch of job
  // settings within one stream.
  std::string stream;
  {
    TestJob job;
    job.compress_mode = 3;
    job.encrypt = true;
    job.key = nxtest::test_key();
    stream = nxtest::job_stream(job, {nxtest::text_page(203, 61), nxtest::halftone_page(64, 40)});
  }
  {
    TestJob job;
    job.compress_mode = 4;
    job.two_bit = true;
    stream += nxtest::job_stream(job, {nxtest::text_page(99, 33)});
  }
  // The unchunked decode is the reference that every chunking must reproduce.
  const Decoded whole = decode(stream, 0, with_key());
  ASSERT_EQ(whole.summary.errors, 0u) << messages(whole.summary);
  ASSERT_EQ(whole.pages.size(), 3u);
  ASSERT_EQ(whole.summary.jobs.size(), 2u);
  // Chunks of 1, 2, 3 and 7 bytes split PJL lines, record headers and page data at many different
  // offsets.
  for (std::size_t chunk : {1, 2, 3, 7}) {
    const Decoded d = decode(stream, chunk, with_key());
    // JSON equality covers messages, counts and per-page fields, not only the bitmaps.
    EXPECT_EQ(d.json, whole.json) << "chunks of " << chunk;
    EXPECT_EQ(d.pages, whole.pages) << "chunks of " << chunk;
  }
}

TEST(StreamReader, SummaryNamesSettingsAndPages) {
  TestJob job;
  job.encrypt = true;
  job.key = nxtest::test_key();
  const Decoded d = decode(nxtest::job_stream(job, {nxtest::text_page(64, 16)}), 0, with_key());
  ASSERT_EQ(d.summary.errors, 0u) << messages(d.summary);
  const nx::PjlJobSummary& j = d.summary.jobs[0];
  // The job_name field and the JOBNAME value shown in the JSON are checked as separate values.
  EXPECT_EQ(j.job_name, "1700000000");
  EXPECT_TRUE(j.encrypted);
  EXPECT_EQ(j.resolution, 600);
  EXPECT_EQ(j.total_pages, 1);
  EXPECT_EQ(j.eoj, "");
  for (const char* part :
       {"\"ENCRYPTION\": \"SSL\"", "\"RESOLUTION\": \"600\"", "\"JOBNAME\": \"user:Report.docx\"",
        "\"width\": 64", "\"black_dots\": ", "\"compress_mode\": 1", "\"complete\": true"}) {
    EXPECT_NE(d.json.find(part), std::string::npos) << part << "\n" << d.json;
  }
}

TEST(StreamReader, PasswordsStayOutOfTheSummary) {
  std::string stream = nxtest::job_stream(TestJob{}, {nxtest::text_page(64, 16)});
  // Inserted just before the ECONOMODE line, so it sits inside the job's PJL header and is parsed
  // as a job setting.
  const std::string secret = nx::pjl_line(nx::PjlCommand::HoldKey, "4711");
  stream.insert(stream.find("@PJL SET ECONOMODE"), secret);
  const Decoded d = decode(stream);
  EXPECT_EQ(d.json.find("4711"), std::string::npos);
  // Only the setting's name and the length of its value reach the summary.
  EXPECT_NE(d.json.find("\"HOLDKEY\": \"(hidden, 4 characters)\""), std::string::npos) << d.json;
}

TEST(StreamReader, QueuedJobsNoteAfterTheJobIsOnlyAWarning) {
  // The language monitor adds this block after a job; a capture of the port then ends with it.
  const std::string note = std::string(nx::kUel) + "@PJL SET SPOOLERJOB = 002\r\n" + std::string(nx::kUel);
  const Decoded d = decode(nxtest::job_stream(TestJob{}, {nxtest::text_page(64, 16)}) + note);
  EXPECT_EQ(d.summary.errors, 0u) << messages(d.summary);
  // The trailing block is read as a PJL line outside any job, which gives a warning only and does
  // not start a second job.
  EXPECT_TRUE(has_message(d.summary, nx::Severity::Warning, "PJL line outside a job")) << messages(d.summary);
  EXPECT_EQ(d.summary.jobs.size(), 1u);
}

// --- the 512-byte rule ---------------------------------------------------------------------------

TEST(StreamReader, JobLengthNeverAMultipleOf512) {
  const TestPage page = nxtest::text_page(64, 16);
  // Set by the first name length for which the writer needed the alignment comment; the loop stops
  // there.
  bool aligned_case = false;
  for (int n = 1; n < 600 && !aligned_case; ++n) {
    TestJob job;
    // Each pass makes the name, and with it the job, one byte longer, walking the stream length
    // past 512-byte boundaries.
    job.job_name = std::string(static_cast<std::size_t>(n), 'x');
    const std::string stream = nxtest::job_stream(job, {page});
    const Decoded d = decode(stream);
    ASSERT_EQ(d.summary.errors, 0u) << messages(d.summary);
    // Holds for every name length while the rule is kept.
    ASSERT_NE(stream.size() % 512, 0u);
    // Lengths that needed no comment are only checked for the rule above.
    if (!d.summary.jobs[0].alignment_comment) continue;
    aligned_case = true;
    // The same job without the rule: its length is a multiple of 512, which the reader reports.
    job.keep_alignment_rule = false;
    const Decoded bad = decode(nxtest::job_stream(job, {page}));
    EXPECT_TRUE(has_message(bad.summary, nx::Severity::Error, "a multiple of 512")) << messages(bad.summary);
  }
  EXPECT_TRUE(aligned_case) << "no job name length needed the alignment comment";
}

// --- damaged streams -----------------------------------------------------------------------------

std::string two_page_stream(BYTE mode = 1) {
  // Two pages of odd widths; the mode is a parameter so the checksum and JBIG cases can pick
  // theirs.
  TestJob job;
  job.compress_mode = mode;
  return nxtest::job_stream(job, {nxtest::text_page(203, 61), nxtest::halftone_page(150, 40)});
}

// Offset of the n-th page record (from 0) of a stream.
std::size_t record_offset(const std::string& stream, int n) {
  // Each search starts one byte past the previous hit, so n = 1 returns the second record marker.
  std::size_t at = 0;
  for (int i = 0; i <= n; ++i)
    at = stream.find(std::string("\x1b"
                                 "EGDI\0",
                                 6),
                     i ? at + 1 : 0);
  return at;
}

// Writes v little-endian: 0x01020304 is stored as the bytes 04 03 02 01.
void set_le32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
// The reverse of set_le32; casting to unsigned char keeps bytes of 0x80 and above from
// sign-extending into the higher bits.
std::uint32_t get_le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= std::uint32_t(static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)])) << (8 * i);
  return v;
}

// A named way to damage a stream, plus a fragment that must appear in one of the errors.
struct DamageCase {
  const char* name;
  std::string (*damage)();
  const char* message;  // part of the expected error
};

const DamageCase kDamage[] = {
    {"TruncatedRecord",
     [] {
       const std::string s = two_page_stream();
       // Ends 50 bytes into the second page record.
       return s.substr(0, record_offset(s, 1) + 50);
     },
     "page 2 is truncated"},
    {"TruncatedRecordHeader",
     [] {
       const std::string s = two_page_stream();
       // Only 10 bytes of the second record's header remain.
       return s.substr(0, record_offset(s, 1) + 10);
     },
     "record header at offset"},
    {"TruncatedJobHeader", [] { return two_page_stream().substr(0, 200); },
     "ends inside the header of job 1"},
    {"MissingTrailer",
     [] {
       const std::string s = two_page_stream();
       // Cuts at the last start of the trailer, so the pages are whole but nothing follows them.
       return s.substr(0, s.rfind("\x1b"
                                  "E"
                                  "\x1b%-12345X"));
     },
     "the job trailer is missing"},
    {"LengthFieldTooLarge",
     [] {
       std::string s = two_page_stream();
       // These cases treat offset 18 of a record as its data-size field, as their names and
       // messages say.
       const std::size_t at = record_offset(s, 0) + 18;
       set_le32(s, at, get_le32(s, at) + 5);
       return s;
     },
     "the data size in its header may be wrong"},
    {"LengthFieldTooSmall",
     [] {
       std::string s = two_page_stream();
       const std::size_t at = record_offset(s, 0) + 18;
       // Only the page prefix of the message is required here.
       set_le32(s, at, get_le32(s, at) - 5);
       return s;
     },
     "page 1: "},
    {"HugeLengthField",
     [] {
       std::string s = two_page_stream();
       // A value near the 32-bit maximum, which must fall to the size limit.
       set_le32(s, record_offset(s, 0) + 18, 0xFFFFFFF0u);
       return s;
     },
     "more than the limit"},
    {"WrongRawSize",
     [] {
       std::string s = two_page_stream();
       // Offset 14 is treated as the uncompressed-size field, and the 12345 written here reappears
       // in the expected message.
       set_le32(s, record_offset(s, 1) + 14, 12345);
       return s;
     },
     "the uncompressed size field says 12345"},
    {"WrongBlackDots",
     [] {
       std::string s = two_page_stream();
       // Offset 22 is treated as the black-dot count; one more dot than the page really has.
       const std::size_t at = record_offset(s, 0) + 22;
       set_le32(s, at, get_le32(s, at) + 1);
       return s;
     },
     "black dots, the decoded page has"},
    {"WrongSamplingChecksum",
     [] {
       std::string s = two_page_stream(3);
       // The second record begins right after the first record's last byte.
       const std::size_t at = record_offset(s, 1) - 1;  // last checksum byte of page 1
       // Flips one bit, so the checksum no longer matches the data.
       s[at] = static_cast<char>(s[at] ^ 0x40);
       return s;
     },
     "data-pattern checksum"},
    {"WrongCornerChecksum",
     [] {
       std::string s = two_page_stream(4);
       // Four bytes back from the end of page 1's record.
       const std::size_t at = record_offset(s, 1) - 4;  // lowest byte: the bottom-right corner
       s[at] = static_cast<char>(s[at] ^ 0x01);
       return s;
     },
     "black dots"},
    {"BadJbigData",
     [] {
       std::string s = two_page_stream(2);
       // Offset 34 is where these cases take the JBIG data of the first record to begin.
       const std::size_t at = record_offset(s, 0) + 34;
       s[at + 2] = 5;  // three planes in the image header
       return s;
     },
     "planes"},
    {"GarbledJbigData",
     [] {
       std::string s = two_page_stream(1);
       const std::size_t at = record_offset(s, 0) + 34;
       const std::size_t end = record_offset(s, 1);
       // Overwrites page 1's JBIG data with 0xFF from 10 bytes in to 2 bytes before the next
       // record, leaving the framing intact.
       for (std::size_t i = at + 10; i < end - 2; ++i) s[i] = static_cast<char>(0xFF);
       return s;
     },
     "page 1: "},
    {"BadTag",
     [] {
       std::string s = two_page_stream();
       // Changes a byte inside the record's tag bytes.
       s[record_offset(s, 1) + 5] = 'X';
       return s;
     },
     "tag bytes"},
    {"NotAJobStream", [] { return std::string("%PDF-1.4\n1 0 obj\n"); }, "expected a PJL line"},
    {"Empty", [] { return std::string(); }, "holds no PJL job"},
    // A record dropped between the header and the trailer leaves a stream that frames well.
    {"LastPageMissing",
     [] {
       const std::string s = two_page_stream();
       // Keeps the header and page 1, then appends the original trailer, which still counts 2
       // pages.
       return s.substr(0, record_offset(s, 1)) + s.substr(s.rfind("\x1b"
                                                                  "E"
                                                                  "\x1b%-12345X"));
     },
     "the trailer counts 2 pages but only 1 page record came: page 2 is missing"},
    {"NoPageRecordsUnderATotal",
     [] {
       // A header followed directly by a trailer that counts 3 pages, with no record between them.
       const TestJob job;
       const std::string head = nxtest::job_header(job);
       return head + nxtest::job_trailer(job, head.size(), 3);
     },
     "the trailer counts 3 pages but no page record came: pages 1 to 3 are missing"},
    {"EndOfJobMissing",
     [] {
       std::string s = two_page_stream();
       // Cuts at the last "@PJL EOJ", so everything before that line remains.
       return s.substr(0, s.rfind("@PJL EOJ"));
     },
     "no \"@PJL EOJ\""},
};

// A job printed two-sided by hand goes out as two PJL jobs of one name, each with the total of the
// whole document: together they are complete.
// More records than the trailer counts loses no page: a warning.
TEST(StreamReader, MoreRecordsThanTheTotalIsAWarning) {
  // Two records under a trailer that counts 1 page.
  const TestJob job;
  std::string s = nxtest::job_header(job) + nxtest::page_record(nxtest::text_page(64, 8), job);
  s += nxtest::page_record(nxtest::text_page(64, 8), job);
  s += nxtest::job_trailer(job, s.size(), 1);
  const Decoded d = decode(s);
  EXPECT_EQ(d.summary.errors, 0u) << messages(d.summary);
  EXPECT_TRUE(
      has_message(d.summary, nx::Severity::Warning, "the trailer counts 1 page but 2 page records came"))
      << messages(d.summary);
}

TEST(StreamReader, PassesOfOneJobCountTheirPagesTogether) {
  const TestJob job;
  std::string stream;
  // Each pass is a full job with one record and a trailer that counts 2 pages, so the two passes
  // together supply both pages and the result is complete without errors.
  for (int pass = 0; pass < 2; ++pass) {
    const std::string part = nxtest::job_header(job) + nxtest::page_record(nxtest::text_page(64, 8), job);
    stream += part + nxtest::job_trailer(job, part.size(), 2);
  }
  const Decoded d = decode(stream);
  EXPECT_EQ(d.summary.errors, 0u) << messages(d.summary);
  EXPECT_TRUE(d.summary.complete);
}

class DamagedStream : public ::testing::TestWithParam<DamageCase> {};

// Each damaged stream must give at least one error, must not count as complete, and must carry its
// case's fragment in an error.
TEST_P(DamagedStream, IsReportedClearly) {
  const DamageCase& c = GetParam();
  const std::string stream = c.damage();
  const Decoded whole = decode(stream);
  EXPECT_GT(whole.summary.errors, 0u);
  EXPECT_FALSE(whole.summary.complete);
  EXPECT_TRUE(has_message(whole.summary, nx::Severity::Error, c.message)) << messages(whole.summary);
  // Damaged streams too are read the same in any chunking.
  EXPECT_EQ(decode(stream, 3).json, whole.json);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedStream, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// Two encrypted pages, decoded first without a key and then with a wrong key.
TEST(StreamReader, EncryptedPagesNeedTheRightKey) {
  TestJob job;
  job.encrypt = true;
  job.key = nxtest::test_key();
  const std::string stream = nxtest::job_stream(job, {nxtest::text_page(64, 16), nxtest::text_page(64, 16)});

  const Decoded no_key = decode(stream);
  EXPECT_TRUE(has_message(no_key.summary, nx::Severity::Error, "2 encrypted pages were not decoded"))
      << messages(no_key.summary);
  // The records are still framed, so both pages are summarised, but no bitmap reaches the
  // callback.
  EXPECT_EQ(no_key.summary.pages.size(), 2u);  // still framed
  EXPECT_TRUE(no_key.pages.empty());

  nx::StreamReaderOptions wrong;
  wrong.key = nxtest::test_key();
  // One flipped bit in the key is enough to fail decryption.
  wrong.key->key[0] ^= 1;
  const Decoded bad = decode(stream, 0, wrong);
  EXPECT_TRUE(has_message(bad.summary, nx::Severity::Error, "is the key and IV the one the printer uses"))
      << messages(bad.summary);
}

TEST(StreamReader, EncryptedLengthMustFitTheDataSize) {
  TestJob job;
  job.encrypt = true;
  job.key = nxtest::test_key();
  std::string stream = nxtest::job_stream(job, {nxtest::text_page(64, 16)});
  const std::size_t at = record_offset(stream, 0) + 18;
  // The comment's 16 is one cipher block.
  set_le32(stream, at, get_le32(stream, at) + 16);  // data size one block larger than the ciphertext allows
  const Decoded d = decode(stream, 0, with_key());
  EXPECT_TRUE(has_message(d.summary, nx::Severity::Error, "does not fit the data size"))
      << messages(d.summary);
}

// Each block lowers a single limit on the same otherwise valid stream and expects that limit's own
// message.
TEST(StreamReader, LimitsHaveTheirOwnMessages) {
  const std::string stream = two_page_stream();
  {
    nx::StreamReaderOptions o;
    o.max_pjl_line = 20;
    EXPECT_TRUE(has_message(decode(stream, 0, o).summary, nx::Severity::Error, "longer than 20 bytes"));
  }
  {
    nx::StreamReaderOptions o;
    o.max_pjl_lines_per_job = 5;
    EXPECT_TRUE(has_message(decode(stream, 0, o).summary, nx::Severity::Error, "more than 5 PJL lines"));
  }
  {
    nx::StreamReaderOptions o;
    o.max_width = 100;
    EXPECT_TRUE(
        has_message(decode(stream, 0, o).summary, nx::Severity::Error, "more than the limit of 100 x"));
  }
  {
    nx::StreamReaderOptions o;
    o.max_page_pixels = 1000;
    EXPECT_TRUE(
        has_message(decode(stream, 0, o).summary, nx::Severity::Error, "samples, more than the limit"));
  }
  {
    nx::StreamReaderOptions o;
    o.max_pages = 1;
    EXPECT_TRUE(has_message(decode(stream, 0, o).summary, nx::Severity::Error, "more than 1 page records"));
  }
  {
    nx::StreamReaderOptions o;
    o.max_record_data = 10;
    EXPECT_TRUE(has_message(decode(stream, 0, o).summary, nx::Severity::Error, "more than the limit of 10"));
  }
  {
    nx::StreamReaderOptions o;
    o.max_messages = 1;
    // 100 empty lines and then junk give plenty of occasions for messages; the test allows a
    // second message beyond the limit of 1.
    const Decoded d = decode(std::string(100, '\n') + "junk\n", 0, o);
    EXPECT_LE(d.summary.messages.size(), 2u);
  }
}

}  // namespace
