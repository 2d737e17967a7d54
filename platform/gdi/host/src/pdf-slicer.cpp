// PDF files through poppler-cpp, rendered in page-aligned slices.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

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

poppler::image::format_enum image_format(PdfPixels pixels) {
  switch (pixels) {
    case PdfPixels::mono1:
      return poppler::image::format_mono;
    case PdfPixels::gray8:
      return poppler::image::format_gray8;
    case PdfPixels::color24:
      break;
  }
  return poppler::image::format_bgr24;
}

void set_up_renderer(poppler::page_renderer& renderer, PdfPixels pixels) {
  renderer.set_render_hint(poppler::page_renderer::antialiasing, false);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, false);
  renderer.set_render_hint(poppler::page_renderer::text_hinting, false);
  renderer.set_image_format(image_format(pixels));
}

// The size of a page in pixels at the resolution, as displayed (its own rotation applied).
bool page_size(poppler::document& doc, int page, double dpi_x, double dpi_y, int* width, int* height) {
  if (page < 0 || page >= doc.pages()) return false;
  std::unique_ptr<poppler::page> p(doc.create_page(page));
  if (!p) return false;
  const poppler::rectf box = p->page_rect(poppler::media_box);
  double w = box.width(), h = box.height();
  if (quarter_turned(*p)) std::swap(w, h);
  // The same rounding poppler applies to the bitmap of a whole page.
  *width = static_cast<int>(w * dpi_x / 72.0 + 0.5);
  *height = static_cast<int>(h * dpi_y / 72.0 + 0.5);
  return *width > 0 && *height > 0;
}

// Rows of a grid slice: as many as the budget holds, a multiple of 64 when it allows.
int grid_rows(int width, int height, PdfPixels pixels, std::size_t slice_bytes) {
  const std::size_t row_bytes = (static_cast<std::size_t>(width) * bits_per_pixel(pixels) + 7) / 8;
  std::size_t rows = std::max<std::size_t>(1, slice_bytes / std::max<std::size_t>(1, row_bytes));
  if (rows >= 64) rows -= rows % 64;
  return static_cast<int>(std::min<std::size_t>(rows, static_cast<std::size_t>(std::max(height, 1))));
}

// One piece of a page as poppler renders it: rows [y, y + h) in one pixel format.
struct Piece {
  int y = 0, h = 0;
  PdfPixels pixels = PdfPixels::color24;
  bool whole = false;  // the black-and-white page under the gray pieces, kept for the whole page
};

void add_grid(std::vector<Piece>& plan, int y0, int y1, int rows, PdfPixels pixels) {
  for (int y = y0; y < y1; y += rows) plan.push_back({y, std::min(rows, y1 - y), pixels, false});
}

// Rows of a page that hold anything but black and white, found on a gray rendering at a sixth of
// the resolution (a preview row stands for about six rows). A mark shows there within a preview
// pixel of its place, so every row near a preview row with gray is counted as gray.
std::vector<std::pair<int, int>> gray_rows(poppler::page& page, int height, double dpi_x, double dpi_y,
                                           poppler::page_renderer& renderer, bool* ok) {
  std::vector<std::pair<int, int>> ranges;
  const double scale = std::max(1.0, std::round(dpi_y / 100));
  renderer.set_image_format(poppler::image::format_gray8);
  const poppler::image preview = renderer.render_page(&page, dpi_x / scale, dpi_y / scale);
  *ok = preview.is_valid() && preview.format() == poppler::image::format_gray8;
  if (!*ok) return ranges;
  const auto* data = reinterpret_cast<const std::uint8_t*>(preview.const_data());
  for (int r = 0; r < preview.height(); ++r) {
    const std::uint8_t* row =
        data + static_cast<std::size_t>(r) * static_cast<std::size_t>(preview.bytes_per_row());
    bool gray = false;
    for (int x = 0; x < preview.width() && !gray; ++x) gray = row[x] != 0 && row[x] != 255;
    if (!gray) continue;
    const int y0 = std::max(0, static_cast<int>(std::floor((r - 2) * scale)));
    const int y1 = std::min(height, static_cast<int>(std::ceil((r + 3) * scale)));
    if (y0 >= y1) continue;
    if (!ranges.empty() && y0 <= ranges.back().second)
      ranges.back().second = std::max(ranges.back().second, y1);
    else
      ranges.emplace_back(y0, y1);
  }
  return ranges;
}

// The least resolution at which black-and-white rows of gray pages come from poppler's 1-bit
// output (see plan_page); a little under 600 for producers' rounding of page sizes.
constexpr double kOneBitMinDpi = 599.0;

// The pieces of a page in the order its rows first need them. Colour and poppler's 1-bit output
// are grid slices. Gray pages: poppler draws black and white nearly the same in its 1-bit output
// as in gray (no anti-aliasing, and its screen makes 0 black and 255 white), at an eighth of gray's
// memory and a fraction of its time, so rows of pure black and white (text, lines, frames) come
// from one 1-bit rendering of the page and only rows with gray or colour are rendered in gray, in
// grid slices of their own. A page mostly gray is rendered in gray grid slices alone.
std::vector<Piece> plan_page(poppler::page& page, int width, int height, double dpi_x, double dpi_y,
                             PdfPixels pixels, std::size_t slice_bytes, poppler::page_renderer& renderer) {
  std::vector<Piece> plan;
  const int rows = grid_rows(width, height, pixels, slice_bytes);
  if (pixels != PdfPixels::gray8) {
    add_grid(plan, 0, height, rows, pixels);
    return plan;
  }
  // poppler's 1-bit output draws a line thinner than about 2.8 pixels one pixel wide, where gray
  // draws it at its width: at 600 dpi and more that is a line under a third of a point, which
  // stays a hairline; below (shrunk pages, draft resolutions) every thin line would lose weight, so
  // such pages are rendered in gray alone.
  if (dpi_x < kOneBitMinDpi || dpi_y < kOneBitMinDpi) {
    add_grid(plan, 0, height, rows, pixels);
    return plan;
  }
  bool ok = false;
  const auto ranges = gray_rows(page, height, dpi_x, dpi_y, renderer, &ok);
  long gray = 0;
  for (const auto& r : ranges) gray += r.second - r.first;
  if (!ok || 2 * gray > height) {
    add_grid(plan, 0, height, rows, pixels);
    return plan;
  }
  // The 1-bit page is first needed at its first row outside the gray ranges.
  int first_bw = 0;
  for (const auto& r : ranges)
    if (r.first <= first_bw) first_bw = std::max(first_bw, r.second);
  bool whole_added = first_bw >= height;
  for (const auto& r : ranges) {
    if (!whole_added && first_bw < r.first) {
      plan.push_back({0, height, PdfPixels::mono1, true});
      whole_added = true;
    }
    add_grid(plan, r.first, r.second, rows, pixels);
  }
  if (!whole_added) plan.push_back({0, height, PdfPixels::mono1, true});
  return plan;
}

poppler::image render_piece(poppler::page_renderer& renderer, poppler::page& page, const Piece& piece,
                            int width, double dpi_x, double dpi_y) {
  renderer.set_image_format(image_format(piece.pixels));
  // poppler pads the rows of its 1-bit bitmaps to 4 bytes but copies them into the image it
  // returns as if they were not padded, which skews every row of a page whose byte width is not a
  // multiple of 4; rendered 32 pixels at a time (the rest is paper) the two agree.
  const int w = piece.pixels == PdfPixels::mono1 ? (width + 31) / 32 * 32 : width;
  return renderer.render_page(&page, dpi_x, dpi_y, 0, piece.y, w, piece.h);
}

bool piece_ok(const poppler::image& image, const Piece& piece, int width) {
  return image.is_valid() && image.width() >= width && image.height() >= piece.h;
}

}  // namespace

int bits_per_pixel(PdfPixels pixels) {
  switch (pixels) {
    case PdfPixels::mono1:
      return 1;
    case PdfPixels::gray8:
      return 8;
    case PdfPixels::color24:
      break;
  }
  return 24;
}

struct PdfFile::Impl {
  std::unique_ptr<poppler::document> doc;
  std::string path;  // for the document object of the slices rendered ahead
};

struct PdfSlicer::State {
  std::unique_ptr<poppler::page> page;
  poppler::page_renderer renderer;
  std::vector<Piece> plan;
  poppler::image whole;  // the plan's whole-page piece, once rendered
  int whole_index = -1;  // its index in the plan, -1 = none
  poppler::image image;  // the last other piece
  int slice = -1;        // its index in the plan, -1 = none
  PdfRaster raster;
};

// The thread that renders ahead, with its own document object (poppler's objects of one document
// are not shared between threads). For every page it hands over the page's plan, then the pieces
// in plan order through a queue holding at most one rendered piece: while the printing thread
// uses piece k, the thread renders piece k + 1 and then waits, so at most one piece beyond those
// in use exists and memory does not grow with the document.
struct PdfAhead::Impl {
  struct Item {
    int page = 0, index = 0;  // index -1: the page's plan
    bool ok = false;
    std::vector<Piece> plan;
    poppler::image image;
  };

  std::string path;
  int first = 0, last = -1;
  double dpi_x = 0, dpi_y = 0;
  PdfPixels pixels = PdfPixels::color24;
  std::size_t slice_bytes = 0;

  std::mutex mutex;            // guards ready, images, stop, finished
  std::condition_variable cv;  // signals a change of ready, stop or finished
  std::deque<Item> ready;      // plans and pieces not yet taken
  int images = 0;              // rendered pieces in ready: at most one
  bool stop = false;           // the printing thread is done with the pieces
  bool finished = false;       // the thread handed over its last piece (or failed)
  std::thread thread;

  void push(Item item) {
    std::lock_guard lock(mutex);
    if (item.index >= 0) ++images;
    ready.push_back(std::move(item));
    cv.notify_all();
  }

  void run() {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
    poppler::page_renderer renderer;
    set_up_renderer(renderer, pixels);
    bool ok = doc != nullptr && !doc->is_locked();
    for (int page = first; ok && page <= last; ++page) {
      int width = 0, height = 0;
      std::unique_ptr<poppler::page> p;
      ok = page_size(*doc, page, dpi_x, dpi_y, &width, &height);
      if (ok) p.reset(doc->create_page(page));
      ok = ok && p != nullptr;
      if (!ok) break;
      std::vector<Piece> plan = plan_page(*p, width, height, dpi_x, dpi_y, pixels, slice_bytes, renderer);
      push({page, -1, true, plan, {}});
      for (std::size_t index = 0; ok && index < plan.size(); ++index) {
        {
          std::unique_lock lock(mutex);
          cv.wait(lock, [&] { return stop || images == 0; });
          if (stop) return;
        }
        Item item{page,
                  static_cast<int>(index),
                  false,
                  {},
                  render_piece(renderer, *p, plan[index], width, dpi_x, dpi_y)};
        item.ok = ok = piece_ok(item.image, plan[index], width);
        push(std::move(item));
      }
    }
    std::lock_guard lock(mutex);
    finished = true;
    cv.notify_all();
  }

  // Item `index` of `page` when the thread made it; items before it are dropped (the printing
  // thread did not need them). False sends the caller to render it itself.
  bool take(int page, int index, Item* out) {
    std::unique_lock lock(mutex);
    for (;;) {
      cv.wait(lock, [&] { return !ready.empty() || finished; });
      if (ready.empty()) return false;
      Item& front = ready.front();
      const bool before = front.page < page || (front.page == page && front.index < index);
      const bool match = front.page == page && front.index == index && front.ok;
      if (!before && !match) return false;
      if (match) *out = std::move(front);
      if (front.index >= 0) --images;
      ready.pop_front();
      cv.notify_all();
      if (match) return true;
    }
  }
};

PdfAhead::PdfAhead(const PdfFile& file, int first_page, int last_page, double dpi_x, double dpi_y,
                   PdfPixels pixels, std::size_t slice_bytes)
    : impl_(std::make_unique<Impl>()) {
  Impl& a = *impl_;
  a.path = file.impl_->path;
  a.first = first_page;
  a.last = last_page;
  a.dpi_x = dpi_x;
  a.dpi_y = dpi_y;
  a.pixels = pixels;
  a.slice_bytes = slice_bytes;
  a.thread = std::thread([&a] { a.run(); });
}

PdfAhead::~PdfAhead() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stop = true;
    impl_->cv.notify_all();
  }
  impl_->thread.join();
}

bool PdfAhead::serves(double dpi_x, double dpi_y, PdfPixels pixels, std::size_t slice_bytes) const {
  return impl_->dpi_x == dpi_x && impl_->dpi_y == dpi_y && impl_->pixels == pixels &&
         impl_->slice_bytes == slice_bytes;
}

PdfFile::PdfFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfFile::~PdfFile() = default;

std::unique_ptr<PdfFile> PdfFile::open(const std::string& path, std::string* error) {
  quiet_poppler();
  auto impl = std::make_unique<Impl>();
  impl->path = path;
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
  return page_size(*impl_->doc, page, dpi_x, dpi_y, width, height);
}

PdfSlicer::PdfSlicer(const PdfFile& file, int page, double dpi_x, double dpi_y, PdfPixels pixels,
                     std::size_t slice_bytes, PdfAhead* ahead)
    : file_(file),
      page_(page),
      dpi_x_(dpi_x),
      dpi_y_(dpi_y),
      ahead_(ahead != nullptr && ahead->serves(dpi_x, dpi_y, pixels, slice_bytes) ? ahead : nullptr),
      state_(std::make_unique<State>()) {
  if (!file_.page_pixels(page, dpi_x, dpi_y, &width_, &height_)) {
    width_ = height_ = 0;
    return;
  }
  state_->page.reset(file_.impl_->doc->create_page(page));
  if (!state_->page) return;
  set_up_renderer(state_->renderer, pixels);
  slice_rows_ = grid_rows(width_, height_, pixels, slice_bytes);
  PdfAhead::Impl::Item plan;
  if (ahead_ != nullptr && ahead_->impl_->take(page, -1, &plan)) {
    state_->plan = std::move(plan.plan);
  } else {
    state_->plan =
        plan_page(*state_->page, width_, height_, dpi_x, dpi_y, pixels, slice_bytes, state_->renderer);
  }
  for (std::size_t i = 0; i < state_->plan.size(); ++i)
    if (state_->plan[i].whole) state_->whole_index = static_cast<int>(i);
}

PdfSlicer::~PdfSlicer() = default;

const PdfRaster* PdfSlicer::slice_at(int row, std::string* error) {
  State& st = *state_;
  if (!st.page || row < 0 || row >= height_) {
    *error = "page " + std::to_string(page_ + 1) + " of the PDF cannot be rendered";
    return nullptr;
  }
  // The piece of the row: a slice that holds it, else the whole-page piece, which then serves up
  // to the next slice.
  int index = -1;
  int limit = height_;
  for (std::size_t i = 0; i < st.plan.size(); ++i) {
    const Piece& p = st.plan[i];
    if (p.whole) continue;
    if (row >= p.y && row < p.y + p.h) {
      index = static_cast<int>(i);
      break;
    }
    if (p.y > row) limit = std::min(limit, p.y);
  }
  if (index < 0) index = st.whole_index;
  if (index < 0) {
    *error = "page " + std::to_string(page_ + 1) + " of the PDF has no slice for row " + std::to_string(row);
    return nullptr;
  }
  const Piece& piece = st.plan[static_cast<std::size_t>(index)];
  poppler::image& image = piece.whole ? st.whole : st.image;
  const bool have = piece.whole ? st.whole.is_valid() : st.slice == index;
  if (!have) {
    // Free the previous slice first: memory holds one slice (and the whole-page piece), not more.
    if (!piece.whole) {
      st.image = poppler::image();
      st.slice = -1;
    }
    PdfAhead::Impl::Item item;
    if (ahead_ != nullptr && ahead_->impl_->take(page_, index, &item)) {
      image = std::move(item.image);
    } else {
      image = render_piece(st.renderer, *st.page, piece, width_, dpi_x_, dpi_y_);
      ++renders_;
    }
    if (!piece_ok(image, piece, width_)) {
      *error = "poppler could not render page " + std::to_string(page_ + 1) + " (rows " +
               std::to_string(piece.y) + ".." + std::to_string(piece.y + piece.h - 1) +
               "); is the PDF damaged?";
      image = poppler::image();
      return nullptr;
    }
    if (!piece.whole) st.slice = index;
  }
  PdfRaster& r = st.raster;
  r.data = reinterpret_cast<const std::uint8_t*>(image.const_data());
  r.x = 0;
  r.y = piece.y;
  r.width = width_;
  r.height = piece.whole ? limit : piece.h;
  r.stride = static_cast<std::size_t>(image.bytes_per_row());
  r.bpp = bits_per_pixel(piece.pixels);
  return &r;
}

}  // namespace nx::gdihost
