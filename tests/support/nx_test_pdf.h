// Small PDF files written by the tests themselves: pages of vector content only, so no outside
// tool or font is needed and every mark lands where the content stream puts it.
#pragma once

#include <string>
#include <vector>

namespace nxtest {

struct PdfPage {
  int width = 595;      // points
  int height = 842;     // points
  std::string content;  // the page's content stream, e.g. "0 g 72 698 72 72 re f\n"
};

// A complete PDF 1.4 file (catalog, page tree, pages, cross-reference table) of these pages.
std::string pdf_file(const std::vector<PdfPage>& pages);

}  // namespace nxtest
