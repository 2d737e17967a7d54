// PDF and image pages: pixels rendered or decoded on the host and handed to the driver band by
// band, as a surface over the host's own memory.
#include <algorithm>
#include <cmath>
#include <optional>

#include "nx/gdihost-canvas.h"
#include "nx/gdihost-sources.h"
#include "nx/image-file.h"
#include "nx/lasterror.h"

namespace nx::gdihost {

using imagefile::decode_image;
using imagefile::image_page_count;
using imagefile::ImageInfo;
using imagefile::LoadedImage;
using imagefile::probe_image;

namespace {

// A bitmap surface over memory the host owns (nothing is copied).
class WrappedSurface {
 public:
  WrappedSurface(const std::uint8_t* bits, LONG width, LONG height, std::size_t stride, int bpp) {
    hbm_ = EngCreateBitmap(SIZEL{width, height}, static_cast<LONG>(stride), format_of_bpp(bpp), BMF_TOPDOWN,
                           const_cast<std::uint8_t*>(bits));
    if (hbm_ != nullptr) pso_ = EngLockSurface(reinterpret_cast<HSURF>(hbm_));
  }
  ~WrappedSurface() {
    if (pso_ != nullptr) EngUnlockSurface(pso_);
    if (hbm_ != nullptr) EngDeleteSurface(reinterpret_cast<HSURF>(hbm_));
  }
  WrappedSurface(const WrappedSurface&) = delete;
  WrappedSurface& operator=(const WrappedSurface&) = delete;
  SURFOBJ* get() const { return pso_; }

 private:
  HBITMAP hbm_ = nullptr;
  SURFOBJ* pso_ = nullptr;
};

class Xlate {
 public:
  Xlate() = default;
  ~Xlate() { reset(); }
  Xlate(const Xlate&) = delete;
  Xlate& operator=(const Xlate&) = delete;
  bool make(ULONG src_format, const Canvas& c) {
    reset();
    x_ = nx::gdi::create_xlate(nullptr, src_format, c.device_palette, c.geometry.surface_format);
    return x_ != nullptr;
  }
  void reset() {
    if (x_ != nullptr) nx::gdi::delete_xlate(x_);
    x_ = nullptr;
  }
  XLATEOBJ* get() const { return x_; }

 private:
  XLATEOBJ* x_ = nullptr;
};

std::string call_failed(const char* call) {
  return std::string("the driver could not take the page's pixels (") + call + " failed, error " +
         std::to_string(GetLastError()) + ")";
}

// ---- PDF ------------------------------------------------------------------------------------------

class PdfSource final : public PageSource {
 public:
  PdfSource(std::unique_ptr<PdfFile> file, const PdfOptions& options)
      : file_(std::move(file)), options_(options) {
    const int count = file_->page_count();
    first_ = std::clamp(options_.first_page, 0, count);
    last_ = options_.last_page < 0 ? count - 1 : std::min(options_.last_page, count - 1);
  }

  int page_count() const override { return std::max(0, last_ - first_ + 1); }

  bool start_page(int page, Canvas& canvas, std::string* error) override {
    const PdfPixels pixels = pixels_for(canvas);
    const double scale = page_scale(first_ + page, canvas.geometry);
    const double dpi_x = canvas.geometry.dpi_x * scale, dpi_y = canvas.geometry.dpi_y * scale;
    // The pages after the first are rendered ahead; a page with other settings starts the
    // rendering ahead again from itself.
    if (options_.render_ahead && page_count() > 1 &&
        (ahead_ == nullptr || !ahead_->serves(dpi_x, dpi_y, pixels, options_.slice_bytes))) {
      ahead_.reset();
      ahead_ = std::make_unique<PdfAhead>(*file_, first_ + page, last_, dpi_x, dpi_y, pixels,
                                          options_.slice_bytes);
    }
    slicer_ = std::make_unique<PdfSlicer>(*file_, first_ + page, dpi_x, dpi_y, pixels, options_.slice_bytes,
                                          ahead_.get());
    if (slicer_->page_width() <= 0) {
      *error = "page " + std::to_string(first_ + page + 1) + " of the PDF has no size";
      return false;
    }
    // At its own size the page's corner is the paper's corner, so a mark lands where it is on the
    // document page; a scaled page is centred in the printable area.
    const PageGeometry& g = canvas.geometry;
    origin_ = scale == 1.0
                  ? POINTL{-g.offset.x, -g.offset.y}
                  : POINTL{(g.width - slicer_->page_width()) / 2, (g.height - slicer_->page_height()) / 2};
    // Gray pages take their black-and-white rows from 1-bit pieces.
    if (!xlate_.make(format_of_bpp(bits_per_pixel(pixels)), canvas) ||
        (pixels == PdfPixels::gray8 && !xlate_mono_.make(BMF_1BPP, canvas))) {
      *error = "the engine could not translate the page's colours for the device";
      return false;
    }
    return true;
  }

  bool draw_band(Canvas& canvas, std::string* error) override {
    const POINTL at = origin_;
    // The PDF page in page coordinates.
    const RECTL doc{at.x, at.y, slicer_->page_width() + at.x, slicer_->page_height() + at.y};
    const RECTL page = canvas.page_rect();
    const RECTL area{std::max({doc.left, page.left, canvas.band.left}),
                     std::max({doc.top, page.top, canvas.band.top}),
                     std::min({doc.right, page.right, canvas.band.right}),
                     std::min({doc.bottom, page.bottom, canvas.band.bottom})};
    if (area.left >= area.right || area.top >= area.bottom) return true;
    for (LONG y = area.top; y < area.bottom;) {
      const PdfRaster* r = slicer_->slice_at(y - at.y, error);
      if (r == nullptr) return false;
      const LONG rows = std::min<LONG>(area.bottom, r->y + r->height + at.y) - y;
      const std::uint8_t* first = r->data + static_cast<std::size_t>(y - at.y - r->y) * r->stride;
      WrappedSurface src(first, r->width, rows, r->stride, r->bpp);
      if (src.get() == nullptr) {
        *error = "the engine could not wrap the rendered rows";
        return false;
      }
      const RECTL dest{area.left, y, area.right, y + rows};
      XLATEOBJ* xlo = r->bpp == 1 && xlate_mono_.get() != nullptr ? xlate_mono_.get() : xlate_.get();
      if (!canvas.copy_bits(src.get(), nullptr, xlo, dest, POINTL{area.left - at.x, 0})) {
        *error = call_failed("DrvCopyBits");
        return false;
      }
      y += rows;
    }
    return true;
  }

  void end_page() override {
    slicer_.reset();
    xlate_.reset();
    xlate_mono_.reset();
  }

 private:
  // 1 for a page printed at its own size; below 1 for a page shrunk into the printable area (a page
  // larger than the paper, or any page when every page is fitted), above 1 for one enlarged to it.
  double page_scale(int page, const PageGeometry& g) const {
    if (options_.scaling == PdfScaling::none || g.width <= 0 || g.height <= 0) return 1.0;
    int w = 0, h = 0;
    if (!file_->page_pixels(page, g.dpi_x, g.dpi_y, &w, &h) || w <= 0 || h <= 0) return 1.0;
    // PDF producers round page sizes to whole points and millimetres: 2 mm of tolerance.
    const double slack_x = g.dpi_x * 2 / 25.4, slack_y = g.dpi_y * 2 / 25.4;
    const bool oversize = w > g.paper.cx + slack_x || h > g.paper.cy + slack_y;
    if (options_.scaling == PdfScaling::shrink && !oversize) return 1.0;
    return std::min(static_cast<double>(g.width) / w, static_cast<double>(g.height) / h);
  }

  PdfPixels pixels_for(const Canvas& canvas) const {
    const bool one_bit = canvas.geometry.surface_format == BMF_1BPP;
    if (!one_bit) return PdfPixels::color24;  // mono1 only on 1-bpp devices
    if (options_.pixels != PdfPixels::color24 || !options_.gray_for_black_devices) return options_.pixels;
    constexpr FLONG kTakesBrushes = GCAPS_ARBRUSHOPAQUE | GCAPS_ARBRUSHTEXT;
    return (canvas.graphics_caps & kTakesBrushes) == kTakesBrushes ? PdfPixels::gray8 : PdfPixels::color24;
  }

  std::unique_ptr<PdfFile> file_;
  PdfOptions options_;
  int first_ = 0, last_ = -1;
  std::unique_ptr<PdfAhead> ahead_;  // before slicer_: slicers point to it
  std::unique_ptr<PdfSlicer> slicer_;
  POINTL origin_{};  // page coordinates of the rendered page's top-left corner
  Xlate xlate_;
  Xlate xlate_mono_;  // 1-bit pieces of gray pages
};

// ---- images ---------------------------------------------------------------------------------------

class ImageSource final : public PageSource {
 public:
  ImageSource(std::vector<std::uint8_t> file, int pages, const ImageOptions& options)
      : file_(std::move(file)), pages_(pages), options_(options) {}

  int page_count() const override { return pages_; }

  bool start_page(int page, Canvas& canvas, std::string* error) override {
    // The place comes from the file's headers; the pixels are then decoded at most at the size
    // they take on the page, so a large image is reduced while it is read, never held whole.
    ImageInfo info;
    if (!probe_image(file_, page, &info, error)) {
      *error = "page " + std::to_string(page + 1) + " of the image: " + *error;
      return false;
    }
    const PageGeometry& g = canvas.geometry;
    if (options_.placement == ImagePlacement::fit) {
      const double scale =
          std::min(static_cast<double>(g.width) / info.width, static_cast<double>(g.height) / info.height);
      const LONG w = std::max<LONG>(1, static_cast<LONG>(std::lround(info.width * scale)));
      const LONG h = std::max<LONG>(1, static_cast<LONG>(std::lround(info.height * scale)));
      const LONG x = (g.width - w) / 2, y = (g.height - h) / 2;
      dest_ = RECTL{x, y, x + w, y + h};
    } else {
      const double dx = info.dpi_x > 0 ? info.dpi_x : options_.default_dpi;
      const double dy = info.dpi_y > 0 ? info.dpi_y : options_.default_dpi;
      const LONG w = std::max<LONG>(1, static_cast<LONG>(std::lround(info.width * g.dpi_x / dx)));
      const LONG h = std::max<LONG>(1, static_cast<LONG>(std::lround(info.height * g.dpi_y / dy)));
      dest_ = RECTL{-g.offset.x, -g.offset.y, w - g.offset.x, h - g.offset.y};
    }
    if (!decode_image(file_, page, dest_.right - dest_.left, dest_.bottom - dest_.top, &image_, error)) {
      *error = "page " + std::to_string(page + 1) + " of the image: " + *error;
      return false;
    }
    surface_ = std::make_unique<WrappedSurface>(image_.pixels.data(), image_.width, image_.height,
                                                image_.stride, image_.bpp);
    if (surface_->get() == nullptr || !xlate_.make(format_of_bpp(image_.bpp), canvas)) {
      *error = "the engine could not take the image's pixels";
      return false;
    }
    return true;
  }

  bool draw_band(Canvas& canvas, std::string* error) override {
    const RECTL src{0, 0, image_.width, image_.height};
    const bool same_size =
        dest_.right - dest_.left == image_.width && dest_.bottom - dest_.top == image_.height;
    if (same_size) {
      if (!canvas.copy_bits(surface_->get(), nullptr, xlate_.get(), dest_, POINTL{0, 0})) {
        *error = call_failed("DrvCopyBits");
        return false;
      }
      return true;
    }
    // Bilevel images keep their hard edges; gray and colour are halftoned by the driver's screen.
    const ULONG mode = image_.bpp == 1 ? COLORONCOLOR : HALFTONE;
    if (!canvas.stretch_blt(surface_->get(), nullptr, nullptr, xlate_.get(), nullptr, POINTL{0, 0}, dest_,
                            src, nullptr, mode)) {
      *error = call_failed("DrvStretchBlt");
      return false;
    }
    return true;
  }

  void end_page() override {
    surface_.reset();
    xlate_.reset();
    image_ = LoadedImage{};
  }

 private:
  std::vector<std::uint8_t> file_;
  int pages_;
  ImageOptions options_;
  LoadedImage image_;
  std::unique_ptr<WrappedSurface> surface_;
  Xlate xlate_;
  RECTL dest_{};
};

}  // namespace

std::unique_ptr<PageSource> make_pdf_source(std::unique_ptr<PdfFile> file, const PdfOptions& options) {
  return std::make_unique<PdfSource>(std::move(file), options);
}

std::unique_ptr<PageSource> make_image_source(std::vector<std::uint8_t> file, const ImageOptions& options,
                                              std::string* error) {
  const int pages = image_page_count(file, error);
  if (pages <= 0) return nullptr;
  // The first page's headers are read now, so that a file that is no image or too large is
  // reported before the job starts (its pixels are decoded when the page is printed).
  ImageInfo first;
  if (!probe_image(file, 0, &first, error)) return nullptr;
  return std::make_unique<ImageSource>(std::move(file), pages, options);
}

}  // namespace nx::gdihost
