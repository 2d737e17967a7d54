// PDF pages rasterised by poppler for the engine host: at the device's resolution, without
// anti-aliasing (a printer has no gray edge pixels to give), one slice of rows at a time so that
// memory stays at one slice and never at one page.
//
// Slices lie on a grid fixed by the page alone (slice k covers rows k*rows .. k*rows+rows-1 of the
// page), whatever bands the driver asks for. poppler computes a slice's placement in floating
// point, so the same glyph can land one pixel apart in slices that start on different rows;
// with the grid, a band drawn from a slice is identical whether the driver bands the page or takes
// it whole. The last slice is kept, so a slice that straddles two bands is rendered once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace nx::gdihost {

enum class PdfPixels : std::uint8_t {
  color24,  // B, G, R bytes: the driver halftones gray and colour itself
  gray8,    // one gray byte per pixel (255 = white) where the page has gray or colour, 1 bit
            // where it is black and white: for devices that print black only; the driver
            // still halftones every gray
  mono1,    // poppler's own 1-bit output (bit 1 = white): fast, poppler's screen for grays
};

int bits_per_pixel(PdfPixels pixels);

// Pixels of a rendered slice; valid until the next render of the same slicer.
struct PdfRaster {
  const std::uint8_t* data = nullptr;
  int x = 0, y = 0;           // page pixel of data's first pixel
  int width = 0, height = 0;  // pixels
  std::size_t stride = 0;     // bytes per row
  int bpp = 0;                // 24, 8 or 1 (gray pages have 8- and 1-bit slices)
};

class PdfFile {
 public:
  ~PdfFile();
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;

  // nullptr with *error when the file cannot be opened, is not a PDF or needs a password.
  static std::unique_ptr<PdfFile> open(const std::string& path, std::string* error);

  int page_count() const;
  // The page's size in pixels at the resolution, as displayed (its own rotation applied).
  bool page_pixels(int page, double dpi_x, double dpi_y, int* width, int* height) const;

  struct Impl;

 private:
  explicit PdfFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend class PdfSlicer;
  friend class PdfAhead;
};

// Renders the grid slices of pages first..last (0-based, in order) on a thread of its own, with a
// document object of its own, at most one slice ahead of the slice the printing thread uses: the
// PDF renderer then works on one core while the driver halftones and compresses on the other.
// Slicers of the same resolution, pixels and budget take their slices from it; any slice it does
// not have (another order, a failure) the slicer renders itself, so pages never depend on it.
class PdfAhead {
 public:
  PdfAhead(const PdfFile& file, int first_page, int last_page, double dpi_x, double dpi_y, PdfPixels pixels,
           std::size_t slice_bytes);
  ~PdfAhead();  // stops the thread (after the slice it is rendering)
  PdfAhead(const PdfAhead&) = delete;
  PdfAhead& operator=(const PdfAhead&) = delete;
  bool serves(double dpi_x, double dpi_y, PdfPixels pixels, std::size_t slice_bytes) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  friend class PdfSlicer;
};

// Renders one page in grid slices and keeps the last one. A gray page is planned first (a
// preview finds its rows of gray): its black-and-white rows come from one 1-bit rendering of the
// whole page, kept for the page, and its gray rows from grid slices; a page mostly gray is gray
// grid slices alone.
class PdfSlicer {
 public:
  // slice_bytes: memory budget of one slice (at least one row; rows are a multiple of 64 when the
  // budget allows, so poppler's halftone screen continues across slices in mono1).
  // ahead (may be nullptr): slices rendered ahead, used when it serves these settings.
  PdfSlicer(const PdfFile& file, int page, double dpi_x, double dpi_y, PdfPixels pixels,
            std::size_t slice_bytes, PdfAhead* ahead = nullptr);
  ~PdfSlicer();
  PdfSlicer(const PdfSlicer&) = delete;
  PdfSlicer& operator=(const PdfSlicer&) = delete;

  int page_width() const { return width_; }
  int page_height() const { return height_; }
  int slice_rows() const { return slice_rows_; }
  // Renders (or reuses) the slice holding page row `row`; nullptr with *error on failure.
  const PdfRaster* slice_at(int row, std::string* error);
  int renders() const { return renders_; }  // poppler calls made here so far (not ahead)

  struct State;

 private:
  const PdfFile& file_;
  int page_;
  double dpi_x_, dpi_y_;
  PdfAhead* ahead_;
  int width_ = 0, height_ = 0, slice_rows_ = 1;
  int renders_ = 0;
  std::unique_ptr<State> state_;
};

}  // namespace nx::gdihost
