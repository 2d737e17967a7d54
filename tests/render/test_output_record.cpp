// Page records byte by byte: the 34-byte header built from the page job, the page data of each
// compression mode, 2-bit pages, blank data and encryption.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nx/alloc.h"
#include "nx/feature.h"
#include "nx/prnt-encrypt.h"
#include "nx/prnt-output.h"
#include "nx/prnt-page.h"
#include "nx/prnt-pagedata.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx_test_root.h"

namespace {

using namespace nx::drv_feature;
namespace pf = nx::printer_feature;
using Bytes = std::vector<BYTE>;

// The expected record, field by field.
void reset(Bytes& b) {
  // Record layout: reset (2) and tag (4), then width at offset 6, height at 10, raw size at 14,
  // data size at 18 and black dots at 22. The eight single bytes follow at 26 to 33, 34 bytes in
  // all before the page data.
  b.insert(b.end(), {0x1B, 0x45});
}
void tag(Bytes& b) {
  b.insert(b.end(), {'G', 'D', 'I', 0});
}
// Least significant byte first: 0x01020304 gives 04 03 02 01.
void u32(Bytes& b, DWORD v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void width(Bytes& b, DWORD v) {
  u32(b, v);
}
void height(Bytes& b, DWORD v) {
  u32(b, v);
}
void raw_size(Bytes& b, DWORD v) {
  u32(b, v);
}
void data_size(Bytes& b, DWORD v) {
  u32(b, v);
}
void black_dots(Bytes& b, DWORD v) {
  u32(b, v);
}
void paper_code(Bytes& b, BYTE v) {
  b.push_back(v);
}
void media_code(Bytes& b, BYTE v) {
  b.push_back(v);
}
void tray_code(Bytes& b, BYTE v) {
  b.push_back(v);
}
void collate_type(Bytes& b, BYTE v) {
  b.push_back(v);
}
void bits_per_sample(Bytes& b, BYTE v) {
  b.push_back(v);
}
void colour_mode(Bytes& b, BYTE v) {
  b.push_back(v);
}
void mono_type(Bytes& b, BYTE v) {
  b.push_back(v);
}
void compress_mode(Bytes& b, BYTE v) {
  b.push_back(v);
}
void page_data(Bytes& b, const Bytes& d) {
  b.insert(b.end(), d.begin(), d.end());
}

// Reports only the first differing offset, then the lengths, so one wrong byte does not flood the
// output with failures.
void expect_same_bytes(const Bytes& got, const Bytes& want) {
  const std::size_t n = std::min(got.size(), want.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (got[i] != want[i]) {
      ADD_FAILURE() << "first difference at offset " << i << ": got 0x" << std::hex << int{got[i]}
                    << ", expected 0x" << int{want[i]};
      return;
    }
  }
  EXPECT_EQ(got.size(), want.size()) << "records differ in length (first " << n << " bytes equal)";
}

// A 16 x 3 page: rows 0xF0 0x0F, 0x00 0x00, 0x81 0xFF (set bits: 8, 0, 10).
const Bytes kPage = {0xF0, 0x0F, 0x00, 0x00, 0x81, 0xFF};

struct Job {
  PageJob j;
  Job(const Bytes& bits, LONG w, LONG h, DWORD mode) {
    j.DriverFeature = kGDI;
    j.fmWidth = w;
    j.fmHeight = h;
    // Bytes per row come from the buffer size: 6 bytes / 3 rows = 2 for kPage, 12 / 3 = 4 for the
    // wide page.
    j.fmWidthBytes = static_cast<LONG>(bits.size()) / h;
    j.fmSize = bits.size();
    j.fmBits = static_cast<BYTE*>(MemAlloc(bits.size()));
    std::memcpy(j.fmBits, bits.data(), bits.size());
    j.compressMode = mode;
    j.JBig_order = 0;
    j.JBig_options = 8;
    j.PrinterPaper = 9;
    j.PrinterMedia = 2;
    j.PrinterTray = 1;
    j.CollateType = 51;
    // Only the low byte reaches the record: 0x0105 gives mono type 5, matching header() below.
    j.MonoType = 0x0105;
    j.PrintQuality = 600;
    j.resolutionID = 600;
  }
  ~Job() { MemFree(j.fmBits); }
  // The record is read from fmBits for CurPageDataLen bytes, so the tests expect the write to
  // leave the record in that buffer.
  Bytes record() const { return Bytes(j.fmBits, j.fmBits + j.CurPageDataLen); }
};

// The single-byte fields use the Job constructor's values: paper 9, media 2, tray 1, collate 51,
// colour 1, mono 5.
Bytes header(DWORD w, DWORD h, DWORD raw, DWORD data, DWORD dots, BYTE bits, BYTE mode) {
  Bytes b;
  reset(b);
  tag(b);
  width(b, w);
  height(b, h);
  raw_size(b, raw);
  data_size(b, data);
  black_dots(b, dots);
  paper_code(b, 9);
  media_code(b, 2);
  tray_code(b, 1);
  collate_type(b, 51);
  bits_per_sample(b, bits);
  colour_mode(b, 1);
  mono_type(b, 5);
  compress_mode(b, mode);
  return b;
}

Bytes jbig_of(const Bytes& bits, ULONG w, ULONG h, int options) {
  Bytes out;
  // The encoder hands its output to the callback in chunks, which are appended in order; a zero
  // return fails the check.
  EXPECT_GT(nx::jbig_encode_page(bits.data(), w, h, 0, options,
                                 [&](std::span<const std::byte> c) {
                                   const auto* p = reinterpret_cast<const BYTE*>(c.data());
                                   out.insert(out.end(), p, p + c.size());
                                 }),
            0u);
  return out;
}

}  // namespace

TEST(OutputRecord, UncompressedRecordGoldenBytes) {
  Job job(kPage, 16, 3, 0);
  ASSERT_TRUE(Prnt_WriteOneBandData(&job.j, 0, nullptr));
  Bytes want = header(16, 3, 6, 6, 18, 1, 0);
  page_data(want, kPage);
  expect_same_bytes(job.record(), want);
  EXPECT_EQ(job.j.DataPresent, 1u);
  EXPECT_TRUE(job.j.flag & PAGEJOB_RECORD_READY);
  EXPECT_EQ(job.j.CompressedSize, 6u);
  EXPECT_EQ(job.j.BlackDots, 18u);
}

TEST(OutputRecord, JbigModesFrameTheirData) {
  for (DWORD mode : {1u, 2u, 3u}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Job job(kPage, 16, 3, mode);
    ASSERT_TRUE(Prnt_WriteOneBandData(&job.j, 0, nullptr));
    Bytes data = jbig_of(kPage, 16, 3, 8);
    // Mode 2 keeps the encoder output whole; modes 1 and 3 drop its first 20 bytes.
    if (mode != 2) data.erase(data.begin(), data.begin() + 20);
    if (mode == 3) {
      // Mode 3 appends the pattern checksum of the raw page, least significant byte first.
      const DWORD sum = Prnt_DataPatternChkSum_old(kPage.data(), 16, 3, 2);
      for (int i = 0; i < 4; ++i) data.push_back(static_cast<BYTE>(sum >> (8 * i)));
    }
    Bytes want = header(16, 3, 6, static_cast<DWORD>(data.size()), 18, 1, static_cast<BYTE>(mode));
    page_data(want, data);
    expect_same_bytes(job.record(), want);
  }
}

TEST(OutputRecord, CornerChecksumMarksTheCompressedCorners) {
  // 24 × 3 pixels are 3 bytes per row, so the corner bytes sit at offsets 0, 2, 6 and 8.
  const Bytes page = {0x12, 0xFF, 0x34, 0x00, 0x00, 0x00, 0x56, 0xFF, 0x78};
  Job job(page, 24, 3, 4);
  job.j.DriverFeature |= kQuillChip;
  job.j.JBig_options = 64;
  ASSERT_TRUE(Prnt_WriteOneBandData(&job.j, 0, nullptr));
  Bytes marked = page;
  marked[0] = marked[2] = marked[6] = marked[8] = 0xAA;
  Bytes data = jbig_of(marked, 24, 3, 64);
  // The original corner bytes are appended in reverse: last row's last, last row's first, first
  // row's last, first row's first.
  for (BYTE b : {0x78, 0x56, 0x34, 0x12}) data.push_back(b);
  // The black-dot count comes from the unmarked page, not from the 0xAA corners that were
  // compressed.
  Bytes want = header(24, 3, 9, static_cast<DWORD>(data.size()), Prnt_CountBlackDots(page.data(), 9), 1, 4);
  page_data(want, data);
  expect_same_bytes(job.record(), want);
}

TEST(OutputRecord, TwoBitPagesDoubleTheRawSizeOnly) {
  Job job(kPage, 16, 3, 0);
  job.j.PrinterFeature = pf::k1200As600Bits2;
  job.j.PrintQuality = 1200;
  job.j.Print1200As600 = 1;
  ASSERT_TRUE(Prnt_WriteOneBandData(&job.j, 0, nullptr));
  Bytes expanded(12);
  nx::expand_to_two_bits(kPage.data(), 16, 3, 2, expanded.data());
  // Raw and data size double to 12 and bits per sample becomes 2, while width and the black-dot
  // count stay those of the 1-bit page.
  Bytes want = header(16, 3, 12, 12, 18, 2, 0);
  page_data(want, expanded);
  expect_same_bytes(job.record(), want);
}

TEST(OutputRecord, BlankDataAndWhitePages) {
  Job blank(kPage, 16, 3, 1);
  blank.j.DrvBlank = 1;
  ASSERT_TRUE(Prnt_WriteOneBandData(&blank.j, 0, nullptr));
  Bytes want = header(16, 3, 6, 2, 18, 1, 1);
  // With DrvBlank the data shrinks to the two bytes FF 02, while raw size and black dots still
  // describe the page.
  page_data(want, {0xFF, 0x02});
  expect_same_bytes(blank.record(), want);

  Job white(Bytes(6, 0), 16, 3, 1);
  ASSERT_TRUE(Prnt_WriteOneBandData(&white.j, 0, nullptr));
  // Offset 22 is the low byte of the black-dot field, which is 0 for an all-white page; the length
  // check shows that data still follows the 34-byte header.
  EXPECT_EQ(white.record()[22], 0);
  EXPECT_GT(white.j.CurPageDataLen, 34u);
}

TEST(OutputRecord, RowsWiderThanThePageArePacked) {
  // 12 pixels in rows of 4 bytes: the compressor gets rows of 2 bytes.
  const Bytes wide = {0xF0, 0x0F, 0xEE, 0xEE, 0x00, 0x00, 0xEE, 0xEE, 0x81, 0xFF, 0xEE, 0xEE};
  Job job(wide, 12, 3, 0);
  ASSERT_TRUE(Prnt_WriteOneBandData(&job.j, 0, nullptr));
  Bytes want = header(12, 3, 6, 6, 18, 1, 0);
  // The two padding bytes of each 4-byte row are dropped, so the record matches kPage.
  page_data(want, kPage);
  expect_same_bytes(job.record(), want);
}

TEST(OutputRecord, ADriverClassWithoutPageRecordsIsRefused) {
  Job job(kPage, 16, 3, 0);
  job.j.DriverFeature = kXL;
  EXPECT_FALSE(Prnt_WriteOneBandData(&job.j, 0, nullptr));
  // A refused page leaves DataPresent at 0.
  EXPECT_EQ(job.j.DataPresent, 0u);
}

class OutputRecordEncrypted : public nxtest::RootTest {};

TEST_F(OutputRecordEncrypted, EncryptedDataIsLengthAndCiphertext) {
  nx::spool::PrinterDefinition def;
  def.name = u"nxoutput";
  def.port = u"NUL:";
  def.data.push_back(nx::spool::sz_value(u"AESKey", u"0123456789ABCDEF"));
  def.data.push_back(nx::spool::sz_value(u"AESIV", u"fedcba9876543210"));
  std::string error;
  ASSERT_TRUE(nx::spool::add_printer(def, &error)) << error;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinter(u"nxoutput", &printer, nullptr));
  // 6 bytes of page data pad to one block of 16.
  Job job(kPage, 16, 3, 0);
  job.j.PrinterFeature = pf::kAES;
  job.j.hPrinter = printer;
  ASSERT_TRUE(Prnt_WriteOneBandData(&job.j, 0, nullptr));
  const Bytes rec = job.record();
  // After the header come a 4-byte length and the ciphertext: 6 bytes pad to one 16-byte block.
  ASSERT_EQ(rec.size(), 34u + 4 + 16);
  EXPECT_EQ(nx::get_checksum(rec.data() + 18), 6u) << "field 18 is the size before encryption";
  EXPECT_EQ(nx::get_checksum(rec.data() + 34), 16u);
  // The first 6 bytes of ciphertext must differ from the clear page.
  EXPECT_NE(Bytes(rec.begin() + 38, rec.begin() + 44), kPage);
  // Without key material the page is not sent at all, never in clear.
  Job clear(kPage, 16, 3, 0);
  clear.j.PrinterFeature = pf::kAES;
  // This job has no printer handle, so there is no key material to encrypt with.
  EXPECT_FALSE(Prnt_WriteOneBandData(&clear.j, 0, nullptr));
  ClosePrinter(printer);
}

TEST(OutputRecord, OutOfMemoryGivesNoRecord) {
  Job job(kPage, 16, 3, 1);
  {
    nx::AllocFailureScope fail(0, true);
    EXPECT_FALSE(Prnt_WriteOneBandData(&job.j, 0, nullptr));
  }
  // A failed allocation leaves DataPresent at 0, just as a refused driver class does.
  EXPECT_EQ(job.j.DataPresent, 0u);
}

// The header values taken from the page job: one case per rule that picks a value.
TEST(OutputRecord, HeaderFieldsFollowThePageJob) {
  struct Case {
    const char* name;
    void (*set)(PageJob&);
    DWORD rawSize;
    BYTE paper, collate, bits, colour, mono;
  };
  // A4 at 4960 pixels is 620 bytes per row, so the raw size is 620 × 7016. Long paper sets paper
  // code 0x25; a collate type below 2 becomes 0 while 2 and 51 are kept; twin colour gives colour
  // mode 2; MonoType 0x1234 keeps its low byte 0x34.
  const Case cases[] = {
      {"plain A4 page", [](PageJob&) {}, 620u * 7016u, 9, 51, 1, 1, 0x34},
      {"long paper", [](PageJob& j) { j.DriverFeature |= kHeronLongPaper; }, 620u * 7016u, 0x25, 51, 1, 1,
       0x34},
      {"collate type below 2", [](PageJob& j) { j.CollateType = 1; }, 620u * 7016u, 9, 0, 1, 1, 0x34},
      {"collate type 2", [](PageJob& j) { j.CollateType = 2; }, 620u * 7016u, 9, 2, 1, 1, 0x34},
      {"twin colour", [](PageJob& j) { j.TwinColorEnable = 1; }, 620u * 7016u, 9, 51, 1, 2, 0x34},
      {"2-bit page",
       [](PageJob& j) {
         j.PrinterFeature = pf::k1200As600Bits2;
         j.PrintQuality = 1200;
         j.Print1200As600 = 1;
       },
       2u * 620u * 7016u, 9, 51, 2, 1, 0x34},
      {"1200 dpi without the 600 switch",
       [](PageJob& j) {
         j.PrinterFeature = pf::k1200As600Bits2;
         j.PrintQuality = 1200;
       },
       620u * 7016u, 9, 51, 1, 1, 0x34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageJob j;
    j.DriverFeature = kGDI;
    j.fmWidth = 4960;
    j.fmHeight = 7016;
    j.PrinterPaper = 9;
    j.CollateType = 51;
    j.MonoType = 0x1234;
    j.compressMode = 3;
    c.set(j);
    const nx::PageRecordHeader h = nx::page_record_header_of(&j);
    EXPECT_EQ(h.width, 4960u) << "the width stays in pixels of the 1-bit page";
    EXPECT_EQ(h.rawSize, c.rawSize);
    EXPECT_EQ(h.paperCode, c.paper);
    EXPECT_EQ(h.collateType, c.collate);
    EXPECT_EQ(h.bitsPerSample, c.bits);
    EXPECT_EQ(h.colourMode, c.colour);
    EXPECT_EQ(h.monoType, c.mono);
    EXPECT_EQ(h.compressMode, 3);
  }
}
