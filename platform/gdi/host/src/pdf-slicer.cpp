// PDF files through poppler-cpp, rendered in page-aligned slices.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "nx/gdihost-pdf.h"

namespace nx::gdihost {

namespace {

// poppler reports syntax problems of damaged files on stderr by default; the host reports its
// own clear error instead, so they are dropped.
void quiet_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

bool quarter_turned(const poppler::page& p) {
  const auto o = p.orientation();
  return o == poppler::page::landscape || o == poppler::page::seascape;
}

}  // namespace

struct PdfFile::Impl {
  std::unique_ptr<poppler::document> doc;
};

struct PdfSlicer::State {
  std::unique_ptr<poppler::page> page;
  poppler::page_renderer renderer;
  poppler::image image;  // the last slice
  int slice = -1;        // its grid index, -1 = none
  PdfRaster raster;
};

PdfFile::PdfFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfFile::~PdfFile() = default;

std::unique_ptr<PdfFile> PdfFile::open(const std::string& path, std::string* error) {
  quiet_poppler();
  auto impl = std::make_unique<Impl>();
  impl->doc.reset(poppler::document::load_from_file(path));
  if (!impl->doc) {
    *error = path + " cannot be opened as a PDF (missing, unreadable or damaged)";
    return nullptr;
  }
  if (impl->doc->is_locked()) {
    *error = path + " is protected by a password; remove the protection before printing it";
    return nullptr;
  }
  if (impl->doc->pages() <= 0) {
    *error = path + " has no pages";
    return nullptr;
  }
  return std::unique_ptr<PdfFile>(new PdfFile(std::move(impl)));
}

int PdfFile::page_count() const {
  return impl_->doc->pages();
}

bool PdfFile::page_pixels(int page, double dpi_x, double dpi_y, int* width, int* height) const {
  if (page < 0 || page >= page_count()) return false;
  std::unique_ptr<poppler::page> p(impl_->doc->create_page(page));
  if (!p) return false;
  const poppler::rectf box = p->page_rect(poppler::media_box);
  double w = box.width(), h = box.height();
  if (quarter_turned(*p)) std::swap(w, h);
  // The same rounding poppler applies to the bitmap of a whole page.
  *width = static_cast<int>(w * dpi_x / 72.0 + 0.5);
  *height = static_cast<int>(h * dpi_y / 72.0 + 0.5);
  return *width > 0 && *height > 0;
}

PdfSlicer::PdfSlicer(const PdfFile& file, int page, double dpi_x, double dpi_y, PdfPixels pixels,
                     std::size_t slice_bytes)
    : file_(file),
      page_(page),
      dpi_x_(dpi_x),
      dpi_y_(dpi_y),
      pixels_(pixels),
      state_(std::make_unique<State>()) {
  if (!file_.page_pixels(page, dpi_x, dpi_y, &width_, &height_)) {
    width_ = height_ = 0;
    return;
  }
  state_->page.reset(file_.impl_->doc->create_page(page));
  state_->renderer.set_render_hint(poppler::page_renderer::antialiasing, false);
  state_->renderer.set_render_hint(poppler::page_renderer::text_antialiasing, false);
  state_->renderer.set_render_hint(poppler::page_renderer::text_hinting, false);
  state_->renderer.set_image_format(pixels == PdfPixels::mono1 ? poppler::image::format_mono
                                                               : poppler::image::format_bgr24);
  const std::size_t row_bytes = pixels == PdfPixels::mono1 ? (static_cast<std::size_t>(width_) + 7) / 8
                                                           : static_cast<std::size_t>(width_) * 3;
  std::size_t rows = std::max<std::size_t>(1, slice_bytes / std::max<std::size_t>(1, row_bytes));
  if (rows >= 64) rows -= rows % 64;
  slice_rows_ = static_cast<int>(std::min<std::size_t>(rows, static_cast<std::size_t>(height_)));
}

PdfSlicer::~PdfSlicer() = default;

const PdfRaster* PdfSlicer::slice_at(int row, std::string* error) {
  if (!state_->page || row < 0 || row >= height_) {
    *error = "page " + std::to_string(page_ + 1) + " of the PDF cannot be rendered";
    return nullptr;
  }
  const int index = row / slice_rows_;
  if (index == state_->slice) return &state_->raster;
  // Free the previous slice first: memory holds one slice, not two.
  state_->image = poppler::image();
  state_->slice = -1;
  const int y = index * slice_rows_;
  const int h = std::min(slice_rows_, height_ - y);
  state_->image = state_->renderer.render_page(state_->page.get(), dpi_x_, dpi_y_, 0, y, width_, h);
  ++renders_;
  if (!state_->image.is_valid() || state_->image.width() < width_ || state_->image.height() < h) {
    *error = "poppler could not render page " + std::to_string(page_ + 1) + " (rows " + std::to_string(y) +
             ".." + std::to_string(y + h - 1) + "); is the PDF damaged?";
    state_->image = poppler::image();
    return nullptr;
  }
  state_->slice = index;
  PdfRaster& r = state_->raster;
  r.data = reinterpret_cast<const std::uint8_t*>(state_->image.const_data());
  r.x = 0;
  r.y = y;
  r.width = width_;
  r.height = h;
  r.stride = static_cast<std::size_t>(state_->image.bytes_per_row());
  r.bpp = pixels_ == PdfPixels::mono1 ? 1 : 24;
  return &r;
}

}  // namespace nx::gdihost
