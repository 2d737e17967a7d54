/*
 * Builds a complete PDF from in-memory pages. Each object is first made as a string with a fixed
 * number. The objects are then written in order while their byte offsets are recorded for the
 * cross-reference table and the trailer.
 */
#include "nx_test_pdf.h"

#include <cstdio>

namespace nxtest {

std::string pdf_file(const std::vector<PdfPage>& pages) {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Object numbers are fixed: catalog 1, page tree 2, page k at 3+2k and its content stream at
  // 4+2k. With two pages, Kids is "3 0 R 5 0 R " and the streams are objects 4 and 6.
  for (std::size_t k = 0; k < pages.size(); ++k) kids += std::to_string(3 + 2 * k) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (std::size_t k = 0; k < pages.size(); ++k) {
    const PdfPage& p = pages[k];
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(p.width) + " " +
                      std::to_string(p.height) + "] /Resources << >> /Contents " + std::to_string(4 + 2 * k) +
                      " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content +
                      "endstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (std::size_t off : offsets) {
    // Each xref entry must be exactly 20 bytes: a ten-digit offset, a space, the generation, a
    // space, "n", a space and a newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace nxtest
