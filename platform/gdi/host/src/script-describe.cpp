// Canonical text form of a parsed drawing script: every value that reaches the driver, one item
// per line, so that two parses can be compared as strings.
#include <cstdio>
#include <string>

#include "nx/gdihost-script.h"

namespace nx::gdihost {

namespace {

// Accumulates the description. Each overload appends one value with no separator, so callers add
// spaces, and adjacent points join as (1,2)(3,4).
class Out {
 public:
  Out& operator<<(std::string_view s) {
    text_.append(s);
    return *this;
  }
  // This is the only integer overload; call sites wrap each number in std::int64_t so that it
  // prints in decimal through here.
  Out& operator<<(std::int64_t v) {
    text_ += std::to_string(v);
    return *this;
  }
  // Upper-case #RRGGBB, the spelling parse_color accepts; the 8-byte buffer holds the 7 characters
  // and the terminator.
  Out& operator<<(Rgb c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
    text_ += buf;
    return *this;
  }
  Out& operator<<(PointI p) { return *this << "(" << p.x << "," << p.y << ")"; }
  // Prints the raw count of sixteenths, e.g. 40 as 40/16, so values compare exactly with no
  // rounding.
  Out& operator<<(PointFix p) { return *this << "(" << p.x << "/16," << p.y << "/16)"; }
  Out& operator<<(const RectI& r) {
    return *this << "[" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "]";
  }
  // An absent rectangle prints as [all], which differs from every explicit rectangle.
  Out& operator<<(const std::optional<RectI>& r) {
    if (r) return *this << *r;
    return *this << "[all]";
  }
  Out& hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (auto b : bytes) {
      text_ += kDigits[b >> 4];
      text_ += kDigits[b & 15];
    }
    return *this;
  }
  // Printable ASCII other than a backslash is copied. Every other UTF-16 unit, each surrogate on
  // its own, becomes a backslash, u and four hex digits. Escaping the backslash itself keeps a
  // literal backslash-u in the text from reading like an escape.
  Out& u16(const std::u16string& s) {
    for (char16_t c : s) {
      if (c >= 0x20 && c < 0x7F && c != '\\') {
        text_ += static_cast<char>(c);
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
        text_ += buf;
      }
    }
    return *this;
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// Writes each path operation as a letter, M, L, B or Z, followed by its points; a Bezier segment
// carries three points.
void describe_path(Out& o, const PathSpec& p) {
  for (const auto& op : p.ops) {
    switch (op.kind) {
      case PathOpKind::moveto:
        o << " M" << op.p[0];
        break;
      case PathOpKind::lineto:
        o << " L" << op.p[0];
        break;
      case PathOpKind::bezierto:
        o << " B" << op.p[0] << op.p[1] << op.p[2];
        break;
      case PathOpKind::closefigure:
        o << " Z";
        break;
    }
  }
}

// Dereferences the brush, pen and clip of s, so all three must be set. The pen reads as colour, w
// width, g or c for geometric or cosmetic, then s style, j join and c cap as integers, then each
// dash after a comma.
void describe_state(Out& o, const DrawState& s) {
  const BrushSpec& b = *s.brush;
  o << "  brush=";
  switch (b.kind) {
    case BrushKind::none:
      o << "none";
      break;
    case BrushKind::solid:
      o << "solid" << b.color;
      break;
    case BrushKind::hatch:
      o << "hatch" << std::int64_t{b.hatch} << b.color;
      break;
    case BrushKind::pattern:
      o << "pattern" << std::int64_t{b.width} << "x" << std::int64_t{b.height} << ":";
      o.hex(b.rows) << ":" << b.color0 << b.color1;
      break;
  }
  const PenSpec& p = *s.pen;
  o << " pen=" << p.color << "w" << std::int64_t{p.width} << (p.geometric ? "g" : "c") << "s"
    << std::int64_t{static_cast<int>(p.style)} << "j" << std::int64_t{static_cast<int>(p.join)} << "c"
    << std::int64_t{static_cast<int>(p.cap)};
  for (auto d : p.dashes) o << "," << std::int64_t{d};
  o << " clip=" << std::int64_t{static_cast<int>(s.clip->kind)};
  for (const auto& r : s.clip->rects) o << r;
  o << " org=" << s.brush_org << "\n";
}

// Used with std::visit, which needs an overload here for every alternative of the op variant; each
// overload writes the command word and its fields on one line.
struct OpDescriber {
  Out& o;
  void operator()(const FillOp& op) {
    o << "fill mode=" << std::int64_t{static_cast<int>(op.mode)} << " mix=" << std::int64_t{op.mix};
    describe_path(o, op.path);
  }
  void operator()(const StrokeOp& op) {
    o << "stroke mix=" << std::int64_t{op.mix};
    describe_path(o, op.path);
  }
  void operator()(const StrokeFillOp& op) {
    o << "strokefill mode=" << std::int64_t{static_cast<int>(op.mode)} << " mix=" << std::int64_t{op.mix};
    describe_path(o, op.path);
  }
  void operator()(const LineOp& op) { o << "line " << op.from << op.to << " mix=" << std::int64_t{op.mix}; }
  void operator()(const PaintOp& op) { o << "paint mix=" << std::int64_t{op.mix}; }
  void operator()(const TextOp& op) {
    o << "text " << op.origin << " \"";
    o.u16(op.text) << "\" font=";
    o.u16(op.font) << " size=" << std::int64_t{op.size} << (op.size_in_pixels ? "px" : "pt")
                   << " angle=" << std::int64_t{op.angle_tenths} << " color=" << op.color;
    // Optional parts appear only when set, so an unset background differs from a black one.
    if (op.background) o << " bg=" << *op.background;
    if (op.underline) o << " underline";
    if (op.strikeout) o << " strikeout";
  }
  void operator()(const BitBltOp& op) {
    o << "bitblt " << op.dest << " rop4=" << std::int64_t{op.rop4} << " src=" << std::int64_t{op.source}
      << op.source_at << " mask=" << std::int64_t{op.mask} << op.mask_at;
  }
  void operator()(const CopyBitsOp& op) {
    o << "copybits " << op.dest << " src=" << std::int64_t{op.source} << op.source_rect;
  }
  void operator()(const StretchOp& op) {
    o << "stretch " << op.dest << " src=" << std::int64_t{op.source} << op.source_rect
      << " mode=" << std::int64_t{static_cast<int>(op.mode)};
  }
  void operator()(const PlgBltOp& op) {
    o << "plgblt " << op.corner[0] << op.corner[1] << op.corner[2] << " src=" << std::int64_t{op.source}
      << op.source_rect << " mode=" << std::int64_t{static_cast<int>(op.mode)};
  }
  void operator()(const GradientRectOp& op) {
    o << "gradient rect " << op.rect << op.from << op.to << (op.vertical ? " vertical" : "");
  }
  void operator()(const GradientTriangleOp& op) {
    o << "gradient triangle";
    for (int i = 0; i < 3; ++i) o << " " << op.at[i] << op.color[i];
  }
  void operator()(const AlphaBlendOp& op) {
    o << "alphablend " << op.dest << " src=" << std::int64_t{op.source} << op.source_rect
      << " alpha=" << std::int64_t{op.alpha} << (op.per_pixel ? " perpixel" : "");
  }
  void operator()(const TransparentOp& op) {
    o << "transparent " << op.dest << " src=" << std::int64_t{op.source} << op.source_rect
      << " key=" << op.key;
  }
};

}  // namespace

// Lists bitmaps first with zero-based indexes, the numbers that ops print for src and mask. Then
// it lists each page, numbered from one, with its setup, escapes and draws; each draw is followed
// by a line showing the state it was recorded with.
std::string describe_script(const Script& script) {
  Out o;
  for (std::size_t i = 0; i < script.bitmaps.size(); ++i) {
    const auto& b = script.bitmaps[i];
    // A file bitmap shows its file name; an inline one shows its size and all its bytes in hex.
    o << "bitmap " << std::int64_t(i) << " " << b.name << " line " << std::int64_t{b.line} << " ";
    if (!b.file.empty()) {
      o << "file " << b.file;
    } else {
      o << std::int64_t{b.width} << "x" << std::int64_t{b.height} << "x" << std::int64_t{b.bpp} << ":";
      o.hex(b.bits);
    }
    o << "\n";
  }
  for (std::size_t i = 0; i < script.pages.size(); ++i) {
    const auto& p = script.pages[i];
    o << "page " << std::int64_t(i + 1) << "\n";
    if (p.setup) {
      const auto& s = *p.setup;
      // value_or(0) prints an unset field and an explicit 0 the same way.
      o << " setup line " << std::int64_t{s.line} << " paper=" << std::int64_t{s.paper.value_or(0)}
        << " orientation=" << std::int64_t{s.orientation.value_or(0)}
        << " dpi=" << std::int64_t{s.dpi.value_or(0)} << " copies=" << std::int64_t{s.copies.value_or(0)}
        << "\n";
    }
    for (const auto& e : p.escapes) {
      o << " escape line " << std::int64_t{e.line} << " " << std::int64_t{e.code} << " ";
      o.hex(e.input) << " out=" << std::int64_t{e.output_bytes} << "\n";
    }
    for (const auto& d : p.draws) {
      o << " line " << std::int64_t{d.line} << " ";
      std::visit(OpDescriber{o}, d.op);
      o << "\n";
      describe_state(o, d.state);
    }
  }
  return o.take();
}

}  // namespace nx::gdihost
