/*
 * Encodes test pages into a printer job stream. page_data runs a bitmap through 2-bit expansion,
 * checksum, JBIG and AES as the job settings choose, and page_record puts the packed header in
 * front. job_stream joins the PJL header, the page records and a trailer whose length is checked
 * against the job alignment. text_page and halftone_page make the same 1-bit bitmaps on every run.
 */
#include "stream_writer.h"

#include <cstring>
#include <stdexcept>

#include "nx/alloc.h"
#include "nx/pjl-keywords.h"
#include "nx/prnt-pagedata.h"

namespace nxtest {

nx::AesKeyMaterial test_key() {
  nx::AesKeyMaterial k;
  std::memcpy(k.key.data(), "0123456789abcdef", 16);
  std::memcpy(k.iv.data(), "fedcba9876543210", 16);
  return k;
}

// Fills `h` as a side result. blackDots is counted on the original 1-bit bitmap, while rawSize and
// the checksum use the coded bitmap, which is the 2-bit expansion when two_bit is set.
std::vector<BYTE> page_data(const TestPage& page, const TestJob& job, nx::PageRecordHeader& h) {
  const LONG w = static_cast<LONG>(page.width), hgt = static_cast<LONG>(page.height);
  const LONG line = nx::line_bytes_for_width(w);
  h = nx::PageRecordHeader{};
  h.width = page.width;
  h.height = page.height;
  h.paperCode = job.paper_code;
  h.trayCode = job.tray_code;
  h.bitsPerSample = job.two_bit ? 2 : 1;
  h.compressMode = job.compress_mode;
  h.blackDots = Prnt_CountBlackDots(page.bitmap.data(), page.bitmap.size());

  std::vector<BYTE> bitmap = page.bitmap;
  LONG coded_width = w, coded_line = line;
  // Each pixel takes two bits, so a 100-pixel row is coded as 200 pixels wide, and its byte length
  // comes from two_bit_line_bytes.
  if (job.two_bit) {
    coded_width = 2 * w;
    coded_line = nx::two_bit_line_bytes(w);
    std::vector<BYTE> wide(static_cast<std::size_t>(coded_line * hgt));
    nx::expand_to_two_bits(bitmap.data(), w, hgt, line, wide.data());
    bitmap = std::move(wide);
  }
  h.rawSize = static_cast<DWORD>(bitmap.size());
  DWORD checksum = 0;
  // Modes 3 and 4 take their checksum over the uncompressed coded bitmap, before compression; mode
  // 3 uses the older routine.
  if (job.compress_mode == 3)
    checksum = Prnt_DataPatternChkSum_old(bitmap.data(), coded_width, hgt, coded_line);
  if (job.compress_mode == 4) checksum = Prnt_DataPatternChkSum(bitmap.data(), coded_width, hgt, coded_line);

  std::vector<BYTE> data;
  if (job.compress_mode == 0) {
    data = bitmap;
  } else {
    const std::size_t n =
        nx::jbig_encode_page(bitmap.data(), static_cast<ULONG>(coded_width), static_cast<ULONG>(hgt),
                             job.jbig_order, job.jbig_options, [&](std::span<const std::byte> c) {
                               const auto* p = reinterpret_cast<const BYTE*>(c.data());
                               data.insert(data.end(), p, p + c.size());
                             });
    if (n == 0) throw std::runtime_error("test page could not be compressed");
    // Modes 1 and 3 send the JBIG data without its header; mode 4 keeps it.
    if (job.compress_mode == 1 || job.compress_mode == 3)
      data.resize(nx::drop_jbig_header(data.data(), data.size()));
  }
  // The 4-byte checksum is appended after the compressed data, so dataSize includes it.
  if (job.compress_mode == 3 || job.compress_mode == 4) {
    data.resize(data.size() + 4);
    nx::put_checksum(data.data() + data.size() - 4, checksum);
  }
  // dataSize is taken before encryption, so it counts the plain bytes rather than the encrypted
  // length.
  h.dataSize = static_cast<DWORD>(data.size());
  if (job.encrypt) {
    BYTE* out = nullptr;
    DWORD len = 0;
    if (EncryptionAES(data.data(), static_cast<DWORD>(data.size()), job.key.key.data(), job.key.iv.data(),
                      &out, &len) != kEncryptOk) {
      throw std::runtime_error("test page could not be encrypted");
    }
    data.assign(out, out + len);
    MemFree(out);
  }
  return data;
}

std::string page_record(const TestPage& page, const TestJob& job) {
  nx::PageRecordHeader h;
  const std::vector<BYTE> data = page_data(page, job, h);
  std::array<std::byte, nx::kPageHeaderSize> head{};
  nx::write_page_record_header(h, head);
  std::string record(reinterpret_cast<const char*>(head.data()), head.size());
  record.append(reinterpret_cast<const char*>(data.data()), data.size());
  return record;
}

std::string job_header(const TestJob& job) {
  using nx::pjl_line;
  using nx::PjlCommand;
  std::string s = nx::pjl_cancel_sequence();
  s += nx::kUel;
  s += pjl_line(PjlCommand::Pjl);
  s += pjl_line(PjlCommand::Job, "NAME=\"1700000000\"");
  s += pjl_line(PjlCommand::Timeout, 0);
  s += pjl_line(PjlCommand::Comment, "20.21.05.19");
  s += pjl_line(PjlCommand::Comment, job.job_name);
  s += pjl_line(PjlCommand::Comment, "user");
  s += pjl_line(PjlCommand::Comment, "host");
  s += pjl_line(PjlCommand::Comment, "Laser");
  s += pjl_line(PjlCommand::Comment, "");
  s += pjl_line(PjlCommand::Comment, "");
  s += pjl_line(PjlCommand::Comment, "2024/05/01");
  s += pjl_line(PjlCommand::Comment, "10:11:12:013");
  s += pjl_line(PjlCommand::Comment, nx::pjl_comment_jbig(job.jbig_order, job.jbig_options));
  s += pjl_line(PjlCommand::Comment, nx::pjl_comment_copies(1));
  s += pjl_line(PjlCommand::JobName, "user:" + job.job_name);
  s += pjl_line(PjlCommand::EconoMode, "OFF");
  s += pjl_line(PjlCommand::Density, 3);
  s += pjl_line(PjlCommand::AutoSelect, "OFF");
  s += pjl_line(PjlCommand::Duplex, "OFF");
  s += pjl_line(PjlCommand::Resolution, job.resolution);
  s += pjl_line(PjlCommand::Ret, "OFF");
  s += pjl_line(PjlCommand::BitsPerPixel, job.two_bit ? 2 : 1);
  if (job.encrypt) s += pjl_line(PjlCommand::Encryption, nx::kPjlEncryptionSsl);
  s += pjl_line(PjlCommand::Copies, 1);
  s += pjl_line(PjlCommand::MediaSource, "TRAY1");
  s += pjl_line(PjlCommand::Justified, "LEFT");
  s += pjl_line(PjlCommand::Mirror, "OFF");
  s += pjl_line(PjlCommand::Margins, "NORMAL");
  s += pjl_line(PjlCommand::BidiComm, "OFF");
  s += pjl_line(PjlCommand::Orientation, "PORTRAIT");
  s += pjl_line(PjlCommand::EnterLanguage);
  return s;
}

std::string job_trailer(const TestJob& job, std::size_t job_bytes, int pages) {
  using nx::pjl_line;
  using nx::PjlCommand;
  auto build = [&](bool aligned) {
    std::string s(nx::kEscE);
    s += nx::kUel;
    s += pjl_line(PjlCommand::Pjl);
    s += pjl_line(PjlCommand::Comment, job.job_name);
    s += pjl_line(PjlCommand::Comment, nx::pjl_comment_total(pages));
    if (aligned) s += pjl_line(PjlCommand::Comment, nx::kPjlAlignmentComment);
    s += pjl_line(PjlCommand::Timeout, 5);
    s += pjl_line(PjlCommand::Eoj);
    s += nx::kUel;
    return s;
  };
  std::string t = build(false);
  // The trailer is first built without the alignment comment. If the whole job would then end on a
  // multiple of kPjlJobAlignment bytes, the trailer is rebuilt with that comment line added,
  // unless keep_alignment_rule is false.
  if (job.keep_alignment_rule && (job_bytes + t.size()) % nx::kPjlJobAlignment == 0) t = build(true);
  return t;
}

std::string job_stream(const TestJob& job, const std::vector<TestPage>& pages) {
  std::string s = job_header(job);
  for (const TestPage& p : pages) s += page_record(p, job);
  // job_bytes is the size of the header plus all page records, which is the exact offset where the
  // trailer starts.
  s += job_trailer(job, s.size(), static_cast<int>(pages.size()));
  return s;
}

namespace {
void set(TestPage& p, std::uint32_t x, std::uint32_t y) {
  // Rows are (width+7)/8 bytes, and bits run from the most significant one; for x = 10 that is
  // byte 1 of the row and mask 0x20.
  p.bitmap[y * ((p.width + 7) / 8) + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
}
}  // namespace

TestPage text_page(std::uint32_t width, std::uint32_t height) {
  TestPage p{std::vector<BYTE>(((width + 7) / 8) * height, 0), width, height};
  // Lines of "glyphs": small stroke patterns chosen by a simple hash, with word gaps.
  const std::uint32_t glyph = std::max<std::uint32_t>(width / 160, 4), line = glyph * 2;
  for (std::uint32_t y0 = line; y0 + glyph < height; y0 += line) {
    for (std::uint32_t x0 = glyph; x0 + glyph < width; x0 += glyph) {
      // The hash depends only on the position, so the page is the same on every run. Bits 0, 1 and
      // 2 turn on the stem, bar and diagonal, and h % 7 == 0 leaves a gap.
      const std::uint32_t h = (x0 * 2654435761u) ^ (y0 * 40503u);
      if (h % 7 == 0) continue;  // word gap
      for (std::uint32_t y = 0; y < glyph; ++y) {
        for (std::uint32_t x = 0; x + 1 < glyph; ++x) {
          const bool stem = x < glyph / 5 + 1 && (h & 1);
          const bool bar = y % (glyph / 2 + 1) == 0 && (h & 2);
          const bool diag = (x == y || x + y == glyph - 1) && (h & 4);
          if (stem || bar || diag) set(p, x0 + x, y0 + y);
        }
      }
    }
  }
  // Corner bytes that are neither white nor the corner marks.
  p.bitmap.front() |= 0x12;
  p.bitmap.back() |= 0x80;
  return p;
}

TestPage halftone_page(std::uint32_t width, std::uint32_t height) {
  TestPage p{std::vector<BYTE>(((width + 7) / 8) * height, 0), width, height};
  // 8 x 8 clustered-dot threshold over a diagonal gradient with a round "photo" highlight.
  static const int kCluster[8][8] = {{24, 10, 12, 26, 35, 47, 49, 37}, {8, 0, 2, 14, 45, 59, 61, 51},
                                     {22, 6, 4, 16, 43, 57, 63, 53},   {30, 20, 18, 28, 33, 41, 55, 39},
                                     {34, 46, 48, 36, 25, 11, 13, 27}, {44, 58, 60, 50, 9, 1, 3, 15},
                                     {42, 56, 62, 52, 23, 7, 5, 17},   {32, 40, 54, 38, 31, 21, 19, 29}};
  const double cx = width * 0.6, cy = height * 0.4, r = std::min(width, height) * 0.3;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // The level rises from 0 at the top left toward 64 at the bottom right. Inside the circle
      // (centre at 60% of width and 40% of height, radius 30% of the shorter side) it is cut to
      // 30%, so fewer threshold cells fall below it and the area is lighter.
      double level = 64.0 * (double(x) / width + double(y) / height) / 2.0;
      const double dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy < r * r) level *= 0.3;
      if (kCluster[y % 8][x % 8] < level) set(p, x, y);
    }
  }
  return p;
}

}  // namespace nxtest
