// The drawing script: a small text format that drives every hooked drawing call of a printer
// driver, so that a driver can be exercised (and a test page printed) without an application.
//
// One command per line; blank lines and lines whose first non-blank character is '#' are
// ignored. A command is a word followed by positional arguments and then `key=value` options
// (any order). Values containing blanks are written in double quotes ("\"" and "\\" escape).
// Coordinates are device pixels of the page: (0, 0) is the top-left corner of the printable
// area. Path and parallelogram points may carry fractions (rounded to 1/16 pixel, the 28.4
// fixed point of the driver interface); everything else is a whole number. Colours are
// #RRGGBB or one of black, white, red, green, blue, gray. ROP4 codes are hexadecimal (with or
// without 0x) or a name from the ROP table below. A mix is 1..16 (the same binary raster
// operation for foreground and background, 13 = copy) or a hexadecimal 16-bit MIX word.
//
//   Document and pages
//     setup [paper=<dmPaperSize>] [orientation=portrait|landscape] [dpi=<n>] [copies=<n>]
//         settings for the page that follows; only at the start of the script or right after
//         `newpage` (before the page's first drawing or escape). A setup that changes the
//         settings between pages makes the engine reset the driver context.
//     newpage                      ends the page and begins the next (a script has at least
//                                  one page; N newpage lines make N+1 pages)
//     escape <code> [<hex bytes>] [out=<bytes>]
//         an application escape passed to the driver after the page has started
//   State (applies to the drawing commands that follow)
//     brush none | solid <colour> | hatch <0..5> <colour>
//     brush pattern <w> <h> <hex rows> [c0=<colour>] [c1=<colour>]
//         a 1-bit pattern of w x h pixels (1..64), rows of (w+7)/8 bytes top row first,
//         bit 0 = c0 (default black), bit 1 = c1 (default white); hex may be split in tokens
//     brushorg <x> <y>             brush origin in page coordinates (default 0 0)
//     pen <colour> [width=<px>] [style=solid|dash|dot|dashdot|dashdotdot|<n,n,...>]
//         [geometric] [join=round|bevel|miter] [cap=round|square|flat]
//     clip none | rect <l> <t> <r> <b> | rects <l> <t> <r> <b> [<l> <t> <r> <b> ...]
//   Paths (the path is consumed by the next fill, stroke or strokefill)
//     moveto <x> <y>   lineto <x> <y>   bezierto <x1> <y1> <x2> <y2> <x3> <y3>   closefigure
//     fill [mode=alternate|winding] [mix=<mix>]      (current brush)
//     stroke [mix=<mix>]                             (current pen)
//     strokefill [mode=alternate|winding] [mix=<mix>]
//   Other drawing
//     line <x1> <y1> <x2> <y2> [mix=<mix>]           a cosmetic line with the pen's colour
//     paint [mix=<mix>]                              fills the clip region with the brush
//     text <x> <y> "<UTF-8 text>" [font="<family>"] [size=<pt>|<n>px] [angle=<deg>]
//         [color=<colour>] [bg=<colour>] [underline] [strikeout]
//         (x, y) is the left end of the baseline; angle counter-clockwise; bg paints the
//         text's box opaque
//     bitmap <name> <w> <h> <bpp 1|8|24|32> <hex rows>      an inline image (rows top row
//         first, each padded to a whole byte; 8 = gray, 24 = B,G,R, 32 = B,G,R,A with the
//         colour premultiplied by alpha, as alpha blending takes it)
//     bitmap <name> file "<path>"       PNG, JPEG, PGM/PPM, TIFF; relative to the script
//     bitblt <l> <t> <r> <b> <rop4> [src=<name>] [at=<sx>,<sy>] [mask=<name>] [maskat=<x>,<y>]
//     copybits <x> <y> <name> [src=<l>,<t>,<r>,<b>]
//     stretch <l> <t> <r> <b> <name> [src=<l>,<t>,<r>,<b>]
//         [mode=blackonwhite|whiteonblack|coloroncolor|halftone]
//     plgblt <x0> <y0> <x1> <y1> <x2> <y2> <name> [src=...] [mode=...]
//         the source's top-left, top-right and bottom-left corners land on the three points
//     gradient rect <l> <t> <r> <b> <colour> <colour> [vertical]
//     gradient triangle <x> <y> <colour> <x> <y> <colour> <x> <y> <colour>
//     alphablend <l> <t> <r> <b> <name> [src=...] [alpha=<0..255>] [perpixel]
//     transparent <l> <t> <r> <b> <name> [src=...] key=<colour>
//
// Every limit has its own message naming the line: line length, arguments per line, clip
// rectangles, path points, text length, font name, escape size, bitmap size and count, pages,
// coordinates (at most 16777216 pixels from the origin).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nx::gdihost {

// Limits of the format; each has its own error message.
inline constexpr std::size_t kScriptMaxLineBytes = 1u << 20;
inline constexpr std::size_t kScriptMaxArguments = 32768;
inline constexpr std::size_t kScriptMaxClipRects = 4096;
inline constexpr std::size_t kScriptMaxPathPoints = 65536;
inline constexpr std::size_t kScriptMaxTextUnits = 4096;  // UTF-16 units
inline constexpr std::size_t kScriptMaxFontName = 31;     // UTF-16 units, as a logical font's face
inline constexpr std::size_t kScriptMaxEscapeBytes = 65536;
inline constexpr std::size_t kScriptMaxBitmaps = 1024;
inline constexpr int kScriptMaxInlineSide = 512;  // pixels
inline constexpr int kScriptMaxPatternSide = 64;  // pixels
inline constexpr std::size_t kScriptMaxPages = 10000;
inline constexpr std::size_t kScriptMaxDrawsPerPage = 1000000;
inline constexpr std::int32_t kScriptMaxCoordinate = 1 << 24;  // pixels, either sign
inline constexpr std::size_t kScriptMaxPathBytes = 4096;

using Fix = std::int32_t;  // 28.4 fixed point (1/16 pixel)

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  constexpr std::uint32_t colorref() const { return r | (g << 8) | (std::uint32_t{b} << 16); }
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct PointI {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const PointI&, const PointI&) = default;
};
struct PointFix {
  Fix x = 0, y = 0;
  friend bool operator==(const PointFix&, const PointFix&) = default;
};
// left/top inclusive, right/bottom exclusive, as the driver interface's rectangles.
struct RectI {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const RectI&, const RectI&) = default;
};

enum class BrushKind : std::uint8_t { none, solid, hatch, pattern };
struct BrushSpec {
  BrushKind kind = BrushKind::solid;
  Rgb color{};                     // solid and hatch colour
  int hatch = 0;                   // 0..5: horizontal, vertical, fdiagonal, bdiagonal, cross, diagcross
  int width = 0, height = 0;       // pattern size, pixels 1..64
  std::vector<std::uint8_t> rows;  // pattern, 1 bpp, (width+7)/8 bytes per row, top row first
  Rgb color0{0, 0, 0};             // pattern bit 0
  Rgb color1{255, 255, 255};       // pattern bit 1
};

enum class LineStyle : std::uint8_t { solid, dash, dot, dashdot, dashdotdot, custom };
enum class LineJoin : std::uint8_t { round, bevel, miter };
enum class LineCap : std::uint8_t { round, square, flat };
struct PenSpec {
  Rgb color{};
  Fix width = 16;  // 28.4 pixels; cosmetic pens are always 1 pixel wide
  bool geometric = false;
  LineStyle style = LineStyle::solid;
  std::vector<std::uint32_t> dashes;  // custom style: alternating on/off lengths in pixels
  LineJoin join = LineJoin::round;
  LineCap cap = LineCap::round;
};

enum class ClipKind : std::uint8_t { none, rect, complex };
struct ClipSpec {
  ClipKind kind = ClipKind::none;
  std::vector<RectI> rects;  // page coordinates; one for rect, the list for complex
};

enum class PathOpKind : std::uint8_t { moveto, lineto, bezierto, closefigure };
struct PathOp {
  PathOpKind kind = PathOpKind::moveto;
  PointFix p[3]{};  // moveto/lineto use p[0]; bezierto p[0..2]
};
struct PathSpec {
  std::vector<PathOp> ops;
};

enum class FillMode : std::uint8_t { alternate, winding };
enum class StretchMode : std::uint8_t { blackonwhite = 1, whiteonblack = 2, coloroncolor = 3, halftone = 4 };

// What every drawing command carries with it, so that a page can be replayed band by band
// without a state machine in the player.
struct DrawState {
  std::shared_ptr<const BrushSpec> brush;
  std::shared_ptr<const PenSpec> pen;
  std::shared_ptr<const ClipSpec> clip;
  PointI brush_org{};  // page coordinates
};

struct FillOp {
  PathSpec path;
  FillMode mode = FillMode::alternate;
  std::uint32_t mix = 0x0D0D;
};
struct StrokeOp {
  PathSpec path;
  std::uint32_t mix = 0x0D0D;
};
struct StrokeFillOp {
  PathSpec path;
  FillMode mode = FillMode::alternate;
  std::uint32_t mix = 0x0D0D;
};
struct LineOp {
  PointI from, to;
  std::uint32_t mix = 0x0D0D;
};
struct PaintOp {
  std::uint32_t mix = 0x0D0D;
};
struct TextOp {
  PointI origin;  // left end of the baseline
  std::u16string text;
  std::u16string font = u"Liberation Sans";
  Fix size = 12 * 16;  // 28.4 points, or pixels when size_in_pixels
  bool size_in_pixels = false;
  std::int32_t angle_tenths = 0;  // counter-clockwise, tenths of a degree
  Rgb color{};
  std::optional<Rgb> background;  // opaque box
  bool underline = false;
  bool strikeout = false;
};
struct BitBltOp {
  RectI dest;
  std::uint32_t rop4 = 0xCCCC;
  int source = -1;  // bitmap index, -1 = none
  PointI source_at{};
  int mask = -1;
  PointI mask_at{};
};
struct CopyBitsOp {
  PointI dest;
  int source = -1;
  std::optional<RectI> source_rect;
};
struct StretchOp {
  RectI dest;
  int source = -1;
  std::optional<RectI> source_rect;
  StretchMode mode = StretchMode::halftone;
};
struct PlgBltOp {
  PointFix corner[3];
  int source = -1;
  std::optional<RectI> source_rect;
  StretchMode mode = StretchMode::halftone;
};
struct GradientRectOp {
  RectI rect;
  Rgb from, to;
  bool vertical = false;
};
struct GradientTriangleOp {
  PointI at[3];
  Rgb color[3];
};
struct AlphaBlendOp {
  RectI dest;
  int source = -1;
  std::optional<RectI> source_rect;
  std::uint8_t alpha = 255;
  bool per_pixel = false;
};
struct TransparentOp {
  RectI dest;
  int source = -1;
  std::optional<RectI> source_rect;
  Rgb key{};
};

using DrawOp =
    std::variant<FillOp, StrokeOp, StrokeFillOp, LineOp, PaintOp, TextOp, BitBltOp, CopyBitsOp, StretchOp,
                 PlgBltOp, GradientRectOp, GradientTriangleOp, AlphaBlendOp, TransparentOp>;

struct DrawCommand {
  int line = 0;  // for messages while playing
  DrawState state;
  DrawOp op;
};

struct EscapeCommand {
  int line = 0;
  std::uint32_t code = 0;
  std::vector<std::uint8_t> input;
  std::uint32_t output_bytes = 0;
};

struct PageSetup {
  int line = 0;
  std::optional<std::int16_t> paper;        // dmPaperSize code
  std::optional<std::int16_t> orientation;  // 1 portrait, 2 landscape
  std::optional<std::int16_t> dpi;
  std::optional<std::int16_t> copies;
};

struct ScriptPage {
  std::optional<PageSetup> setup;
  std::vector<EscapeCommand> escapes;  // sent after the page has started, in order
  std::vector<DrawCommand> draws;
};

struct ScriptBitmap {
  std::string name;
  int line = 0;
  int width = 0, height = 0, bpp = 0;  // inline bitmaps
  std::vector<std::uint8_t> bits;      // rows top first, (width*bpp+7)/8 bytes each
  std::string file;                    // file bitmaps: path as written in the script
};

struct Script {
  std::vector<ScriptBitmap> bitmaps;
  std::vector<ScriptPage> pages;  // at least one after a successful finish()
};

struct ScriptError {
  int line = 0;         // 1-based; 0 when not tied to a line
  std::string message;  // "line 12: ..." form from text()
  std::string text() const;
};

// Incremental parser: feed the script in pieces of any size, then finish(). State lives in the
// object, so the same script cut anywhere gives the same result.
class ScriptParser {
 public:
  ScriptParser();
  ~ScriptParser();
  ScriptParser(const ScriptParser&) = delete;
  ScriptParser& operator=(const ScriptParser&) = delete;

  // False once an error was found (then error() says where and why).
  [[nodiscard]] bool feed(std::string_view chunk);
  // Parses a last line without a newline and checks that nothing is left open.
  [[nodiscard]] bool finish();
  const ScriptError& error() const { return error_; }
  // The parsed script (valid after a successful finish()).
  Script take();

  struct State;

 private:
  bool fail(std::string message);
  bool line_complete();

  std::unique_ptr<State> state_;
  std::string pending_;
  int line_no_ = 0;
  bool failed_ = false;
  bool finished_ = false;
  ScriptError error_;
};

// Parses a whole script held in memory.
[[nodiscard]] bool parse_script(std::string_view text, Script* out, ScriptError* error);

// A canonical text form of a parsed script (one line per item), for tests and diagnostics.
std::string describe_script(const Script& script);

}  // namespace nx::gdihost
