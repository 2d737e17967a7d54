// Choosing how to play a file from its content, not its name: a PDF, an image, or else a
// drawing script.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "nx/gdihost-sources.h"
#include "nx/image-file.h"

namespace nx::gdihost {

using imagefile::read_file_bytes;

namespace {

bool starts_with(const std::vector<std::uint8_t>& d, const char* sig, std::size_t n) {
  return d.size() >= n && std::memcmp(d.data(), sig, n) == 0;
}

// PDF readers accept the header anywhere in the first kilobyte.
bool looks_like_pdf(const std::vector<std::uint8_t>& d) {
  const std::size_t n = std::min<std::size_t>(d.size(), 1024);
  for (std::size_t i = 0; i + 5 <= n; ++i) {
    if (std::memcmp(d.data() + i, "%PDF-", 5) == 0) return true;
  }
  return false;
}

// "P1" to "P6" followed by white space (a drawing script never starts so).
bool looks_like_netpbm(const std::vector<std::uint8_t>& d) {
  return d.size() >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '6' &&
         (d[2] == ' ' || d[2] == '\t' || d[2] == '\n' || d[2] == '\r' || d[2] == '#');
}

bool looks_like_image(const std::vector<std::uint8_t>& d) {
  return starts_with(d, "\x89PNG\r\n\x1a\n", 8) || starts_with(d, "\xFF\xD8\xFF", 3) ||
         starts_with(d, "II*\0", 4) || starts_with(d, "MM\0*", 4) || starts_with(d, "GIF8", 4) ||
         starts_with(d, "BM", 2) || looks_like_netpbm(d);
}

}  // namespace

std::unique_ptr<PageSource> open_document(const std::string& path, const DocumentOptions& options,
                                          DocumentKind* kind, std::string* error) {
  std::vector<std::uint8_t> data;
  if (!read_file_bytes(path, &data, error)) return nullptr;
  if (looks_like_pdf(data)) {
    if (kind != nullptr) *kind = DocumentKind::pdf;
    data.clear();
    data.shrink_to_fit();  // poppler reads the file itself
    std::unique_ptr<PdfFile> pdf = PdfFile::open(path, error);
    if (!pdf) return nullptr;
    return make_pdf_source(std::move(pdf), options.pdf);
  }
  if (looks_like_image(data)) {
    if (kind != nullptr) *kind = DocumentKind::image;
    std::unique_ptr<PageSource> s = make_image_source(std::move(data), options.image, error);
    if (!s) *error = path + ": " + *error;
    return s;
  }
  if (kind != nullptr) *kind = DocumentKind::script;
  Script script;
  ScriptError e;
  if (!parse_script(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), &script, &e)) {
    *error = path + ": " + e.text() +
             " (the file is neither a PDF nor an image, so it was read as a drawing script)";
    return nullptr;
  }
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  return make_script_source(std::move(script), dir.empty() ? std::string(".") : dir.string());
}

}  // namespace nx::gdihost
