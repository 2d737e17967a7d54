// The job stream parser and the write path: what reaches the port, in which packets, for any
// chunking of the stream.
#include <algorithm>
#include <random>

#include "lm_test_util.h"
#include "nx/lasterror.h"
#include "nx/pjl-keywords.h"
#include "nx/strings.h"

namespace {

using lmtest::fake;
using lmtest::Kind;
using lmtest::LmTest;
using lmtest::Received;
using lmtest::Stream;
using lmtest::StreamSpec;

// Builds the label used in failure messages, for example "print encrypted, 2 job(s) (copies), 3
// page(s)"; "(copies)" is added only when there are several jobs and `later_cancel_seq` is false.
std::string describe(const StreamSpec& s) {
  return std::string(s.kind == Kind::Fax ? "fax" : "print") + (s.encrypt ? " encrypted" : "") + ", " +
         std::to_string(s.jobs) + " job(s)" + (s.jobs > 1 && !s.later_cancel_seq ? " (copies)" : "") + ", " +
         std::to_string(s.pages) + " page(s)";
}

// Enumerates the streams every delivery test runs over: 2 kinds × 2 encryption settings × 3
// job/flag combinations gives 12 three-page specs, plus one pageless spec, 13 in all.
std::vector<StreamSpec> stream_table() {
  std::vector<StreamSpec> specs;
  for (Kind kind : {Kind::Print, Kind::Fax}) {
    for (bool encrypt : {false, true}) {
      for (int jobs : {1, 2}) {
        for (bool cancel_seq : {true, false}) {
          // A single job is kept only with `later_cancel_seq` true, so each kind and encryption
          // setting has three combinations, not four.
          if (jobs == 1 && !cancel_seq) continue;
          StreamSpec s;
          s.kind = kind;
          s.encrypt = encrypt;
          s.jobs = jobs;
          s.later_cancel_seq = cancel_seq;
          s.pages = 3;
          specs.push_back(s);
        }
      }
    }
  }
  // Every other field keeps its StreamSpec default; this spec is the last entry, index 12.
  StreamSpec none;  // a job without pages
  none.pages = 0;
  specs.push_back(none);
  return specs;
}

// What every valid stream must give: its bytes in order, packets that respect the pages, and one
// queued-jobs block right after an end of job.
void expect_delivered(const Stream& stream, const Received& r, const std::string& what) {
  // Compared with `==` so that a failure prints the two sizes instead of both byte strings.
  EXPECT_TRUE(r.data == stream.bytes)
      << what << ": " << r.data.size() << " of " << stream.bytes.size() << " bytes arrived (or other bytes)";
  // Block ends every chunking gives: the first job header's, every page record's and the last.
  std::vector<std::size_t> block_ends = stream.record_ends;
  // 7 is the length of "NXGDI\r\n", so this is the offset just past the first job header line.
  block_ends.push_back(stream.bytes.find("NXGDI\r\n") + 7);
  block_ends.push_back(stream.bytes.size());
  EXPECT_TRUE(lmtest::packets_respect_pages(r, block_ends)) << what;
  // ASSERT, because the next check reads `spoolerjob_at[0]`; inside this helper it returns only
  // from the helper, and the calling test goes on.
  ASSERT_EQ(r.spoolerjob_lines.size(), 1u) << what;
  // The block's position must equal one of the stream's job ends exactly; being somewhere after
  // one is not enough.
  EXPECT_NE(std::find(stream.job_ends.begin(), stream.job_ends.end(), r.spoolerjob_at[0]),
            stream.job_ends.end())
      << what << ": the queued-jobs block came at " << r.spoolerjob_at[0] << ", not after an end of job";
}

// Each spec gets a fresh fake, port and document, so nothing one stream leaves behind can affect
// the next.
TEST_F(LmTest, EveryKindOfStreamReachesThePortWhole) {
  for (const StreamSpec& spec : stream_table()) {
    lmtest::reset_fake();
    const Stream stream = lmtest::make_stream(spec);
    HANDLE port = open_port();
    start_doc(port);
    lmtest::feed_whole(port, stream.bytes);
    // The job state is read before `end_doc`, which clears at least part of it (see the security
    // flag in the job header test).
    const auto& s = nx::langmon::job_state();
    EXPECT_EQ(s.g_PageCount, spec.pages * spec.jobs) << describe(spec);
    EXPECT_EQ(s.g_JobState, DONE_JOB_CMD) << describe(spec);
    EXPECT_EQ(s.g_cpbIndex, 0u) << describe(spec);
    // Only an encrypted print stream sets this; an encrypted fax stream must leave it false.
    EXPECT_EQ(s.encrypted_pages, spec.encrypt && spec.kind == Kind::Print) << describe(spec);
    EXPECT_EQ(s.fax_job, spec.kind == Kind::Fax) << describe(spec);
    end_doc(port);
    close_port(port);
    const Received r = lmtest::split(fake().writes);
    expect_delivered(stream, r, describe(spec));
    // Guards the index, since a failed ASSERT in `expect_delivered` does not stop this test.
    if (!r.spoolerjob_lines.empty()) {
      EXPECT_EQ(r.spoolerjob_lines[0], 0) << "this is the only job in the queue";
    }
  }
}

// The property: any valid stream, cut into any chunks, arrives byte for byte in order, in packets
// of at most 4096 bytes that never cross a page block, with exactly one queued-jobs block after the
// end of job. Half the runs use a buffer smaller than a page, so pages also go out in parts.
TEST_F(LmTest, AnyChunkingDeliversTheStreamByteForByte) {
  // The fixed seed makes every run's chunk sizes repeat exactly, so a failure can be reproduced.
  std::mt19937 rng(20240501);
  const std::vector<StreamSpec> specs = stream_table();
  std::vector<Stream> streams;
  for (const auto& spec : specs) streams.push_back(lmtest::make_stream(spec));
  // With 13 streams, `run % 13` gives the first 9 streams four runs and the rest three. Because 13
  // is odd, a stream's runs alternate in parity, so every stream meets both buffer sizes.
  for (int run = 0; run < 48; ++run) {
    const std::size_t which = run % streams.size();
    const Stream& stream = streams[which];
    const bool small_buffer = run % 2 == 1;
    // Odd runs get a 6000-byte buffer; even runs pass 0, the same value the large-page test pairs
    // with `kTempBufferSize`.
    nx::langmon::set_buffer_size(small_buffer ? 6000 : 0);
    // The chunk limit is drawn once per run, from 1 to 12288, and each chunk then from 1 to that
    // limit. Some runs therefore cut the stream into tiny pieces throughout and others into large
    // ones.
    const std::size_t max_chunk = std::uniform_int_distribution<std::size_t>(1, 3 * 4096)(rng);
    std::uniform_int_distribution<std::size_t> chunk(1, max_chunk);
    lmtest::reset_fake();
    HANDLE port = open_port();
    start_doc(port);
    lmtest::feed(port, stream.bytes, [&] { return chunk(rng); });
    end_doc(port);
    close_port(port);
    expect_delivered(stream, lmtest::split(fake().writes),
                     describe(specs[which]) + ", chunks up to " + std::to_string(max_chunk) +
                         (small_buffer ? ", 6000-byte buffer" : ""));
  }
}

// Size 0 must come first in the list: that run feeds the whole stream in one call and records the
// reference writes that every later size is compared against.
TEST_F(LmTest, TinyChunksGiveExactlyTheWritesOfTheWholeStream) {
  StreamSpec spec;
  spec.pages = 2;
  spec.width = 160;
  spec.height = 120;
  const Stream stream = lmtest::make_stream(spec);
  std::vector<std::string> reference;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}}) {
    lmtest::reset_fake();
    HANDLE port = open_port();
    start_doc(port);
    // Size 0 stands for the whole stream; the sizes 1, 2, 3 and 7 cut every header and page across
    // calls.
    lmtest::feed(port, stream.bytes, [&] { return size == 0 ? stream.bytes.size() : size; });
    end_doc(port);
    close_port(port);
    if (size == 0) {
      reference = fake().writes;
      EXPECT_EQ(lmtest::split(reference).data, stream.bytes);
    } else {
      // The whole list of port writes is compared, not just the joined data, so packet boundaries
      // must match too.
      EXPECT_TRUE(fake().writes == reference) << "chunks of " << size << " gave other port writes";
    }
  }
}

// The header is cut 10 bytes before its end, so the first call holds an incomplete header.
TEST_F(LmTest, ASplitHeaderIsTakenWholeButForwardedOnlyWhenComplete) {
  const Stream stream = lmtest::make_stream(StreamSpec{});
  const std::size_t header_end = stream.bytes.find("NXGDI\r\n") + 7;
  HANDLE port = open_port();
  start_doc(port);
  DWORD written = 0;
  std::string first = stream.bytes.substr(0, header_end - 10);
  ASSERT_TRUE(
      PL_WritePort(port, reinterpret_cast<LPBYTE>(first.data()), static_cast<DWORD>(first.size()), &written));
  EXPECT_EQ(written, first.size());
  // Although all bytes were accepted, an incomplete header must not reach the port.
  EXPECT_TRUE(fake().writes.empty());
  std::string rest = stream.bytes.substr(header_end - 10, 10);
  ASSERT_TRUE(
      PL_WritePort(port, reinterpret_cast<LPBYTE>(rest.data()), static_cast<DWORD>(rest.size()), &written));
  // Once the last 10 bytes arrive, exactly the header goes out, with nothing of what follows it.
  EXPECT_EQ(fake().all(), stream.bytes.substr(0, header_end));
  EXPECT_EQ(nx::langmon::job_state().g_JobState, START_JOB_CMD);
  end_doc(port);
}

TEST_F(LmTest, AnIncompletePageIsHeldUntilItsLastByteArrives) {
  const Stream stream = lmtest::make_stream(StreamSpec{});
  // `record_ends[0]` is the offset just past the first page record.
  const std::size_t first_end = stream.record_ends[0];
  HANDLE port = open_port();
  start_doc(port);
  // Everything up to, but not including, the first page's last byte.
  lmtest::feed_whole(port, stream.bytes.substr(0, first_end - 1));
  const std::size_t header_end = stream.bytes.find("NXGDI\r\n") + 7;
  // The header may go out, but the page must wait for its final byte.
  EXPECT_EQ(fake().all().size(), header_end) << "only the job header may have gone out";
  lmtest::feed_whole(port, stream.bytes.substr(first_end - 1, 1));
  EXPECT_EQ(fake().all(), stream.bytes.substr(0, first_end));
  EXPECT_EQ(nx::langmon::job_state().g_JobState, RASTER_IMAGE_DATA_CMD);
  end_doc(port);
}

// Holding back the stream's last 9 bytes leaves an end of job without its UEL: every page goes
// out, but the end flag stays clear until the rest arrives.
TEST_F(LmTest, AnEndOfJobWithoutItsUelIsNotRecognised) {
  const Stream stream = lmtest::make_stream(StreamSpec{});
  HANDLE port = open_port();
  start_doc(port);
  lmtest::feed_whole(port, stream.bytes.substr(0, stream.bytes.size() - 9));
  // Exactly the bytes up to the last page record have gone out; the partial trailer is held back.
  EXPECT_EQ(fake().all().size(), stream.record_ends.back());
  EXPECT_EQ(nx::langmon::job_state().g_StreamFlags & kStreamEndSeen, 0u);
  lmtest::feed_whole(port, stream.bytes.substr(stream.bytes.size() - 9));
  EXPECT_EQ(lmtest::split(fake().writes).data, stream.bytes);
  EXPECT_EQ(nx::langmon::job_state().g_JobState, DONE_JOB_CMD);
  end_doc(port);
}

// The cases cover a plain name, no JOBNAME line, a UTF-8 name, a non-UTF-8 name read through the
// ANSI code page, and a 300-character name cut to 254 characters after the "user:" prefix.
TEST_F(LmTest, TheJobHeaderGivesNameAndOptions) {
  const std::string longest(300, 'n');
  const struct {
    std::string name;  // "" : no JOBNAME line
    std::u16string expected;
    bool duplex, autoselect, store;
  } cases[] = {
      {"Report.docx", u"user:Report.docx", false, false, false},
      {"", u"", true, false, false},
      {"Relat\xc3\xb3rio \xe2\x9c\x93.pdf", u"user:Relat\u00f3rio \u2713.pdf", false, true, false},
      {"Caf\xe9.txt", u"user:Caf\u00e9.txt", false, false, true},  // not UTF-8: the ANSI code page
      {longest, u"user:" + std::u16string(254, u'n'), false, false, false},
  };
  for (const auto& c : cases) {
    lmtest::reset_fake();
    StreamSpec spec;
    spec.pages = 1;
    spec.job_name = c.name;
    spec.duplex = c.duplex;
    std::string bytes = lmtest::make_stream(spec).bytes;
    // Erases the JOBNAME line together with its CRLF: from the line's start to the first "\r\n"
    // after it, plus 2.
    if (c.name.empty())
      bytes.erase(bytes.find("@PJL SET JOBNAME="),
                  bytes.find("\r\n", bytes.find("@PJL SET JOBNAME=")) + 2 - bytes.find("@PJL SET JOBNAME="));
    // 14 is the length of "AUTOSELECT=OFF".
    if (c.autoselect) bytes.replace(bytes.find("AUTOSELECT=OFF"), 14, "AUTOSELECT=ON");
    if (c.store) bytes.insert(bytes.find("@PJL SET TIMEOUT"), "@PJL JOB TYPE=STOREPRN\r\n");
    HANDLE port = open_port();
    start_doc(port);
    lmtest::feed_whole(port, bytes);
    const auto& s = nx::langmon::job_state();
    EXPECT_EQ(std::u16string(s.g_JobName), c.expected) << c.name;
    EXPECT_EQ(s.g_IsDuplexJob, c.duplex ? TRUE : FALSE) << c.name;
    EXPECT_EQ(s.g_IsAutoSelect, c.autoselect ? TRUE : FALSE) << c.name;
    EXPECT_EQ(s.g_IsSecurityJob, c.store ? TRUE : FALSE) << c.name;
    // The edited header must still pass through unchanged.
    EXPECT_EQ(lmtest::split(fake().writes).data, bytes) << c.name;
    end_doc(port);
    close_port(port);
    // The flag read before `end_doc` must be clear once the document has ended.
    EXPECT_EQ(nx::langmon::job_state().g_IsSecurityJob, FALSE) << "cleared at the document end";
  }
}

// Paper is taken from the last page (15 replaces 9), while the tray stays the first page's 2; the
// second page's 250 is ignored.
TEST_F(LmTest, PaperOfEachPageAndTrayOfTheFirst) {
  std::string bytes = nxtest::job_header(nxtest::TestJob{});
  bytes += lmtest::synthetic_record(100, 1, /*paper*/ 9, /*tray*/ 2);
  bytes += lmtest::synthetic_record(100, 2, /*paper*/ 15, /*tray*/ 250);
  HANDLE port = open_port();
  start_doc(port);
  lmtest::feed_whole(port, bytes);
  const auto& s = nx::langmon::job_state();
  EXPECT_EQ(s.g_PageCount, 2);
  EXPECT_EQ(s.g_PaperId, 15);
  EXPECT_EQ(s.g_CurTray, 2);
  EXPECT_EQ(fake().all(), bytes);
  end_doc(port);
}

// For 0 and 2 other jobs, the queue is set to that count minus the size of `extra_printers`, so
// the block should report exactly `others`.
TEST_F(LmTest, TheQueuedJobsBlockCountsTheOtherJobs) {
  const Stream stream = lmtest::make_stream(StreamSpec{});
  for (int others : {0, 2}) {
    lmtest::reset_fake();
    set_queue_jobs(others - static_cast<int>(extra_printers.size()));
    HANDLE port = open_port();
    start_doc(port);
    lmtest::feed_whole(port, stream.bytes);
    end_doc(port);
    close_port(port);
    const Received r = lmtest::split(fake().writes);
    ASSERT_EQ(r.spoolerjob_lines.size(), 1u);
    EXPECT_EQ(r.spoolerjob_lines[0], others);
    // The count is zero-padded to three digits (2 gives "002") and must be sent as a port write of
    // its own.
    const std::string expected_line =
        others == 0 ? "@PJL SET SPOOLERJOB = 000\r\n" : "@PJL SET SPOOLERJOB = 002\r\n";
    EXPECT_NE(std::find(fake().writes.begin(), fake().writes.end(), expected_line), fake().writes.end());
  }
}

// Encrypted page records: the 4-byte ciphertext length frames them, so nothing of a record is left
// in front of the next element. Cut just before the trailer, every page has gone out whole.
TEST_F(LmTest, EncryptedPagesAreFramedByTheirCiphertextLength) {
  // Both kinds are checked, since each frames its encrypted pages by ciphertext length.
  for (Kind kind : {Kind::Print, Kind::Fax}) {
    lmtest::reset_fake();
    StreamSpec spec;
    spec.kind = kind;
    spec.encrypt = true;
    spec.pages = 3;
    const Stream stream = lmtest::make_stream(spec);
    HANDLE port = open_port();
    start_doc(port);
    // Fed up to the end of the last page record: every page must be out and the buffer empty
    // before the trailer arrives.
    lmtest::feed_whole(port, stream.bytes.substr(0, stream.record_ends.back()));
    EXPECT_EQ(fake().all(), stream.bytes.substr(0, stream.record_ends.back()))
        << (kind == Kind::Fax ? "fax" : "print");
    EXPECT_EQ(nx::langmon::job_state().g_cpbIndex, 0u);
    lmtest::feed_whole(port, stream.bytes.substr(stream.record_ends.back()));
    EXPECT_EQ(nx::langmon::job_state().g_JobState, DONE_JOB_CMD);
    end_doc(port);
    close_port(port);
    const Received r = lmtest::split(fake().writes);
    EXPECT_EQ(r.data, stream.bytes);
    EXPECT_TRUE(lmtest::packets_respect_pages(r, stream.record_ends));
    // A job that completes must not end with the cancel block.
    EXPECT_NE(fake().writes.back(), nx::pjl_cancel_sequence()) << "a completed job gets no cancel block";
  }
}

// A fax page that is not encrypted but whose JBIG data begins with its header (00 00 01 00, the same
// bytes as a ciphertext length of 65536) and whose size pads to 65536 is still framed by its size.
TEST_F(LmTest, APlainJbigHeaderIsNotTakenForACiphertextLength) {
  std::string record = lmtest::synthetic_record(65530, 7);
  const DWORD width = 4960;
  // The first four bytes match a ciphertext length of 65536, and the next four hold the width 4960
  // big-endian; these 8 bytes overwrite offset 34 of the record.
  const BYTE bih[8] = {0, 0, 1, 0, BYTE(width >> 24), BYTE(width >> 16), BYTE(width >> 8), BYTE(width)};
  record.replace(34, 8, reinterpret_cast<const char*>(bih), 8);
  const std::string bytes = lmtest::fax_header("doc") + record + lmtest::fax_trailer();
  HANDLE port = open_port();
  start_doc(port);
  lmtest::feed_whole(port, bytes);
  EXPECT_EQ(nx::langmon::job_state().g_JobState, DONE_JOB_CMD);
  end_doc(port);
  const Received r = lmtest::split(fake().writes);
  EXPECT_EQ(r.data, bytes);
  // The only block end is the end of the fax header plus the record.
  EXPECT_TRUE(lmtest::packets_respect_pages(r, {lmtest::fax_header("doc").size() + record.size()}));
}

// A page record larger than the free buffer still reaches the port: once its header shows that it
// can never be complete in the buffer, it goes out in parts as it arrives.
TEST_F(LmTest, APageLargerThanTheBufferStillReachesThePort) {
  const std::string header = nxtest::job_header(nxtest::TestJob{});
  // Each buffer size uses a page bigger than the free space. With 0, that is `kTempBufferSize` +
  // 12305 bytes; with 65536, it is 5 × 65536 + 5 = 327685 bytes.
  for (DWORD buffer : {DWORD{0}, DWORD{65536}}) {
    lmtest::reset_fake();
    nx::langmon::set_buffer_size(buffer);
    const DWORD page = buffer == 0 ? kTempBufferSize + 3 * 4096 + 17 : 5 * 65536 + 5;
    const std::string big = lmtest::synthetic_record(page, 11);
    const std::string small = lmtest::synthetic_record(1000, 12);
    const std::string trailer = nxtest::job_trailer(nxtest::TestJob{}, 0, 2);
    const std::string bytes = header + big + small + trailer;
    HANDLE port = open_port();
    start_doc(port);
    std::mt19937 rng(buffer);
    // Chunks of up to 3 << 20 = 3145728 bytes, so a single call can hold the big page and more;
    // the rng is seeded with the buffer size.
    lmtest::feed(port, bytes, [&] { return std::uniform_int_distribution<std::size_t>(1, 3 << 20)(rng); });
    EXPECT_EQ(nx::langmon::job_state().g_PageCount, 2);
    end_doc(port);
    close_port(port);
    const Received r = lmtest::split(fake().writes);
    EXPECT_TRUE(r.data == bytes) << "buffer " << buffer << ": " << r.data.size() << " of " << bytes.size()
                                 << " bytes";
    // No packet may cross the end of the big page or of the small one.
    EXPECT_TRUE(lmtest::packets_respect_pages(
        r, {header.size() + big.size(), header.size() + big.size() + small.size()}));
    EXPECT_EQ(r.spoolerjob_lines.size(), 1u);
  }
}

// "GDI" also occurs in the job header line of later PJL jobs ("...=NXGDI") and may occur in a document
// name; only the page header's own signature starts a page.
TEST_F(LmTest, GdiInTextIsNotAPageHeader) {
  // The document name itself contains "GDI", on top of the "NXGDI" in each later job's header
  // line.
  StreamSpec spec;
  spec.job_name = "GDI notes.docx";
  spec.jobs = 3;
  spec.later_cancel_seq = false;
  const Stream stream = lmtest::make_stream(spec);
  HANDLE port = open_port();
  start_doc(port);
  std::mt19937 rng(5);
  // Chunks of 1 to 300 bytes, so a signature can be split across two calls.
  lmtest::feed(port, stream.bytes, [&] { return std::uniform_int_distribution<std::size_t>(1, 300)(rng); });
  // 6 pages over 3 jobs: by the pages × jobs count in the first test, 2 pages a job, with no false
  // page starts.
  EXPECT_EQ(nx::langmon::job_state().g_PageCount, 6);
  end_doc(port);
  expect_delivered(stream, lmtest::split(fake().writes), "GDI in the names");
}

// A raw job (the preheat request: two PJL blocks around 512 zero bytes) has no job header; its bytes
// go to the printer at the document end instead of being dropped, and no cancel block follows.
TEST_F(LmTest, ARawJobPassesAtTheDocumentEnd) {
  const std::string block = std::string(nx::kEscE) + std::string(nx::kUel) +
                            "@PJL WAKEUP\r\n@PJL PREHEAT\r\n@PJL SET TIMEOUT=5\r\n@PJL EOJ\r\n" +
                            std::string(nx::kUel);
  // Checks the constants' combined length, so the raw job below is 77 + 512 + 77 = 666 bytes.
  ASSERT_EQ(block.size(), 77u);
  const std::string bytes = block + std::string(512, '\0') + block;
  HANDLE port = open_port();
  start_doc(port);
  lmtest::feed_whole(port, bytes);
  // A raw job has no job header, so nothing goes out until the document ends.
  EXPECT_TRUE(fake().writes.empty()) << "nothing is recognisable before the document ends";
  end_doc(port);
  EXPECT_EQ(fake().all(), bytes);
}

TEST_F(LmTest, ARawJobLargerThanTheBufferIsNotHeldForever) {
  nx::langmon::set_buffer_size(8192);
  std::string bytes;
  std::mt19937 rng(3);
  // 50000 random lowercase letters, so no header or signature can be recognised anywhere in the
  // stream.
  for (int i = 0; i < 50000; ++i) bytes.push_back(static_cast<char>('a' + rng() % 26));
  HANDLE port = open_port();
  start_doc(port);
  // Chunks of 3000 bytes overflow the 8192-byte buffer after a few calls, yet every byte must
  // still reach the port.
  lmtest::feed(port, bytes, [] { return 3000; });
  end_doc(port);
  const Received r = lmtest::split(fake().writes);
  EXPECT_EQ(r.data, bytes);
  EXPECT_TRUE(lmtest::packets_respect_pages(r, {}));
}

TEST_F(LmTest, TheCapabilityCommandIsAnsweredNotForwarded) {
  const std::string command = std::string(nx::kUel) + "@PJL\r\n@PJL INFO CONFIG\r\n" + std::string(nx::kUel);
  // Checks the command's byte length, so the stream fed below is exactly this command.
  ASSERT_EQ(command.size(), 42u);
  HANDLE port = open_port();
  start_doc(port);
  lmtest::feed_whole(port, command);
  EXPECT_EQ(nx::langmon::job_state().g_JobState, Capability_CMD);
  end_doc(port);
  const Received r = lmtest::split(fake().writes);
  // The queued-jobs block is still sent, but no CANCEL text appears.
  EXPECT_TRUE(r.data.empty()) << "the command itself never goes out";
  EXPECT_EQ(r.spoolerjob_lines.size(), 1u);
  EXPECT_EQ(fake().all().find("CANCEL"), std::string::npos) << "a capability job counts as done";
}

TEST_F(LmTest, AFailedPortWriteKeepsTheBytesForTheNextCall) {
  StreamSpec spec;
  spec.width = 1200;
  spec.height = 900;
  const Stream stream = lmtest::make_stream(spec);
  // The first page spans more than three packets, so a failure can fall in the middle of a page.
  ASSERT_GT(stream.record_ends[0] - stream.bytes.find("NXGDI\r\n"), 3 * kMaxPacket)
      << "pages of several packets";
  HANDLE port = open_port();
  start_doc(port);
  auto* entry = static_cast<PortEntry*>(port);
  // The printer takes nothing: the bytes are taken into the buffer, none goes out, the port error is set.
  fake().fail_write_at = 0;
  fake().failing_writes = 1 << 30;
  DWORD written = 0;
  // The call still succeeds and reports all 3000 bytes as taken, because they went into the
  // buffer.
  ASSERT_TRUE(
      PL_WritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(stream.bytes.data())), 3000, &written));
  EXPECT_EQ(written, 3000u);
  EXPECT_TRUE(fake().writes.empty());
  EXPECT_NE(entry->flags.load() & kPortError, 0u);
  // Then a failure in the middle of a page: the unsent rest stays and goes out with the next call.
  fake().fail_write_at = fake().write_calls + 3;
  fake().failing_writes = 1;
  lmtest::feed(port, stream.bytes.substr(3000), [] { return 2000; });
  // Empty writes flush what the failure left, up to 5 times, and stop as soon as the buffer is
  // empty.
  for (int i = 0; i < 5 && nx::langmon::job_state().g_cpbIndex > 0; ++i) {
    BYTE none = 0;
    ASSERT_TRUE(PL_WritePort(port, &none, 0, &written));
  }
  EXPECT_EQ(entry->flags.load() & kPortError, 0u) << "a later success clears the error";
  end_doc(port);
  const Received r = lmtest::split(fake().writes);
  EXPECT_EQ(r.data, stream.bytes) << "every byte once, in order";
  EXPECT_TRUE(lmtest::packets_respect_pages(r, stream.record_ends));
}

// A passed-through port forwards bytes unchanged. On a write failure LPT1 still returns TRUE and
// sets no error flag, while COM1 and FILE return FALSE and set it.
TEST_F(LmTest, PassedThroughPortsForwardUnchangedAndOnlyParallelPortsHideFailures) {
  const Stream stream = lmtest::make_stream(StreamSpec{});
  const struct {
    const char16_t* port;
    BOOL result_on_failure;
  } cases[] = {{u"LPT1:", TRUE}, {u"COM1:", FALSE}, {u"FILE:/tmp/x.prn", FALSE}};
  for (const auto& c : cases) {
    lmtest::reset_fake();
    HANDLE port = open_port(c.port);
    start_doc(port);
    // The fake accepts at most 1000 of the 5000 bytes, and that count must be what the call
    // reports.
    fake().take_at_most = 1000;
    DWORD written = 0;
    ASSERT_TRUE(
        PL_WritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(stream.bytes.data())), 5000, &written));
    EXPECT_EQ(written, 1000u) << "the port monitor's count is reported";
    fake().take_at_most = 0;
    // Makes the very next port write fail.
    fake().fail_write_at = fake().write_calls;
    SetLastError(0);
    EXPECT_EQ(
        PL_WritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(stream.bytes.data())), 10, &written),
        c.result_on_failure)
        << nx::to_utf8(c.port);
    EXPECT_EQ((static_cast<PortEntry*>(port)->flags.load() & kPortError) != 0, c.result_on_failure == FALSE);
    end_doc(port);
    close_port(port);
    // The first write is the stream's first 1000 bytes, unchanged.
    EXPECT_EQ(fake().writes.front(), stream.bytes.substr(0, 1000));
  }
}

}  // namespace
