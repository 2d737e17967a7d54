// Documents the engine host can play: PDF files, image files and drawing scripts.
//
// PDF pages are rendered by poppler at the device's logical resolution, band by band, and handed
// to the driver with DrvCopyBits; the PDF page's top-left corner lies on the paper's corner, so a
// mark lands where it is on the document page (the printable area's offset is taken off).
// Images are handed over the same way (DrvCopyBits at their own size on a device of the same
// resolution, else DrvStretchBlt): at their size from the paper's corner, or fitted into the
// printable area and centred. A drawing script calls the hooks command by command.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "nx/gdihost-pdf.h"
#include "nx/gdihost-script.h"
#include "nx/gdihost.h"

namespace nx::gdihost {

// How a PDF page that does not match the paper is placed.
enum class PdfScaling : std::uint8_t {
  shrink,  // pages larger than the paper are shrunk into the printable area and centred
  none,    // every page at its own size from the paper's corner (larger ones are cut)
  fit,     // every page scaled up or down into the printable area and centred
};

struct PdfOptions {
  PdfScaling scaling = PdfScaling::shrink;
  // color24 lets the driver halftone (its own screen, density and gamma); mono1 takes poppler's
  // 1-bit output for 1-bpp devices (much less memory and time for text). Devices that are not
  // 1 bpp always get color24.
  PdfPixels pixels = PdfPixels::color24;
  // color24 on a device that prints black only is rendered as gray8: the driver turns colour
  // into gray before its halftone anyway, and gray is a third of the memory and of poppler's
  // work. Only the gray values of coloured pixels can differ (poppler's weighting against the
  // driver's), which moves a few halftone dots and nothing else. A device prints black only when
  // its surface is 1 bpp and its driver takes brushes and text as they are (both arbitrary-brush
  // capabilities): a driver that separates colours onto a second plane (twin colour) clears
  // them, and keeps colour pages. false keeps colour everywhere (the reference for tests).
  bool gray_for_black_devices = true;
  // Memory of one rendered slice. poppler interprets the whole page again for every slice, so
  // fewer, larger slices are faster; the default is the render driver's band budget, which holds
  // a 1-bit A4 page at 600 dpi whole and a 24-bit one in 7 slices.
  std::size_t slice_bytes = std::size_t{16} << 20;
  int first_page = 0, last_page = -1;  // 0-based, -1 = to the end
  // Documents of several pages are rendered one slice ahead on a second thread (PdfAhead).
  bool render_ahead = true;
};

enum class ImagePlacement : std::uint8_t {
  fit,          // scaled to the printable area, aspect kept, centred
  actual_size,  // at the image's resolution, from the paper's corner
};
struct ImageOptions {
  ImagePlacement placement = ImagePlacement::fit;
  double default_dpi = 96;  // when the file states none (the screen's resolution)
};

std::unique_ptr<PageSource> make_pdf_source(std::unique_ptr<PdfFile> file, const PdfOptions& options);
// The file's bytes are kept; pages are decoded one at a time.
std::unique_ptr<PageSource> make_image_source(std::vector<std::uint8_t> file, const ImageOptions& options,
                                              std::string* error);
// Bitmap files named by the script are read relative to `base_dir`.
std::unique_ptr<PageSource> make_script_source(Script script, std::string base_dir);

enum class DocumentKind : std::uint8_t { pdf, image, script };
struct DocumentOptions {
  PdfOptions pdf;
  ImageOptions image;
};
// Opens a file by its content: "%PDF" is a PDF, a known image signature an image, anything else
// is read as a drawing script. *kind tells which (may be nullptr).
std::unique_ptr<PageSource> open_document(const std::string& path, const DocumentOptions& options,
                                          DocumentKind* kind, std::string* error);

}  // namespace nx::gdihost
