// The drawing-script parser: any chunking gives the same script, every limit and mistake is
// reported with its line, and the values that reach the driver are the ones written.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "nx/gdihost-script.h"
#include "nx_test_root.h"

namespace {

using nx::gdihost::Script;
using nx::gdihost::ScriptError;
using nx::gdihost::ScriptParser;

// Reads in binary so line ends reach the parser unchanged. A missing fixture yields an empty
// string, which the chunking test asserts against.
std::string read_fixture(const char* name) {
  std::ifstream in(nxtest::fixture_dir() / "gdihost" / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Parses `text` fed in pieces of `chunk` bytes (0 = whole); returns describe_script or the error.
std::string parse_in_chunks(const std::string& text, std::size_t chunk) {
  // The loop stops at the first failed feed, and finish runs only if every feed succeeded. Either
  // way the result is text, so whole and chunked parses compare as strings.
  ScriptParser parser;
  bool ok = true;
  if (chunk == 0) {
    ok = parser.feed(text);
  } else {
    // substr clamps, so the last piece may be shorter than chunk.
    for (std::size_t i = 0; i < text.size() && ok; i += chunk)
      ok = parser.feed(std::string_view(text).substr(i, chunk));
  }
  ok = ok && parser.finish();
  if (!ok) return "ERROR " + parser.error().text();
  return nx::gdihost::describe_script(parser.take());
}

// Chunks of 1, 2, 3 and 7 bytes split words, quoted strings and multibyte UTF-8 across feeds.
TEST(DrawScript, AnyChunkingGivesTheSameScript) {
  const std::string text = read_fixture("every-command.draw");
  ASSERT_FALSE(text.empty());
  const std::string whole = parse_in_chunks(text, 0);
  ASSERT_EQ(whole.rfind("ERROR", 0), std::string::npos) << whole;
  for (std::size_t chunk : {1u, 2u, 3u, 7u}) {
    EXPECT_EQ(parse_in_chunks(text, chunk), whole) << "chunks of " << chunk;
  }
  // CRLF line ends read the same.
  std::string crlf;
  // Inserts '\r' before each '\n'. With chunks of 3, some '\r\n' pairs are split between two
  // feeds.
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(parse_in_chunks(crlf, 3), whole);
}

TEST(DrawScript, EveryCommandKeepsItsValues) {
  Script s;
  ScriptError e;
  ASSERT_TRUE(nx::gdihost::parse_script(read_fixture("every-command.draw"), &s, &e)) << e.text();
  ASSERT_EQ(s.pages.size(), 3u);  // two newpage lines, the last one opens an empty page
  const auto& p1 = s.pages[0];
  ASSERT_TRUE(p1.setup);
  // Setup fields are optional. Dereferencing them asserts that the fixture set both.
  EXPECT_EQ(*p1.setup->paper, 9);
  EXPECT_EQ(*p1.setup->dpi, 300);
  ASSERT_EQ(p1.escapes.size(), 2u);
  EXPECT_EQ(p1.escapes[0].code, 8u);
  EXPECT_EQ(p1.escapes[0].output_bytes, 4u);
  EXPECT_EQ(p1.escapes[1].input, (std::vector<std::uint8_t>{3, 0, 0x41, 0x42, 0x43}));
  ASSERT_EQ(p1.draws.size(), 17u);

  // std::get throws if draws[0] holds another op type, which fails the test.
  const auto& fill = std::get<nx::gdihost::FillOp>(p1.draws[0].op);
  EXPECT_EQ(fill.mode, nx::gdihost::FillMode::winding);
  EXPECT_EQ(fill.mix, 0x0D0Du);
  // moveto, lineto, bezierto, closefigure, then lineto after the close starts a figure at the
  // closed figure's start (an explicit moveto).
  ASSERT_EQ(fill.path.ops.size(), 6u);
  // Coordinates are kept in sixteenths: 120 * 16 + 8 is 120.5 and 20 * 16 + 4 is 20.25.
  EXPECT_EQ(fill.path.ops[1].p[0], (nx::gdihost::PointFix{120 * 16 + 8, 20 * 16 + 4}));
  // 150 * 16 + 1 is 150.0625, the smallest fraction above 150 that sixteenths can hold.
  EXPECT_EQ(fill.path.ops[2].p[2], (nx::gdihost::PointFix{150 * 16 + 1, 60 * 16}));
  EXPECT_EQ(fill.path.ops[4].kind, nx::gdihost::PathOpKind::moveto);
  EXPECT_EQ(fill.path.ops[4].p[0], (nx::gdihost::PointFix{20 * 16, 20 * 16}));
  EXPECT_EQ(p1.draws[0].state.brush_org, (nx::gdihost::PointI{3, 5}));
  EXPECT_EQ(p1.draws[0].state.clip->kind, nx::gdihost::ClipKind::rect);

  const auto& pen = *p1.draws[2].state.pen;
  EXPECT_TRUE(pen.geometric);  // width 4.5 makes the pen geometric
  // Pen width uses sixteenths too: 4.5 * 16 = 72.
  EXPECT_EQ(pen.width, 72);
  // Each byte of a mix lies in 1..16; here both bytes are 7.
  EXPECT_EQ(std::get<nx::gdihost::LineOp>(p1.draws[3].op).mix, 0x0707u);

  const auto& text = std::get<nx::gdihost::TextOp>(p1.draws[5].op);
  // Text is stored as UTF-16, so this checks the UTF-8 decoding of accented letters, Greek and a
  // symbol.
  EXPECT_EQ(text.text, u"Größe: Ωmega ☺");
  EXPECT_EQ(text.font, u"Liberation Serif");
  // Angles are in tenths of a degree: 300 is 30 degrees.
  EXPECT_EQ(text.angle_tenths, 300);
  EXPECT_TRUE(text.underline);
  EXPECT_TRUE(text.background.has_value());
  const auto& text2 = std::get<nx::gdihost::TextOp>(p1.draws[6].op);
  EXPECT_TRUE(text2.size_in_pixels);
  // With size_in_pixels set, the size is still kept in sixteenths: 40 pixels is 640.
  EXPECT_EQ(text2.size, 40 * 16);

  // Bitmaps are held for the whole script, not per page, and ops refer to them by index.
  ASSERT_EQ(s.bitmaps.size(), 5u);
  EXPECT_EQ(s.bitmaps[0].bits, (std::vector<std::uint8_t>{0xF0, 0x90}));
  EXPECT_EQ(s.bitmaps[4].file, "photo.png");
  const auto& masked = std::get<nx::gdihost::BitBltOp>(p1.draws[9].op);
  EXPECT_EQ(masked.rop4, 0xAACCu);
  EXPECT_EQ(masked.mask, 0);
  EXPECT_EQ(masked.mask_at, (nx::gdihost::PointI{1, 0}));
  const auto& stretch = std::get<nx::gdihost::StretchOp>(p1.draws[11].op);
  EXPECT_EQ(stretch.dest.left, 200);  // reversed rectangles mirror
  EXPECT_EQ(stretch.dest.right, 100);
  EXPECT_EQ(stretch.mode, nx::gdihost::StretchMode::coloroncolor);

  ASSERT_TRUE(s.pages[1].setup);
  EXPECT_EQ(*s.pages[1].setup->orientation, 2);
  // The second page's setup sets only orientation. Its dpi stays unset instead of being carried
  // over from page 1.
  EXPECT_FALSE(s.pages[1].setup->dpi.has_value());
  EXPECT_TRUE(s.pages[2].draws.empty());
}

// Comment lines, blank lines and whitespace-only lines still yield exactly one page, with no
// draws.
TEST(DrawScript, EmptyScriptIsOneBlankPage) {
  Script s;
  ScriptError e;
  ASSERT_TRUE(nx::gdihost::parse_script("# nothing\n\n   \n", &s, &e)) << e.text();
  ASSERT_EQ(s.pages.size(), 1u);
  EXPECT_TRUE(s.pages[0].draws.empty());
}

// Holds the script text, the 1-based line the error must name, and a substring its message must
// contain.
struct ErrorCase {
  std::string text;
  int line;
  const char* message_part;
};

TEST(DrawScript, ErrorsNameTheLineAndTheCause) {
  // The quoted text alone is kScriptMaxLineBytes long, so with the command around it the line is
  // over the limit.
  const std::string long_line = "text 0 0 \"" + std::string(nx::gdihost::kScriptMaxLineBytes, 'a') + "\"\n";
  std::string many_rects = "clip rects";
  // i <= max gives max + 1 rectangles, one over the limit.
  for (std::size_t i = 0; i <= nx::gdihost::kScriptMaxClipRects; ++i) many_rects += " 0 0 1 1";
  std::string many_points = "moveto 0 0\n";
  for (std::size_t i = 0; i < nx::gdihost::kScriptMaxPathPoints; ++i) many_points += "lineto 1 1\n";
  std::string many_pages;
  for (std::size_t i = 0; i < nx::gdihost::kScriptMaxPages; ++i) many_pages += "newpage\n";
  std::string many_bitmaps;
  for (std::size_t i = 0; i <= nx::gdihost::kScriptMaxBitmaps; ++i) many_bitmaps += "bitmap b 1 1 8 00\n";
  const std::string long_text = "text 0 0 " + std::string(nx::gdihost::kScriptMaxTextUnits + 1, 'x') + "\n";
  // Two hex digits per byte make max + 1 bytes.
  const std::string big_escape =
      "escape 19 " + std::string(2 * (nx::gdihost::kScriptMaxEscapeBytes + 1), '0') + "\n";

  const std::vector<ErrorCase> cases = {
      {"brush solid red\nfrobnicate 1 2\n", 2, "unknown command 'frobnicate'"},
      {"\n\nmoveto 1\n", 3, "missing argument 2"},
      {"line 0 0 10 10 width=3\n", 1, "unknown option 'width'"},
      {"line 0 0 10 10 20\n", 1, "too many arguments"},
      {"line 0 0 10.5 10\n", 1, "x2 must be a whole number"},
      {"line 0 0 16777217 10\n", 1, "out of range"},
      {"moveto 0 99999999.5\n", 1, "out of range"},
      {"brush solid #12345\n", 1, "#RRGGBB"},
      {"brush hatch 6 red\n", 1, "hatch style '6' is out of range 0..5"},
      {"brush pattern 8 8 AA55\n", 1, "needs 8 bytes of hex, got 2"},
      {"brush pattern 65 1 00\n", 1, "pattern width '65' is out of range 1..64"},
      {"brush pattern 8 1 A\n", 1, "odd number of hex digits"},
      {"brush none\npaint\n", 2, "the brush is none"},
      {"brush none\nbitblt 0 0 1 1 patcopy\n", 2, "uses the brush but the brush is none"},
      {"bitblt 0 0 1 1 srccopy\n", 1, "needs a source"},
      {"bitmap s 1 1 8 00\nbitblt 0 0 1 1 AACC src=s\n", 2, "needs a mask"},
      {"bitmap s 1 1 8 00\nbitblt 0 0 1 1 AACC src=s mask=s\n", 2, "mask bitmap must have 1 bit per pixel"},
      {"bitblt 0 0 1 1 GGGG\n", 1, "ROP4 must be"},
      {"copybits 0 0 nothere\n", 1, "bitmap 'nothere' is not defined"},
      {"bitmap x 2 2 8 00\n", 1, "needs 4 bytes of hex, got 1"},
      {"bitmap x 513 1 8 00\n", 1, "bitmap width '513' is out of range 1..512"},
      {"bitmap x 1 1 4 00\n", 1, "1, 8, 24 or 32"},
      {"bitmap b@d 1 1 8 00\n", 1, "bitmap name"},
      {"bitmap a 1 1 24 000000\nalphablend 0 0 1 1 a perpixel\n", 2, "perpixel needs a 32 bpp source"},
      {"bitmap a 1 1 24 000000\ntransparent 0 0 1 1 a\n", 2, "needs key="},
      {"lineto 1 1\n", 1, "needs a current point"},
      {"closefigure\n", 1, "needs an open figure"},
      {"fill\n", 1, "fill needs a path"},
      {"\nmoveto 0 0\nlineto 1 1\n", 2,
       "the path begun on line 2 was never filled or stroked before the end"},
      {"moveto 0 0\nnewpage\n", 2, "never filled or stroked before newpage"},
      {"line 0 0 1 1\nsetup dpi=600\n", 2, "setup must come before the page's first drawing"},
      {"setup orientation=sideways\n", 1, "portrait or landscape"},
      {"setup dpi=0\n", 1, "dpi '0' is out of range"},
      {"text 0 0 \"open\n", 1, "quoted text is not closed"},
      {"text 0 0 \"a\"b\n", 1, "text follows a closing quote"},
      {"text 0 0 \"\\n\"\n", 1, "unknown escape"},
      {"text 0 0 \"\xC3\x28\"\n", 1, "not valid UTF-8"},
      {"text 0 0 a font=\"ThisFontNameIsDefinitelyLongerThan31\"\n", 1, "font name is longer than 31"},
      {"text 0 0 a size=0\n", 1, "size '0' is out of range"},
      {"fill mode=evenodd\n", 1, "alternate or winding"},
      {"line 0 0 1 1 mix=17\n", 1, "mix '17' is out of range 1..16"},
      {"line 0 0 1 1 mix=0x0D00\n", 1, "1..16 in each byte"},
      {"line 0 0 1 1 mix=3 mix=4\n", 1, "given twice"},
      {"clip rects 0 0 1\n", 1, "groups of four"},
      {"clip rect 5 0 1 1\n", 1, "not ordered"},
      {"pen red style=1,0\n", 1, "out of range 1..65535"},
      {"escape 19 0G\n", 1, "is not hexadecimal"},
      {"stretch 0 0 1 1 x\n", 1, "bitmap 'x' is not defined"},
      {"gradient cone 0 0\n", 1, "rect or triangle"},
      {std::string("text 0 0 a\0b\n", 13), 1, "NUL byte"},
      {"\"quoted\" 1\n", 1, "must begin with a command word"},
      {"line 0 0 1 1 mix=\n", 1, "has no value"},
      {long_line, 1, "longer than 1048576 bytes"},
      {many_rects, 1, "at most 4096 rectangles"},
      {many_points, 65537, "at most 65536 points"},
      {many_pages, 10000, "more than 10000 pages"},
      {many_bitmaps, 1025, "more than 1024 bitmaps"},
      {long_text, 1, "longer than 4096 UTF-16 units"},
      {big_escape, 1, "more than 65536 bytes"},
  };
  for (const auto& c : cases) {
    Script s;
    ScriptError e;
    // Some cases are over a megabyte long, so only their first 60 bytes go into failure messages.
    const std::string shown = c.text.substr(0, 60);
    EXPECT_FALSE(nx::gdihost::parse_script(c.text, &s, &e)) << shown;
    EXPECT_EQ(e.line, c.line) << shown << " -> " << e.text();
    EXPECT_NE(e.message.find(c.message_part), std::string::npos) << shown << " -> " << e.text();
  }
}

TEST(DrawScript, ErrorStopsTheParserAndChunkedErrorsMatch) {
  const std::string text = "brush solid red\nline 0 0 1 1\nline 0 0 x 1\nline 0 0 1 1\n";
  for (std::size_t chunk : {0u, 1u, 2u, 3u, 7u}) {
    EXPECT_EQ(parse_in_chunks(text, chunk), "ERROR line 3: x2 must be a number, not 'x'") << chunk;
  }
  ScriptParser parser;
  EXPECT_FALSE(parser.feed(text));
  EXPECT_FALSE(parser.feed("line 0 0 1 1\n"));
  EXPECT_EQ(parser.error().line, 3);
}

TEST(DrawScript, BitmapNameDefinedAgainAppliesFromThere) {
  Script s;
  ScriptError e;
  // Redefining a name adds a new bitmap. Draws before the redefinition keep index 0 and later ones
  // get 1.
  ASSERT_TRUE(nx::gdihost::parse_script(
      "bitmap a 1 1 8 00\ncopybits 0 0 a\nbitmap a 1 1 8 FF\ncopybits 0 0 a\n", &s, &e))
      << e.text();
  EXPECT_EQ(std::get<nx::gdihost::CopyBitsOp>(s.pages[0].draws[0].op).source, 0);
  EXPECT_EQ(std::get<nx::gdihost::CopyBitsOp>(s.pages[0].draws[1].op).source, 1);
}

}  // namespace
