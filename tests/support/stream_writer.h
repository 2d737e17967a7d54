// A small job stream writer for the tests of the stream's readers (language monitor, stream
// reader): the page data goes through the shared page-data kernels (black dots, 2-bit expansion,
// checksums, JBIG, encryption) and the header, the PJL lines and the trailer come from the shared
// tables, laid out as the render driver lays them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nx/pagerecord-header.h"
#include "nx/prnt-encrypt.h"
#include "nx/wintypes.h"

namespace nxtest {

struct TestPage {
  std::vector<BYTE> bitmap;  // 1-bit, 1 = black, rows of line_bytes_for_width(width)
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct TestJob {
  BYTE compress_mode = 1;
  bool two_bit = false;
  bool encrypt = false;
  nx::AesKeyMaterial key;
  int jbig_order = 0;
  int jbig_options = 8;
  int resolution = 600;
  std::string job_name = "Report.docx";
  bool keep_alignment_rule = true;  // false: never add the alignment comment
  BYTE paper_code = 9;
  BYTE tray_code = 1;
};

// Key material "0123456789abcdef" / "fedcba9876543210".
nx::AesKeyMaterial test_key();

// The page data (as sent after the header) and the header values for one page.
std::vector<BYTE> page_data(const TestPage& page, const TestJob& job, nx::PageRecordHeader& header);
// The 34-byte header and the data.
std::string page_record(const TestPage& page, const TestJob& job);
std::string job_header(const TestJob& job);
// The trailer of a job of `pages` pages that is `job_bytes` long before it.
std::string job_trailer(const TestJob& job, std::size_t job_bytes, int pages);
std::string job_stream(const TestJob& job, const std::vector<TestPage>& pages);

// Test pages: lines of glyph-like strokes, and a clustered-dot halftone of a gradient.
TestPage text_page(std::uint32_t width, std::uint32_t height);
TestPage halftone_page(std::uint32_t width, std::uint32_t height);

}  // namespace nxtest
