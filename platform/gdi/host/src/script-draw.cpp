// Drawing-script parser: text, bitmaps, blits, gradients and blends.
#include <cstdio>
#include <string_view>

#include "nx/gdihost-script.h"
#include "script-args.h"
#include "script-state.h"

namespace nx::gdihost::script_detail {

namespace {

// Every command in this file fails by throwing a LineError through here.
[[noreturn]] void reject(std::string message) {
  throw LineError{std::move(message)};
}

// Reads four coordinates starting at index first. With ordered set, equal edges pass but a
// reversed rectangle is refused.
RectI parse_rect_args(Args& a, std::size_t first, bool ordered) {
  RectI r{parse_coord(a.at(first), "left"), parse_coord(a.at(first + 1), "top"),
          parse_coord(a.at(first + 2), "right"), parse_coord(a.at(first + 3), "bottom")};
  if (ordered && (r.left > r.right || r.top > r.bottom)) {
    reject(a.command() + ": the rectangle is not ordered: left, top must not exceed right, bottom");
  }
  return r;
}

// No src= gives nullopt, which describe_script prints as [all].
std::optional<RectI> source_rect_option(Args& a) {
  const Token* t = a.option("src");
  if (t == nullptr) return std::nullopt;
  return parse_rect_list(*t, "src");
}

// halftone is both the default and an explicit choice.
StretchMode stretch_mode_option(Args& a) {
  const Token* t = a.option("mode");
  if (t == nullptr || t->value == "halftone") return StretchMode::halftone;
  if (t->value == "blackonwhite") return StretchMode::blackonwhite;
  if (t->value == "whiteonblack") return StretchMode::whiteonblack;
  if (t->value == "coloroncolor") return StretchMode::coloroncolor;
  reject(a.command() + ": mode must be blackonwhite, whiteonblack, coloroncolor or halftone, not '" +
         t->value.substr(0, 40) + "'");
}

// Both coordinates must be in 0..kScriptMaxCoordinate; an absent option gives a value-initialized
// PointI.
PointI point_option(Args& a, std::string_view key) {
  const Token* t = a.option(key);
  if (t == nullptr) return PointI{};
  const auto v = parse_list(*t, key, 2, 2, 0, kScriptMaxCoordinate);
  return PointI{static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1])};
}

bool valid_name(std::string_view n) {
  if (n.empty() || n.size() > 64) return false;
  for (char c : n) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// ROP3 bits that depend on the source (S) and on the pattern (P): a ROP3 uses S when its
// result changes with S, i.e. when the truth table differs between S=0 and S=1 columns.
constexpr bool rop3_uses_source(std::uint32_t r) {
  // For srccopy 0xCC, 0xCC>>2 is 0x33, 0x33^0xCC is 0xFF, and &0x33 leaves 0x33, so the source is
  // used. For patcopy 0xF0 the result is 0xCC&0x33 = 0, so it is not.
  return ((r >> 2) ^ r) & 0x33;
}
constexpr bool rop3_uses_pattern(std::uint32_t r) {
  // Same test two bits higher. For 0xF0, 0x0F^0xF0 is 0xFF and &0x0F is nonzero, so patcopy uses
  // the pattern; 0xCC gives 0xC0&0x0F = 0.
  return ((r >> 4) ^ r) & 0x0F;
}

}  // namespace

// Takes x, y and the text as three positionals. flag() removes the words underline and strikeout
// before done(3); otherwise they would count as extra arguments.
void cmd_text(ScriptParser::State& s, Args& a) {
  TextOp op;
  op.origin = PointI{parse_coord(a.at(0), "x"), parse_coord(a.at(1), "y")};
  op.text = decode_utf8(a.at(2).value, "the text");
  if (op.text.size() > kScriptMaxTextUnits) {
    reject("the text is longer than " + std::to_string(kScriptMaxTextUnits) + " UTF-16 units");
  }
  op.underline = a.flag("underline", 3);
  op.strikeout = a.flag("strikeout", 3);
  if (const Token* t = a.option("font")) {
    op.font = decode_utf8(t->value, "the font name");
    if (op.font.empty()) reject("the font name is empty");
    if (op.font.size() > kScriptMaxFontName) {
      reject("the font name is longer than " + std::to_string(kScriptMaxFontName) + " characters");
    }
  }
  if (const Token* t = a.option("size")) {
    Token v = *t;
    // A px suffix selects pixels up to 16384, otherwise points up to 4096, both in sixteenths with
    // 1/16 as the least. So 12px gives 192 in pixels, while px alone is not stripped and fails as
    // not a number.
    if (v.value.size() > 2 && v.value.ends_with("px")) {
      op.size_in_pixels = true;
      v.value.resize(v.value.size() - 2);
      op.size = static_cast<Fix>(parse_scaled(v, "size", 16, 1, 16384 * 16));
    } else {
      op.size = static_cast<Fix>(parse_scaled(v, "size", 16, 1, 4096 * 16));
    }
  }
  if (const Token* t = a.option("angle")) {
    const auto tenths = parse_scaled(*t, "angle", 10, -36000, 36000);
    // Normalizes to 0..3599 tenths: -90 gives -900, and (-900 % 3600 + 3600) % 3600 = 2700; 360
    // gives 0.
    op.angle_tenths = static_cast<std::int32_t>(((tenths % 3600) + 3600) % 3600);
  }
  if (const Token* t = a.option("color")) op.color = parse_color(*t, "color");
  if (const Token* t = a.option("bg")) op.background = parse_color(*t, "bg");
  a.done(3);
  s.add_draw(std::move(op));
}

void cmd_bitmap(ScriptParser::State& s, Args& a) {
  ScriptBitmap b;
  b.line = s.line;
  b.name = a.at(0).value;
  if (!valid_name(b.name)) {
    reject("bitmap name '" + b.name.substr(0, 40) + "' must be 1..64 letters, digits, '_', '-' or '.'");
  }
  std::size_t used;
  // Only the unquoted word file selects a file; a quoted "file" is read as the width and refused
  // as not a number.
  if (a.at(1).value == "file" && !a.at(1).quoted) {
    b.file = a.at(2).value;
    if (b.file.empty()) reject("the bitmap's file name is empty");
    if (b.file.size() > kScriptMaxPathBytes) {
      reject("the bitmap's file name is longer than " + std::to_string(kScriptMaxPathBytes) + " bytes");
    }
    used = 3;
  } else {
    b.width = static_cast<int>(parse_integer(a.at(1), "bitmap width", 1, kScriptMaxInlineSide));
    b.height = static_cast<int>(parse_integer(a.at(2), "bitmap height", 1, kScriptMaxInlineSide));
    b.bpp = static_cast<int>(parse_integer(a.at(3), "bits per pixel", 1, 32));
    if (b.bpp != 1 && b.bpp != 8 && b.bpp != 24 && b.bpp != 32)
      reject("bits per pixel must be 1, 8, 24 or 32");
    // Rows are rounded up to whole bytes with no further padding: 3 pixels need 1 byte per row at
    // 1 bpp and 9 bytes at 24 bpp.
    const std::size_t row = (static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.bpp) + 7) / 8;
    const std::size_t need = row * static_cast<std::size_t>(b.height);
    // Forces at least one hex token, so a bitmap with none fails as missing argument 5.
    a.at(4);
    // The hex may be split over any number of tokens; append_hex stops at need bytes, and the
    // check below catches too few.
    for (std::size_t i = 4; i < a.count(); ++i) append_hex(a.at(i), "bitmap", &b.bits, need);
    if (b.bits.size() != need) {
      reject("a " + std::to_string(b.width) + " x " + std::to_string(b.height) + " bitmap of " +
             std::to_string(b.bpp) + " bpp needs " + std::to_string(need) + " bytes of hex, got " +
             std::to_string(b.bits.size()));
    }
    used = a.count();
  }
  a.done(used);
  if (s.script.bitmaps.size() >= kScriptMaxBitmaps) {
    reject("more than " + std::to_string(kScriptMaxBitmaps) + " bitmaps in one script");
  }
  // A name defined again refers to the new bitmap from here on; earlier commands keep the old one.
  s.bitmap_index[b.name] = static_cast<int>(s.script.bitmaps.size());
  s.script.bitmaps.push_back(std::move(b));
}

// All ROP4 checks run after done(5), so unknown options are reported first. A negative source or
// mask index counts as not given: srccopy without src= is refused, and 0xAACC needs a mask because
// its two bytes differ.
void cmd_bitblt(ScriptParser::State& s, Args& a) {
  BitBltOp op;
  op.dest = parse_rect_args(a, 0, true);
  op.rop4 = parse_rop4(a.at(4));
  if (const Token* t = a.option("src")) op.source = s.bitmap(*t);
  op.source_at = point_option(a, "at");
  if (const Token* t = a.option("mask")) op.mask = s.bitmap(*t);
  op.mask_at = point_option(a, "maskat");
  a.done(5);
  const std::uint32_t fg = op.rop4 & 0xFF, bg = (op.rop4 >> 8) & 0xFF;
  char rop[8];
  // parse_rop4 yields at most four hex digits, so %04X fits the buffer.
  std::snprintf(rop, sizeof rop, "%04X", op.rop4);
  if ((rop3_uses_source(fg) || rop3_uses_source(bg)) && op.source < 0) {
    reject(std::string("ROP4 ") + rop + " needs a source: add src=<bitmap>");
  }
  if (fg != bg && op.mask < 0) reject(std::string("ROP4 ") + rop + " needs a mask: add mask=<bitmap>");
  if (op.mask >= 0) {
    const ScriptBitmap& m = s.script.bitmaps[static_cast<std::size_t>(op.mask)];
    // Only inline bitmaps are checked for 1 bpp; a file bitmap is not checked here.
    if (m.file.empty() && m.bpp != 1) reject("the mask bitmap must have 1 bit per pixel");
  }
  // Tests the brush of the current state, so a brush other than none must be set before a ROP4
  // that uses the pattern.
  if ((rop3_uses_pattern(fg) || rop3_uses_pattern(bg)) && s.brush->kind == BrushKind::none) {
    reject(std::string("ROP4 ") + rop + " uses the brush but the brush is none");
  }
  s.add_draw(op);
}

void cmd_copybits(ScriptParser::State& s, Args& a) {
  CopyBitsOp op;
  op.dest = PointI{parse_coord(a.at(0), "x"), parse_coord(a.at(1), "y")};
  op.source = s.bitmap(a.at(2));
  op.source_rect = source_rect_option(a);
  a.done(3);
  s.add_draw(op);
}

void cmd_stretch(ScriptParser::State& s, Args& a) {
  StretchOp op;
  op.dest = parse_rect_args(a, 0, false);  // a reversed rectangle mirrors the source
  op.source = s.bitmap(a.at(4));
  op.source_rect = source_rect_option(a);
  op.mode = stretch_mode_option(a);
  a.done(5);
  s.add_draw(op);
}

// Three corners given as six coordinates in sixteenths, so fractional positions are kept; the
// bitmap is argument 7.
void cmd_plgblt(ScriptParser::State& s, Args& a) {
  PlgBltOp op;
  for (std::size_t i = 0; i < 3; ++i) {
    op.corner[i] = PointFix{parse_fix(a.at(2 * i), "x"), parse_fix(a.at(2 * i + 1), "y")};
  }
  op.source = s.bitmap(a.at(6));
  op.source_rect = source_rect_option(a);
  op.mode = stretch_mode_option(a);
  a.done(7);
  s.add_draw(op);
}

// The first positional picks the shape. So rect has seven fixed positionals and triangle has ten:
// three groups of x, y and colour after the kind.
void cmd_gradient(ScriptParser::State& s, Args& a) {
  const std::string& kind = a.at(0).value;
  if (kind == "rect") {
    GradientRectOp op;
    op.rect = parse_rect_args(a, 1, true);
    op.from = parse_color(a.at(5), "first colour");
    op.to = parse_color(a.at(6), "second colour");
    op.vertical = a.flag("vertical", 7);
    a.done(7);
    s.add_draw(op);
  } else if (kind == "triangle") {
    GradientTriangleOp op;
    for (std::size_t i = 0; i < 3; ++i) {
      op.at[i] = PointI{parse_coord(a.at(1 + 3 * i), "x"), parse_coord(a.at(2 + 3 * i), "y")};
      op.color[i] = parse_color(a.at(3 + 3 * i), "vertex colour");
    }
    a.done(10);
    s.add_draw(op);
  } else {
    reject("gradient must be rect or triangle, not '" + kind.substr(0, 40) + "'");
  }
}

void cmd_alphablend(ScriptParser::State& s, Args& a) {
  AlphaBlendOp op;
  op.dest = parse_rect_args(a, 0, true);
  op.source = s.bitmap(a.at(4));
  op.source_rect = source_rect_option(a);
  op.per_pixel = a.flag("perpixel", 5);
  if (const Token* t = a.option("alpha"))
    op.alpha = static_cast<std::uint8_t>(parse_integer(*t, "alpha", 0, 255));
  a.done(5);
  // Checked after done(5); only inline sources are required to be 32 bpp.
  if (op.per_pixel) {
    const ScriptBitmap& b = s.script.bitmaps[static_cast<std::size_t>(op.source)];
    if (b.file.empty() && b.bpp != 32) reject("perpixel needs a 32 bpp source bitmap (B,G,R,A)");
  }
  s.add_draw(op);
}

void cmd_transparent(ScriptParser::State& s, Args& a) {
  TransparentOp op;
  op.dest = parse_rect_args(a, 0, true);
  op.source = s.bitmap(a.at(4));
  op.source_rect = source_rect_option(a);
  const Token* key = a.option("key");
  // key= is required, and its absence is reported before any unknown option.
  if (key == nullptr) reject("transparent needs key=<colour>: the colour that is left out");
  op.key = parse_color(*key, "key");
  a.done(5);
  s.add_draw(op);
}

}  // namespace nx::gdihost::script_detail
