// Drawing scripts played into a driver: each command becomes one hooked call with engine objects
// (brushes, paths, fonts, strings, bitmaps) made once per page and replayed in every band.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "nx/gdihost-canvas.h"
#include "nx/gdihost-sources.h"
#include "nx/image-file.h"
#include "nx/lasterror.h"
#include "nx/strings.h"

namespace nx::gdihost {

using imagefile::decode_image;
using imagefile::LoadedImage;
using imagefile::read_file_bytes;

namespace {

// Plays a parsed drawing script into a driver one page at a time. start_page sends the page's
// escapes, then prepares every draw command once. PageObjects makes and caches the engine objects
// for that page's device, and they are released at end_page. Script bitmaps are made on first use
// and kept for the whole document. draw_band then replays the prepared commands in script order in
// every band, so the calls must come as start_page, any number of draw_band, then end_page. A
// drawing call that fails is counted in the canvas report and does not stop the page.
POINTFIX fix(PointFix p) {
  return POINTFIX{p.x, p.y};
}
RECTL rectl(const RectI& r) {
  return RECTL{r.left, r.top, r.right, r.bottom};
}
// Widens an 8-bit channel to the 16-bit range of gradient vertices by shifting it into the high
// byte, so 0xFF becomes 0xFF00 rather than 0xFFFF.
COLOR16 c16(std::uint8_t v) {
  return static_cast<COLOR16>(v << 8);
}

// A bitmap of the script as an engine surface (kept for the whole document).
struct Bitmap {
  HBITMAP hbm = nullptr;
  SURFOBJ* pso = nullptr;
  LoadedImage file_image;  // pixels of a file bitmap (the surface lives over them)
  int width = 0, height = 0, bpp = 0;
  // The surface is unlocked before it is deleted; either pointer may be null when making the
  // surface stopped partway.
  ~Bitmap() {
    if (pso != nullptr) EngUnlockSurface(pso);
    if (hbm != nullptr) EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
  }
};

// Engine objects of one page, made for the page's device and released with the page.
class PageObjects {
 public:
  // Keeps a reference to the canvas for its hdev, palette and geometry, so the object must not
  // outlive that canvas.
  explicit PageObjects(const Canvas& c) : canvas_(c) {}
  // Frees every object made for the page. Clips are Region values and go away with their map.
  ~PageObjects() {
    for (auto& [k, b] : brushes_) nx::gdi::delete_brush(b);
    for (auto& [k, b] : pen_brushes_) nx::gdi::delete_brush(b);
    for (auto& [k, x] : xlates_) nx::gdi::delete_xlate(x);
    for (auto* p : paths_) EngDeletePath(p);
    for (auto* s : strings_) nx::gdi::delete_string(s);
    for (auto* f : fonts_) nx::gdi::delete_font(f);
    for (auto* b : extra_brushes_) nx::gdi::delete_brush(b);
    if (xform_ != nullptr) nx::gdi::delete_xform(xform_);
  }
  PageObjects(const PageObjects&) = delete;
  PageObjects& operator=(const PageObjects&) = delete;

  BRUSHOBJ* brush(const BrushSpec* spec);
  // Not cached: each call makes a new brush. It is listed in extra_brushes_ so that it is still
  // freed with the page.
  BRUSHOBJ* solid(Rgb color) {
    BRUSHOBJ* b = nx::gdi::create_solid_brush(canvas_.hdev, color.colorref());
    if (b != nullptr) extra_brushes_.push_back(b);
    return b;
  }
  // Cached by the spec's address, so commands sharing one PenSpec share one brush. Only the pen's
  // colour goes into the brush; width and style travel separately in a Stroke.
  BRUSHOBJ* pen_brush(const PenSpec* spec) {
    auto it = pen_brushes_.find(spec);
    if (it != pen_brushes_.end()) return it->second;
    BRUSHOBJ* b = nx::gdi::create_solid_brush(canvas_.hdev, spec->color.colorref());
    if (b != nullptr) pen_brushes_[spec] = b;
    return b;
  }
  // A null result means the command is unclipped. Returned pointers stay valid while more clips
  // are added, because std::map never moves its elements on insertion.
  const PageClip* clip(const ClipSpec* spec) {
    if (spec->kind == ClipKind::none) return nullptr;
    auto it = clips_.find(spec);
    if (it != clips_.end()) return &it->second;
    std::vector<RECTL> rects;
    for (const auto& r : spec->rects) rects.push_back(rectl(r));
    return &clips_.emplace(spec, nx::gdi::Region::from_rects(rects)).first->second;
  }
  // One translation per source pixel format, from that format to the device palette. A failed
  // creation is not cached, so a later call tries again.
  XLATEOBJ* xlate(ULONG src_format) {
    auto it = xlates_.find(src_format);
    if (it != xlates_.end()) return it->second;
    XLATEOBJ* x =
        nx::gdi::create_xlate(nullptr, src_format, canvas_.device_palette, canvas_.geometry.surface_format);
    if (x != nullptr) xlates_[src_format] = x;
    return x;
  }
  // A single identity transform is made on first use and shared by every stroke on the page.
  XFORMOBJ* identity() {
    if (xform_ == nullptr) xform_ = nx::gdi::create_xform(XFORML{1, 0, 0, 1, 0, 0});
    return xform_;
  }
  PATHOBJ* path(const PathSpec& spec);
  FONTOBJ* font(const TextOp& op);
  STROBJ* text(FONTOBJ* font, const TextOp& op) {
    STROBJ* s = nx::gdi::create_string(font, op.text, POINTL{op.origin.x, op.origin.y});
    if (s != nullptr) strings_.push_back(s);
    return s;
  }

 private:
  const Canvas& canvas_;
  // Keyed by the spec's address rather than its content, so two equal but separate specs get two
  // brushes.
  std::map<const BrushSpec*, BRUSHOBJ*> brushes_;
  std::map<const PenSpec*, BRUSHOBJ*> pen_brushes_;
  std::map<const ClipSpec*, nx::gdi::Region> clips_;
  std::map<ULONG, XLATEOBJ*> xlates_;
  std::vector<PATHOBJ*> paths_;
  std::vector<STROBJ*> strings_;
  std::vector<FONTOBJ*> fonts_;
  std::vector<BRUSHOBJ*> extra_brushes_;
  XFORMOBJ* xform_ = nullptr;
};

// A brush that fails to be made is not cached and returns null. The caller decides whether that is
// an error.
BRUSHOBJ* PageObjects::brush(const BrushSpec* spec) {
  if (spec->kind == BrushKind::none) return nullptr;
  auto it = brushes_.find(spec);
  if (it != brushes_.end()) return it->second;
  BRUSHOBJ* b = nullptr;
  switch (spec->kind) {
    case BrushKind::none:
      break;
    case BrushKind::solid:
      b = nx::gdi::create_solid_brush(canvas_.hdev, spec->color.colorref());
      break;
    case BrushKind::hatch:
      // An application's default background is opaque white.
      b = nx::gdi::create_hatch_brush(canvas_.hdev, static_cast<ULONG>(spec->hatch), spec->color.colorref(),
                                      Rgb{255, 255, 255}.colorref(), false);
      break;
    case BrushKind::pattern: {
      HBITMAP hbm = EngCreateBitmap(SIZEL{spec->width, spec->height}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
      SURFOBJ* pso = hbm != nullptr ? EngLockSurface(reinterpret_cast<HSURF>(hbm)) : nullptr;
      // Bit value 0 of the pattern takes color0 and bit value 1 takes color1, through this
      // two-entry indexed palette.
      ULONG colors[2] = {spec->color0.colorref(), spec->color1.colorref()};
      HPALETTE pal = EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
      if (pso != nullptr && pal != nullptr) {
        // Script rows are packed to whole bytes, so a width of 10 gives 2 bytes. Each row is
        // copied into the surface at its own lDelta, which may be wider.
        const std::size_t row = static_cast<std::size_t>((spec->width + 7) / 8);
        for (int y = 0; y < spec->height; ++y) {
          std::memcpy(static_cast<BYTE*>(pso->pvScan0) + static_cast<std::ptrdiff_t>(y) * pso->lDelta,
                      spec->rows.data() + static_cast<std::size_t>(y) * row, row);
        }
        b = nx::gdi::create_pattern_brush(canvas_.hdev, pso, pal);
      }
      // The temporary palette and surface are released whether or not the pattern brush was made.
      if (pal != nullptr) EngDeletePalette(pal);
      if (pso != nullptr) EngUnlockSurface(pso);
      if (hbm != nullptr) EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
      break;
    }
  }
  if (b != nullptr) brushes_[spec] = b;
  return b;
}

PATHOBJ* PageObjects::path(const PathSpec& spec) {
  PATHOBJ* p = nx::gdi::create_path();
  if (p == nullptr) return nullptr;
  // The path is listed before any segment is added, so a path that fails partway is still freed
  // with the page.
  paths_.push_back(p);
  for (const auto& op : spec.ops) {
    bool ok = true;
    switch (op.kind) {
      case PathOpKind::moveto:
        ok = nx::gdi::path_move_to(p, fix(op.p[0]));
        break;
      case PathOpKind::lineto:
        ok = nx::gdi::path_line_to(p, fix(op.p[0]));
        break;
      case PathOpKind::bezierto:
        ok = nx::gdi::path_bezier_to(p, fix(op.p[0]), fix(op.p[1]), fix(op.p[2]));
        break;
      case PathOpKind::closefigure:
        ok = nx::gdi::path_close(p);
        break;
    }
    if (!ok) return nullptr;
  }
  return p;
}

FONTOBJ* PageObjects::font(const TextOp& op) {
  // Sizes are in 1/16 units, either pixels or points. As an example, 12 pt is stored as 192, and
  // at 600 dpi that gives 192/16 × 600/72 = 100 pixels.
  const double em = op.size_in_pixels ? op.size / 16.0 : op.size / 16.0 * canvas_.geometry.dpi_y / 72.0;
  // The angle is stored in tenths of a degree, so 450 becomes 45.0.
  FONTOBJ* f = nx::gdi::create_font(nx::to_utf8(op.font), em, op.angle_tenths / 10.0);
  if (f != nullptr) fonts_.push_back(f);
  return f;
}

// Cosmetic styles in style units, geometric ones in multiples of the pen's width.
std::vector<float> style_of(const PenSpec& pen) {
  switch (pen.style) {
    case LineStyle::solid:
      return {};
    case LineStyle::dash:
      return {6, 2};
    case LineStyle::dot:
      return {1, 1};
    case LineStyle::dashdot:
      return {6, 2, 1, 2};
    case LineStyle::dashdotdot:
      return {6, 2, 1, 2, 1, 2};
    case LineStyle::custom:
      break;
  }
  // Custom dashes are passed through unchanged; the caller decides their units.
  return std::vector<float>(pen.dashes.begin(), pen.dashes.end());
}

// attrs.pstyle points into this object's own style vector. A copied Stroke would still point at
// the original vector, so each one must stay where stroke_of filled it.
struct Stroke {
  LINEATTRS attrs{};
  std::vector<FLOAT_LONG> style;
  // How far, in device pixels, the stroke may reach beyond the path, passed to the stroke calls;
  // it is set in stroke_of.
  LONG margin = 1;
};

void stroke_of(const PenSpec& pen, Stroke* out) {
  Stroke& s = *out;
  const std::vector<float> units = style_of(pen);
  // Pen width is in 1/16 pixel, so 32 means 2 pixels.
  const float width = pen.width / 16.0f;
  for (float u : units) {
    FLOAT_LONG v{};
    // Predefined geometric styles are scaled by the width, so a dash at 2 px becomes {12, 4}.
    // Custom geometric dashes stay as given, and cosmetic ones become integer style units.
    if (pen.geometric && pen.style != LineStyle::custom) {
      v.e = u * width;
    } else if (pen.geometric) {
      v.e = u;
    } else {
      v.l = static_cast<LONG>(u);
    }
    s.style.push_back(v);
  }
  LINEATTRS& a = s.attrs;
  // LA_STYLED is set only when there is a style array to point at.
  a.fl = (pen.geometric ? LA_GEOMETRIC : 0) | (s.style.empty() ? 0 : LA_STYLED);
  a.iJoin = pen.join == LineJoin::round ? JOIN_ROUND : pen.join == LineJoin::bevel ? JOIN_BEVEL : JOIN_MITER;
  a.iEndCap = pen.cap == LineCap::round    ? ENDCAP_ROUND
              : pen.cap == LineCap::square ? ENDCAP_SQUARE
                                           : ENDCAP_BUTT;
  if (pen.geometric) {
    a.elWidth.e = width;
  } else {
    // Cosmetic lines are always given a width of 1.
    a.elWidth.l = 1;
  }
  a.eMiterLimit = 10.0f;
  a.cstyle = static_cast<ULONG>(s.style.size());
  a.pstyle = s.style.empty() ? nullptr : s.style.data();
  // Miter joins reach out up to the miter limit times half the width.
  const float reach = pen.geometric ? width / 2 * (pen.join == LineJoin::miter ? a.eMiterLimit : 1.5f) : 1;
  s.margin = static_cast<LONG>(std::ceil(reach)) + 1;
}

// A ROP3 reads the pattern when its result changes with the pattern bit.
constexpr bool rop3_uses_pattern(ULONG r) {
  // In a ROP3 the high nibble is the result for pattern bit 1 and the low nibble for pattern bit
  // 0. SRCCOPY (0xCC) has equal nibbles and ignores the pattern, while PATCOPY (0xF0) does not.
  return ((r >> 4) ^ r) & 0x0F;
}

class ScriptSource final : public PageSource {
 public:
  ScriptSource(Script script, std::string base_dir)
      : script_(std::move(script)), base_dir_(std::move(base_dir)) {
    // One empty slot per script bitmap, filled by bitmap() the first time a command uses it.
    bitmaps_.resize(script_.bitmaps.size());
  }

  int page_count() const override { return static_cast<int>(script_.pages.size()); }

  // A page with no setup yields an empty change, so the settings in force carry over.
  SettingsChange settings_before(int page) const override {
    SettingsChange c;
    const auto& setup = script_.pages[static_cast<std::size_t>(page)].setup;
    if (setup) {
      c.paper = setup->paper;
      c.orientation = setup->orientation;
      c.dpi = setup->dpi;
      c.copies = setup->copies;
    }
    return c;
  }

  bool start_page(int page, Canvas& canvas, std::string* error) override;
  bool draw_band(Canvas& canvas, std::string* error) override;
  // Prepared entries hold raw pointers into objects_, so draw_band must not run again until the
  // next start_page has rebuilt them.
  void end_page() override { objects_.reset(); }

 private:
  struct Prepared;  // per command of the page
  const Bitmap* bitmap(int index, std::string* error);
  bool prepare(const DrawCommand& cmd, Prepared* p, std::string* error);
  bool play(Canvas& canvas, const DrawCommand& cmd, Prepared& p, std::string* error);
  static bool source_rect(const DrawCommand& cmd, const Bitmap& b, const std::optional<RectI>& r, RECTL* out,
                          std::string* error);

  // Declared before bitmaps_, so it is destroyed after them. Surfaces over script pixels never
  // outlive those pixels.
  Script script_;
  std::string base_dir_;
  std::vector<std::unique_ptr<Bitmap>> bitmaps_;
  std::unique_ptr<PageObjects> objects_;
  // Parallel to page_->draws: entry i holds the objects for draw command i.
  std::vector<std::unique_ptr<Prepared>> prepared_;
  // Set by start_page and read by draw_band.
  const ScriptPage* page_ = nullptr;
};

struct ScriptSource::Prepared {
  BRUSHOBJ* brush = nullptr;
  BRUSHOBJ* pen = nullptr;
  const PageClip* clip = nullptr;
  PATHOBJ* path = nullptr;
  Stroke stroke;
  FONTOBJ* font = nullptr;
  STROBJ* text = nullptr;
  BRUSHOBJ* opaque = nullptr;
  RECTL opaque_rect{};
  RECTL extra[3]{};
  LONG margin = 0;
  const Bitmap* src = nullptr;
  const Bitmap* mask = nullptr;
  XLATEOBJ* xlo = nullptr;
  RECTL src_rect{};
  std::vector<TRIVERTEX> vertices;
  GRADIENT_RECT grect{0, 1};
  GRADIENT_TRIANGLE gtri{0, 1, 2};
  RECTL extents{};
  BLENDOBJ blend{};
};

const Bitmap* ScriptSource::bitmap(int index, std::string* error) {
  // A slot left empty by an earlier failure is tried again, and the error is reported again.
  auto& slot = bitmaps_[static_cast<std::size_t>(index)];
  if (slot) return slot.get();
  const ScriptBitmap& sb = script_.bitmaps[static_cast<std::size_t>(index)];
  auto b = std::make_unique<Bitmap>();
  const std::uint8_t* bits = sb.bits.data();
  // Script pixels have no row padding: 10 px at 1 bpp is 2 bytes per row, and 3 px at 24 bpp is 9.
  std::size_t stride = (static_cast<std::size_t>(sb.width) * static_cast<std::size_t>(sb.bpp) + 7) / 8;
  b->width = sb.width;
  b->height = sb.height;
  b->bpp = sb.bpp;
  if (!sb.file.empty()) {
    // A relative file name is resolved against base_dir_.
    const std::filesystem::path p = std::filesystem::path(sb.file).is_absolute()
                                        ? std::filesystem::path(sb.file)
                                        : std::filesystem::path(base_dir_) / sb.file;
    std::vector<std::uint8_t> data;
    std::string why;
    // Decoded at full size. The file's own width, height and bpp then replace the script's values.
    if (!read_file_bytes(p.string(), &data, &why) || !decode_image(data, 0, &b->file_image, &why)) {
      *error = "line " + std::to_string(sb.line) + ": bitmap '" + sb.name + "': " + why;
      return nullptr;
    }
    bits = b->file_image.pixels.data();
    stride = b->file_image.stride;
    b->width = b->file_image.width;
    b->height = b->file_image.height;
    b->bpp = b->file_image.bpp;
  }
  // The surface lies over either file_image or the script's bytes without copying them, so those
  // bytes must stay in place as long as the Bitmap lives.
  b->hbm = EngCreateBitmap(SIZEL{b->width, b->height}, static_cast<LONG>(stride), format_of_bpp(b->bpp),
                           BMF_TOPDOWN, const_cast<std::uint8_t*>(bits));
  if (b->hbm != nullptr) b->pso = EngLockSurface(reinterpret_cast<HSURF>(b->hbm));
  // If the bitmap was made but could not be locked, b's destructor deletes it when b goes out of
  // scope.
  if (b->pso == nullptr) {
    *error = "line " + std::to_string(sb.line) + ": the engine could not make a surface for bitmap '" +
             sb.name + "'";
    return nullptr;
  }
  slot = std::move(b);
  return slot.get();
}

bool ScriptSource::source_rect(const DrawCommand& cmd, const Bitmap& b, const std::optional<RectI>& r,
                               RECTL* out, std::string* error) {
  *out = r ? rectl(*r) : RECTL{0, 0, b.width, b.height};
  if (out->left < 0 || out->top < 0 || out->right > b.width || out->bottom > b.height) {
    *error = "line " + std::to_string(cmd.line) + ": the source rectangle lies outside the bitmap (" +
             std::to_string(b.width) + " x " + std::to_string(b.height) + ")";
    return false;
  }
  return true;
}

bool ScriptSource::start_page(int page, Canvas& canvas, std::string* error) {
  page_ = &script_.pages[static_cast<std::size_t>(page)];
  // Escapes go to the driver before any drawing is prepared. Their results and output bytes are
  // not used.
  for (const auto& e : page_->escapes) {
    // The input is copied because escape takes a writable pointer.
    std::vector<std::uint8_t> in = e.input;
    std::vector<std::uint8_t> out(e.output_bytes);
    canvas.escape(e.code, static_cast<ULONG>(in.size()), in.empty() ? nullptr : in.data(), e.output_bytes,
                  out.empty() ? nullptr : out.data());
  }
  // Replacing objects_ frees the previous page's objects if end_page was not called.
  objects_ = std::make_unique<PageObjects>(canvas);
  prepared_.clear();
  for (const auto& cmd : page_->draws) {
    auto p = std::make_unique<Prepared>();
    // On failure prepared_ holds only the commands before the failing one, so the page must not be
    // drawn.
    if (!prepare(cmd, p.get(), error)) return false;
    prepared_.push_back(std::move(p));
  }
  return true;
}

bool ScriptSource::prepare(const DrawCommand& cmd, Prepared* p, std::string* error) {
  const std::string line = "line " + std::to_string(cmd.line) + ": ";
  const auto engine_failed = [&](const char* what) {
    *error =
        line + "the engine could not make the " + what + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  };
  // A clip and a brush are looked up for every command, including kinds that never use them.
  p->clip = objects_->clip(cmd.state.clip.get());
  p->brush = objects_->brush(cmd.state.brush.get());
  // A missing brush is an error only when the state asked for one.
  if (cmd.state.brush->kind != BrushKind::none && p->brush == nullptr) return engine_failed("brush");
  const auto need_path = [&](const PathSpec& spec) {
    p->path = objects_->path(spec);
    return p->path != nullptr;
  };
  const auto need_bitmap = [&](int index, const Bitmap** out) {
    *out = bitmap(index, error);
    return *out != nullptr;
  };
  const auto need_xlate = [&](const Bitmap* b) {
    p->xlo = objects_->xlate(format_of_bpp(b->bpp));
    return p->xlo != nullptr;
  };
  return std::visit(
      [&](const auto& op) -> bool {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, FillOp>) {
          // engine_failed sets the message and returns false, so a missing path fails the command.
          return need_path(op.path) || engine_failed("path");
        } else if constexpr (std::is_same_v<T, StrokeOp> || std::is_same_v<T, StrokeFillOp>) {
          // The stroke attributes come from the same pen whose colour becomes the pen brush.
          stroke_of(*cmd.state.pen, &p->stroke);
          p->pen = objects_->pen_brush(cmd.state.pen.get());
          if (p->pen == nullptr) return engine_failed("pen");
          return need_path(op.path) || engine_failed("path");
        } else if constexpr (std::is_same_v<T, LineOp>) {
          p->pen = objects_->pen_brush(cmd.state.pen.get());
          return p->pen != nullptr || engine_failed("pen");
        } else if constexpr (std::is_same_v<T, PaintOp>) {
          return true;
        } else if constexpr (std::is_same_v<T, TextOp>) {
          p->font = objects_->font(op);
          if (p->font == nullptr) {
            *error = line + "no font can be found for \"" + nx::to_utf8(op.font) + "\"";
            return false;
          }
          p->text = objects_->text(p->font, op);
          p->pen = objects_->solid(op.color);
          if (p->text == nullptr || p->pen == nullptr) return engine_failed("text");
          // The string's background box gives the text height: with em = 100, lines are 5 thick,
          // the underline starts 10 below the baseline and the strike-out 25 above it.
          const RECTL box = p->text->rclBkGround;
          const LONG em = std::max<LONG>(1, box.bottom - box.top);
          p->margin = em;
          if (op.background) {
            p->opaque = objects_->solid(*op.background);
            if (p->opaque == nullptr) return engine_failed("background brush");
            p->opaque_rect = box;
          }
          // Underline and strike-out are rectangles along an unrotated baseline only.
          int n = 0;
          const LONG thick = std::max<LONG>(1, em / 18);
          if (op.angle_tenths == 0 && op.underline) {
            const LONG top = op.origin.y + std::max<LONG>(1, em / 10);
            p->extra[n++] = RECTL{box.left, top, box.right, top + thick};
          }
          if (op.angle_tenths == 0 && op.strikeout) {
            const LONG top = op.origin.y - em / 4;
            p->extra[n++] = RECTL{box.left, top, box.right, top + thick};
          }
          return true;
        } else if constexpr (std::is_same_v<T, BitBltOp>) {
          if (op.source >= 0 && (!need_bitmap(op.source, &p->src) || !need_xlate(p->src))) {
            // A failed bitmap load has already written its message, so an empty error means the
            // translation failed. This relies on *error being empty on entry.
            return !error->empty() ? false : engine_failed("colour translation");
          }
          // The mask gets no colour translation; only 1-bit masks are taken.
          if (op.mask >= 0) {
            if (!need_bitmap(op.mask, &p->mask)) return false;
            if (p->mask->bpp != 1) {
              *error = line + "the mask bitmap must have 1 bit per pixel";
              return false;
            }
          }
          return true;
        } else if constexpr (std::is_same_v<T, GradientRectOp>) {
          // The two vertices are opposite corners at full alpha; grect already refers to vertices
          // 0 and 1.
          p->vertices = {
              TRIVERTEX{op.rect.left, op.rect.top, c16(op.from.r), c16(op.from.g), c16(op.from.b), 0xFF00},
              TRIVERTEX{op.rect.right, op.rect.bottom, c16(op.to.r), c16(op.to.g), c16(op.to.b), 0xFF00}};
          p->extents = rectl(op.rect);
          return true;
        } else if constexpr (std::is_same_v<T, GradientTriangleOp>) {
          // The extents are exclusive on the right and bottom: corners (0,0), (10,0) and (5,8)
          // give {0, 0, 11, 9}.
          RECTL e{op.at[0].x, op.at[0].y, op.at[0].x + 1, op.at[0].y + 1};
          for (int i = 0; i < 3; ++i) {
            p->vertices.push_back(TRIVERTEX{op.at[i].x, op.at[i].y, c16(op.color[i].r), c16(op.color[i].g),
                                            c16(op.color[i].b), 0xFF00});
            e = RECTL{std::min(e.left, op.at[i].x), std::min(e.top, op.at[i].y),
                      std::max(e.right, op.at[i].x + 1), std::max(e.bottom, op.at[i].y + 1)};
          }
          p->extents = e;
          return true;
        } else {
          // copybits, stretch, plgblt, alphablend, transparent: a source bitmap and its rectangle.
          if (!need_bitmap(op.source, &p->src)) return false;
          if (!need_xlate(p->src)) return engine_failed("colour translation");
          if (!source_rect(cmd, *p->src, op.source_rect, &p->src_rect, error)) return false;
          if constexpr (std::is_same_v<T, AlphaBlendOp>) {
            if (op.per_pixel && p->src->bpp != 32) {
              *error = line + "perpixel needs a 32 bpp source bitmap (B,G,R,A)";
              return false;
            }
            // The constant alpha always applies; AC_SRC_ALPHA also uses the source's own alpha
            // channel.
            p->blend.BlendFunction =
                BLENDFUNCTION{AC_SRC_OVER, 0, op.alpha, static_cast<BYTE>(op.per_pixel ? AC_SRC_ALPHA : 0)};
          }
          return true;
        }
      },
      cmd.op);
}

bool ScriptSource::draw_band(Canvas& canvas, std::string* error) {
  // The same commands are replayed in each band; clipping to the band is left to the canvas.
  for (std::size_t i = 0; i < page_->draws.size(); ++i) {
    if (!play(canvas, page_->draws[i], *prepared_[i], error)) return false;
  }
  return true;
}

// A drawing call that fails is the driver's answer for that call (it may refuse one object and
// print the rest), so the page goes on; it is counted and the first one is reported.
bool ScriptSource::play(Canvas& canvas, const DrawCommand& cmd, Prepared& p, std::string* error) {
  (void)error;
  // Every brush-using call shares the command's brush origin.
  const POINTL org{cmd.state.brush_org.x, cmd.state.brush_org.y};
  // Names the call for the failure report.
  const char* call = "";
  const BOOL ok = std::visit(
      [&](const auto& op) -> BOOL {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, FillOp>) {
          call = "DrvFillPath";
          return canvas.fill_path(p.path, p.clip, p.brush, org, op.mix,
                                  op.mode == FillMode::winding ? FP_WINDINGMODE : FP_ALTERNATEMODE);
        } else if constexpr (std::is_same_v<T, StrokeOp>) {
          call = "DrvStrokePath";
          return canvas.stroke_path(p.path, p.clip, objects_->identity(), p.pen, org, &p.stroke.attrs, op.mix,
                                    p.stroke.margin);
        } else if constexpr (std::is_same_v<T, StrokeFillOp>) {
          call = "DrvStrokeAndFillPath";
          return canvas.stroke_and_fill_path(
              p.path, p.clip, objects_->identity(), p.pen, &p.stroke.attrs, p.brush, org, op.mix,
              op.mode == FillMode::winding ? FP_WINDINGMODE : FP_ALTERNATEMODE, p.stroke.margin);
        } else if constexpr (std::is_same_v<T, LineOp>) {
          call = "DrvLineTo";
          return canvas.line_to(p.clip, p.pen, POINTL{op.from.x, op.from.y}, POINTL{op.to.x, op.to.y},
                                op.mix);
        } else if constexpr (std::is_same_v<T, PaintOp>) {
          call = "DrvPaint";
          return canvas.paint(p.clip, p.brush, org, op.mix);
        } else if constexpr (std::is_same_v<T, TextOp>) {
          call = "DrvTextOut";
          return canvas.text_out(
              p.text, p.font, p.clip, p.extra[0].right != p.extra[0].left ? p.extra : nullptr,
              p.opaque != nullptr ? &p.opaque_rect : nullptr, p.pen, p.opaque, 0x0D0D, p.margin);
        } else if constexpr (std::is_same_v<T, BitBltOp>) {
          call = "DrvBitBlt";
          const POINTL at{op.source_at.x, op.source_at.y}, mat{op.mask_at.x, op.mask_at.y};
          // As the engine does, the brush goes along only when the ROP reads the pattern.
          const bool pattern = rop3_uses_pattern(op.rop4 & 0xFF) || rop3_uses_pattern((op.rop4 >> 8) & 0xFF);
          return canvas.bit_blt(p.src ? p.src->pso : nullptr, p.mask ? p.mask->pso : nullptr, p.clip, p.xlo,
                                rectl(op.dest), p.src ? &at : nullptr, p.mask ? &mat : nullptr,
                                pattern ? p.brush : nullptr, org, op.rop4);
        } else if constexpr (std::is_same_v<T, CopyBitsOp>) {
          call = "DrvCopyBits";
          // Copies have no stretching: the destination takes the source rectangle's size at
          // op.dest.
          const RECTL dest{op.dest.x, op.dest.y, op.dest.x + (p.src_rect.right - p.src_rect.left),
                           op.dest.y + (p.src_rect.bottom - p.src_rect.top)};
          return canvas.copy_bits(p.src->pso, p.clip, p.xlo, dest, POINTL{p.src_rect.left, p.src_rect.top});
        } else if constexpr (std::is_same_v<T, StretchOp>) {
          call = "DrvStretchBlt";
          return canvas.stretch_blt(p.src->pso, nullptr, p.clip, p.xlo, nullptr, org, rectl(op.dest),
                                    p.src_rect, nullptr, static_cast<ULONG>(op.mode));
        } else if constexpr (std::is_same_v<T, PlgBltOp>) {
          call = "DrvPlgBlt";
          // The three points are the parallelogram's corners for the source's upper-left,
          // upper-right and lower-left.
          const POINTFIX corners[3] = {fix(op.corner[0]), fix(op.corner[1]), fix(op.corner[2])};
          return canvas.plg_blt(p.src->pso, nullptr, p.clip, p.xlo, nullptr, org, corners, p.src_rect,
                                nullptr, static_cast<ULONG>(op.mode));
        } else if constexpr (std::is_same_v<T, GradientRectOp>) {
          call = "DrvGradientFill";
          return canvas.gradient_fill(p.clip, nullptr, p.vertices.data(), 2, &p.grect, 1, p.extents, org,
                                      op.vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
        } else if constexpr (std::is_same_v<T, GradientTriangleOp>) {
          call = "DrvGradientFill";
          return canvas.gradient_fill(p.clip, nullptr, p.vertices.data(), 3, &p.gtri, 1, p.extents, org,
                                      GRADIENT_FILL_TRIANGLE);
        } else if constexpr (std::is_same_v<T, AlphaBlendOp>) {
          call = "DrvAlphaBlend";
          return canvas.alpha_blend(p.src->pso, p.clip, p.xlo, rectl(op.dest), p.src_rect, &p.blend);
        } else {
          call = "DrvTransparentBlt";
          // The key in the source's own pixel format.
          ULONG key;
          switch (p.src->bpp) {
            case 1:
              // On 1-bit sources any non-black key matches index 1.
              key = (op.key.r | op.key.g | op.key.b) != 0 ? 1 : 0;
              break;
            case 8:
              // On 8-bit sources the key becomes a gray level whose weights sum to 256: red
              // (255,0,0) gives 76.
              key = (77u * op.key.r + 151u * op.key.g + 28u * op.key.b) >> 8;
              break;
            default:
              // Otherwise the key is packed as 0x00RRGGBB, so red is 0xFF0000.
              key = (ULONG{op.key.r} << 16) | (ULONG{op.key.g} << 8) | op.key.b;
              break;
          }
          return canvas.transparent_blt(p.src->pso, p.clip, p.xlo, rectl(op.dest), p.src_rect, key);
        }
      },
      cmd.op);
  // The error is read right after the failing call; only the first message is kept, and every
  // failure is counted.
  if (!ok && canvas.report != nullptr) {
    ++canvas.report->failed_calls;
    if (canvas.report->first_failure.empty()) {
      canvas.report->first_failure = "line " + std::to_string(cmd.line) + ": " + call + " failed (error " +
                                     std::to_string(GetLastError()) + ")";
    }
  }
  // Driver refusals never end the page.
  return true;
}

}  // namespace

std::unique_ptr<PageSource> make_script_source(Script script, std::string base_dir) {
  return std::make_unique<ScriptSource>(std::move(script), std::move(base_dir));
}

}  // namespace nx::gdihost
