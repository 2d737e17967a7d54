// Drawing-script parser: line assembly, command dispatch, document, state and path commands.
#include <array>
#include <new>
#include <string_view>

#include "nx/gdihost-script.h"
#include "script-args.h"
#include "script-state.h"

namespace nx::gdihost {

using namespace script_detail;

namespace {

// Handlers abort the current line by throwing; line_complete and finish catch the LineError and
// turn it into a failure that carries the line number.
[[noreturn]] void reject(std::string message) {
  throw LineError{std::move(message)};
}

using Handler = void (*)(ScriptParser::State&, Args&);
// Pairs a command word with the handler that line_complete calls with the current State and that
// line's arguments.
struct CommandEntry {
  std::string_view name;
  Handler handler;
};
// line_complete searches this table from front to back without stopping at a match, so if a name
// appeared twice the later entry would win. A new command needs a larger array size, an entry here
// and a handler declared in script-state.h.
constexpr std::array<CommandEntry, 25> kCommands{{{"setup", cmd_setup},
                                                  {"newpage", cmd_newpage},
                                                  {"escape", cmd_escape},
                                                  {"brush", cmd_brush},
                                                  {"brushorg", cmd_brushorg},
                                                  {"pen", cmd_pen},
                                                  {"clip", cmd_clip},
                                                  {"moveto", cmd_moveto},
                                                  {"lineto", cmd_lineto},
                                                  {"bezierto", cmd_bezierto},
                                                  {"closefigure", cmd_closefigure},
                                                  {"fill", cmd_fill},
                                                  {"stroke", cmd_stroke},
                                                  {"strokefill", cmd_strokefill},
                                                  {"line", cmd_line},
                                                  {"paint", cmd_paint},
                                                  {"text", cmd_text},
                                                  {"bitmap", cmd_bitmap},
                                                  {"bitblt", cmd_bitblt},
                                                  {"copybits", cmd_copybits},
                                                  {"stretch", cmd_stretch},
                                                  {"plgblt", cmd_plgblt},
                                                  {"gradient", cmd_gradient},
                                                  {"alphablend", cmd_alphablend},
                                                  {"transparent", cmd_transparent}}};

// path_line is nonzero from the first moveto, lineto or bezierto point until fill, stroke or
// strokefill takes the path, so this rejects a path left unused when a new page starts or the
// script ends.
void check_path_consumed(const ScriptParser::State& s, std::string_view where) {
  if (s.path_line != 0) {
    reject("the path begun on line " + std::to_string(s.path_line) + " was never filled or stroked before " +
           std::string(where));
  }
}

// With no mode option the fill mode is alternate, and any value other than the two names is
// rejected.
FillMode parse_fill_mode(Args& a) {
  const Token* m = a.option("mode");
  if (m == nullptr || m->value == "alternate") return FillMode::alternate;
  if (m->value == "winding") return FillMode::winding;
  reject(a.command() + ": mode must be alternate or winding, not '" + m->value + "'");
}

// With no mix option every drawing gets the same fixed default; otherwise parse_mix reads the
// option.
std::uint32_t mix_option(Args& a) {
  const Token* m = a.option("mix");
  return m == nullptr ? 0x0D0D : parse_mix(*m);
}

}  // namespace

std::string ScriptError::text() const {
  if (line <= 0) return message;
  return "line " + std::to_string(line) + ": " + message;
}

// The page cap is checked before the push, so a rejected draw leaves the page unchanged. Each draw
// stores the line and a copy of the shared brush, pen and clip pointers. Later brush, pen or clip
// commands assign new objects, so the recorded state of earlier draws stays as it was. Setting
// page_has_content makes a later setup on this page an error.
void ScriptParser::State::add_draw(DrawOp op) {
  if (page().draws.size() >= kScriptMaxDrawsPerPage) {
    reject("more than " + std::to_string(kScriptMaxDrawsPerPage) + " drawing commands on one page");
  }
  page().draws.push_back(DrawCommand{line, draw_state(), std::move(op)});
  page_has_content = true;
}

// Bitmaps are looked up by name, so a name used before its bitmap line is rejected rather than
// resolved later.
int ScriptParser::State::bitmap(const Token& t) {
  const auto it = bitmap_index.find(t.value);
  if (it == bitmap_index.end()) {
    reject("bitmap '" + t.value + "' is not defined: define it with a bitmap line first");
  }
  return it->second;
}

// Moves the path out and resets every path field, so the next drawing needs a fresh moveto
// (have_point is cleared) and check_path_consumed no longer sees a pending path.
PathSpec ScriptParser::State::take_path(const std::string& command) {
  if (path_line == 0) reject(command + " needs a path: describe it with moveto, lineto, bezierto first");
  PathSpec out = std::move(path);
  path = PathSpec{};
  path_line = 0;
  have_point = false;
  figure_open = false;
  path_points = 0;
  return out;
}

// pages starts with one empty page so that page() (pages.back()) is valid from the first line on.
ScriptParser::ScriptParser() : state_(std::make_unique<State>()) {
  state_->script.pages.emplace_back();
}
ScriptParser::~ScriptParser() = default;

// Records the current line and the message and sets failed_, so every later feed and finish
// returns false at once. It returns false so that callers can write return fail(...).
bool ScriptParser::fail(std::string message) {
  failed_ = true;
  error_.line = line_no_;
  error_.message = std::move(message);
  return false;
}

// Lines may be split across chunks in any way: text before a newline is added to pending_, and
// each newline completes one line.
bool ScriptParser::feed(std::string_view chunk) {
  if (failed_) return false;
  if (finished_) return fail("more text after the end of the script");
  while (!chunk.empty()) {
    // When no newline is found, substr(0, npos) takes the rest of the chunk.
    const std::size_t nl = chunk.find('\n');
    const std::string_view part = chunk.substr(0, nl);
    // The limit is checked before appending, so pending_ never grows past kScriptMaxLineBytes + 1
    // bytes. line_complete is never reached for this line, so the line number is advanced here so
    // that the error names the overlong line.
    if (pending_.size() + part.size() > kScriptMaxLineBytes + 1) {
      ++line_no_;
      return fail("the line is longer than " + std::to_string(kScriptMaxLineBytes) + " bytes");
    }
    pending_.append(part);
    // A chunk without a further newline leaves its tail in pending_ for the next feed or for
    // finish.
    if (nl == std::string_view::npos) break;
    chunk.remove_prefix(nl + 1);
    if (!line_complete()) return false;
  }
  return true;
}

// A last line without a trailing newline is still parsed here. A second call after success returns
// true without doing anything more. An unused path is reported at the line where that path began,
// not at the end of the text.
bool ScriptParser::finish() {
  if (failed_) return false;
  if (finished_) return true;
  if (!pending_.empty() && !line_complete()) return false;
  finished_ = true;
  try {
    check_path_consumed(*state_, "the end of the script");
  } catch (const LineError& e) {
    line_no_ = state_->path_line;
    return fail(e.message);
  }
  return true;
}

// Only the State is replaced: the new one has one empty page, while failed_, finished_ and the
// line counter keep their values.
Script ScriptParser::take() {
  Script out = std::move(state_->script);
  state_ = std::make_unique<State>();
  state_->script.pages.emplace_back();
  return out;
}

// Blank and comment lines also advance line_no_, so error line numbers match the text as written.
bool ScriptParser::line_complete() {
  ++line_no_;
  std::string_view line = pending_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The +1 of the length check in feed() leaves room for a '\r' of a CRLF file.
  if (line.size() > kScriptMaxLineBytes) {
    return fail("the line is longer than " + std::to_string(kScriptMaxLineBytes) + " bytes");
  }
  // The length and NUL checks come before the handler runs, so a rejected line never reaches the
  // state.
  if (line.find('\0') != std::string_view::npos)
    return fail("the line holds a NUL byte: is this a text file?");
  // Leading spaces and tabs are skipped. A line that is empty after them, or whose first other
  // character is '#', is a comment and is dropped.
  std::size_t first = 0;
  while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
  if (first == line.size() || line[first] == '#') {
    pending_.clear();
    return true;
  }
  State& s = *state_;
  // Handlers read s.line when they record draws, escapes, page setup and the start of a path.
  s.line = line_no_;
  try {
    std::vector<Token> tokens = tokenize(line);
    // The command word must be a plain token: not quoted and not written as key=value.
    if (!tokens.front().key.empty() || tokens.front().quoted) {
      return fail("a line must begin with a command word");
    }
    std::string command = std::move(tokens.front().value);
    tokens.erase(tokens.begin());
    Handler handler = nullptr;
    for (const auto& c : kCommands) {
      if (c.name == command) handler = c.handler;
    }
    if (handler == nullptr) {
      // The echoed name is cut to 40 characters so that a long stray word cannot flood the
      // message.
      return fail("unknown command '" + command.substr(0, 40) + "'");
    }
    Args args(std::move(command), std::move(tokens));
    handler(s, args);
  } catch (const LineError& e) {
    return fail(e.message);
  } catch (const std::bad_alloc&) {
    return fail("out of memory while reading the script");
  }
  pending_.clear();
  return true;
}

// One-shot use of ScriptParser. *out is written only on success, and error may be null when the
// caller does not want the details.
bool parse_script(std::string_view text, Script* out, ScriptError* error) {
  ScriptParser parser;
  if (!parser.feed(text) || !parser.finish()) {
    if (error != nullptr) *error = parser.error();
    return false;
  }
  *out = parser.take();
  return true;
}

namespace script_detail {

// ---- document and pages -------------------------------------------------------------------------

void cmd_setup(ScriptParser::State& s, Args& a) {
  // setup is allowed only while the page has no drawing or escape. A repeated setup starts from
  // the page's current settings, so "setup paper=9" followed by "setup dpi=300" keeps both values.
  if (s.page_has_content) {
    reject("setup must come before the page's first drawing or escape (at the start or right after newpage)");
  }
  PageSetup setup = s.page().setup.value_or(PageSetup{});
  setup.line = s.line;
  if (const Token* t = a.option("paper"))
    setup.paper = static_cast<std::int16_t>(parse_integer(*t, "paper", 1, 32767));
  if (const Token* t = a.option("orientation")) {
    // Orientation accepts the names or their numbers, with 1 for portrait and 2 for landscape.
    if (t->value == "portrait" || t->value == "1") {
      setup.orientation = 1;
    } else if (t->value == "landscape" || t->value == "2") {
      setup.orientation = 2;
    } else {
      reject("orientation must be portrait or landscape, not '" + t->value + "'");
    }
  }
  if (const Token* t = a.option("dpi"))
    setup.dpi = static_cast<std::int16_t>(parse_integer(*t, "dpi", 1, 9600));
  if (const Token* t = a.option("copies")) {
    setup.copies = static_cast<std::int16_t>(parse_integer(*t, "copies", 1, 9999));
  }
  a.done(0);
  // The page's setup is replaced only after every option has parsed, so a rejected option leaves
  // the earlier setup in place.
  s.page().setup = setup;
}

void cmd_newpage(ScriptParser::State& s, Args& a) {
  a.done(0);
  // The path check comes before the new page, so a path cannot start on one page and be drawn on
  // the next.
  check_path_consumed(s, "newpage");
  if (s.script.pages.size() >= kScriptMaxPages)
    reject("more than " + std::to_string(kScriptMaxPages) + " pages");
  s.script.pages.emplace_back();
  // Clearing the flag lets the new page take its own setup line.
  s.page_has_content = false;
}

// The first argument is the escape code (0 to 0x7FFFFFFF). Every further positional token is read
// as hex and added to the input, which may hold at most kScriptMaxEscapeBytes bytes in total. The
// out option sets how many output bytes to request. An escape counts as content, so setup cannot
// follow it on the same page.
void cmd_escape(ScriptParser::State& s, Args& a) {
  EscapeCommand e;
  e.line = s.line;
  e.code = static_cast<std::uint32_t>(parse_integer(a.at(0), "escape code", 0, 0x7FFFFFFF));
  for (std::size_t i = 1; i < a.count(); ++i)
    append_hex(a.at(i), "escape data", &e.input, kScriptMaxEscapeBytes);
  if (const Token* t = a.option("out")) {
    e.output_bytes = static_cast<std::uint32_t>(parse_integer(*t, "out", 0, kScriptMaxEscapeBytes));
  }
  a.done(a.count());
  s.page().escapes.push_back(std::move(e));
  s.page_has_content = true;
}

// ---- state --------------------------------------------------------------------------------------

void cmd_brush(ScriptParser::State& s, Args& a) {
  // A new BrushSpec is built each time, so draws recorded earlier keep the brush they were made
  // with. used counts the positional tokens each kind takes, including the kind word itself.
  auto b = std::make_shared<BrushSpec>();
  const std::string& kind = a.at(0).value;
  std::size_t used = 1;
  if (kind == "none") {
    b->kind = BrushKind::none;
  } else if (kind == "solid") {
    b->kind = BrushKind::solid;
    b->color = parse_color(a.at(1), "brush colour");
    used = 2;
  } else if (kind == "hatch") {
    b->kind = BrushKind::hatch;
    b->hatch = static_cast<int>(parse_integer(a.at(1), "hatch style", 0, 5));
    b->color = parse_color(a.at(2), "hatch colour");
    used = 3;
  } else if (kind == "pattern") {
    b->kind = BrushKind::pattern;
    b->width = static_cast<int>(parse_integer(a.at(1), "pattern width", 1, kScriptMaxPatternSide));
    b->height = static_cast<int>(parse_integer(a.at(2), "pattern height", 1, kScriptMaxPatternSide));
    // A pattern row takes whole bytes: for example, width 10 and height 4 give (10 + 7) / 8 = 2
    // bytes per row and 8 bytes in all.
    const std::size_t need =
        static_cast<std::size_t>(b->height) * static_cast<std::size_t>((b->width + 7) / 8);
    a.at(3);  // at least one hex token
    // Hex from any number of tokens is joined, capped at need bytes, and the check below then
    // requires exactly that count.
    for (std::size_t i = 3; i < a.count(); ++i) append_hex(a.at(i), "pattern", &b->rows, need);
    if (b->rows.size() != need) {
      reject("a pattern of " + std::to_string(b->width) + " x " + std::to_string(b->height) + " needs " +
             std::to_string(need) + " bytes of hex, got " + std::to_string(b->rows.size()));
    }
    used = a.count();
    if (const Token* t = a.option("c0")) b->color0 = parse_color(*t, "c0");
    if (const Token* t = a.option("c1")) b->color1 = parse_color(*t, "c1");
  } else {
    reject("brush must be none, solid, hatch or pattern, not '" + kind.substr(0, 40) + "'");
  }
  a.done(used);
  s.brush = std::move(b);
}

void cmd_brushorg(ScriptParser::State& s, Args& a) {
  s.brush_org = PointI{parse_coord(a.at(0), "x"), parse_coord(a.at(1), "y")};
  a.done(2);
}

// A new PenSpec is built each time, so pens already recorded with earlier draws do not change.
void cmd_pen(ScriptParser::State& s, Args& a) {
  auto p = std::make_shared<PenSpec>();
  p->color = parse_color(a.at(0), "pen colour");
  p->geometric = a.flag("geometric", 1);
  if (const Token* t = a.option("width")) {
    // The width is held as a Fix in which 16 stands for one unit, so any width other than 16
    // forces a geometric pen.
    p->width = static_cast<Fix>(parse_scaled(*t, "width", 16, 1, 65536 * 16));
    // A wide pen can only be geometric; a cosmetic line is always one pixel.
    if (p->width != 16) p->geometric = true;
  }
  if (const Token* t = a.option("style")) {
    const std::string& v = t->value;
    if (v == "solid") {
      p->style = LineStyle::solid;
    } else if (v == "dash") {
      p->style = LineStyle::dash;
    } else if (v == "dot") {
      p->style = LineStyle::dot;
    } else if (v == "dashdot") {
      p->style = LineStyle::dashdot;
    } else if (v == "dashdotdot") {
      p->style = LineStyle::dashdotdot;
    } else {
      // A value that is not one of the five style names is read as a custom dash list of 1 to 16
      // lengths, each from 1 to 65535.
      p->style = LineStyle::custom;
      for (auto d : parse_list(*t, "style", 1, 16, 1, 65535))
        p->dashes.push_back(static_cast<std::uint32_t>(d));
    }
  }
  if (const Token* t = a.option("join")) {
    if (t->value == "round") {
      p->join = LineJoin::round;
    } else if (t->value == "bevel") {
      p->join = LineJoin::bevel;
    } else if (t->value == "miter") {
      p->join = LineJoin::miter;
    } else {
      reject("join must be round, bevel or miter, not '" + t->value + "'");
    }
  }
  if (const Token* t = a.option("cap")) {
    if (t->value == "round") {
      p->cap = LineCap::round;
    } else if (t->value == "square") {
      p->cap = LineCap::square;
    } else if (t->value == "flat") {
      p->cap = LineCap::flat;
    } else {
      reject("cap must be round, square or flat, not '" + t->value + "'");
    }
  }
  a.done(1);
  s.pen = std::move(p);
}

void cmd_clip(ScriptParser::State& s, Args& a) {
  auto c = std::make_shared<ClipSpec>();
  const std::string& kind = a.at(0).value;
  // Reads four coordinates starting at token i and rejects a reversed rectangle. The number in the
  // message counts groups of four from 1: i = 1 gives rectangle 1 and i = 5 gives rectangle 2.
  const auto rect_at = [&](std::size_t i) {
    RectI r{parse_coord(a.at(i), "left"), parse_coord(a.at(i + 1), "top"), parse_coord(a.at(i + 2), "right"),
            parse_coord(a.at(i + 3), "bottom")};
    if (r.left > r.right || r.top > r.bottom) {
      reject("clip rectangle " + std::to_string((i - 1) / 4 + 1) +
             " is not ordered: left, top must not exceed right, bottom");
    }
    return r;
  };
  std::size_t used = 1;
  if (kind == "none") {
    c->kind = ClipKind::none;
  } else if (kind == "rect") {
    c->kind = ClipKind::rect;
    c->rects.push_back(rect_at(1));
    used = 5;
  } else if (kind == "rects") {
    // Every token after the kind must form a group of four. For example, 8 tokens make two
    // rectangles, while 6 tokens are rejected before any of them is parsed.
    c->kind = ClipKind::complex;
    const std::size_t n = a.count() - 1;
    if (n == 0 || n % 4 != 0) reject("clip rects takes groups of four numbers: left top right bottom");
    if (n / 4 > kScriptMaxClipRects) {
      reject("a clip holds at most " + std::to_string(kScriptMaxClipRects) + " rectangles");
    }
    for (std::size_t i = 1; i < a.count(); i += 4) c->rects.push_back(rect_at(i));
    used = a.count();
  } else {
    reject("clip must be none, rect or rects, not '" + kind.substr(0, 40) + "'");
  }
  a.done(used);
  s.clip = std::move(c);
}

// ---- paths --------------------------------------------------------------------------------------

namespace {

// The point cap is checked before the count grows. The first point of a path sets path_line, which
// check_path_consumed and finish use to report where an unused path began.
void add_path_points(ScriptParser::State& s, std::size_t n) {
  if (s.path_points + n > kScriptMaxPathPoints) {
    reject("a path holds at most " + std::to_string(kScriptMaxPathPoints) + " points");
  }
  s.path_points += n;
  if (s.path_line == 0) s.path_line = s.line;
}

// lineto/bezierto after closefigure continue from the closed figure's start, as a new figure.
void ensure_figure(ScriptParser::State& s, const std::string& command) {
  // After closefigure the current point is the start of the closed figure. This inserts a counted
  // moveto there, so the following lineto or bezierto starts a new figure.
  if (!s.have_point) reject(command + " needs a current point: begin the figure with moveto");
  if (!s.figure_open) {
    add_path_points(s, 1);
    PathOp op;
    op.kind = PathOpKind::moveto;
    op.p[0] = s.current;
    s.path.ops.push_back(op);
    s.figure_start = s.current;
    s.figure_open = true;
  }
}

}  // namespace

// Coordinates are parsed before the path changes, so a bad number leaves the path untouched.
// moveto always starts a new figure and does not close a figure that is still open.
void cmd_moveto(ScriptParser::State& s, Args& a) {
  PathOp op;
  op.kind = PathOpKind::moveto;
  op.p[0] = PointFix{parse_fix(a.at(0), "x"), parse_fix(a.at(1), "y")};
  a.done(2);
  add_path_points(s, 1);
  s.path.ops.push_back(op);
  s.current = s.figure_start = op.p[0];
  s.have_point = true;
  s.figure_open = true;
}

void cmd_lineto(ScriptParser::State& s, Args& a) {
  PathOp op;
  op.kind = PathOpKind::lineto;
  op.p[0] = PointFix{parse_fix(a.at(0), "x"), parse_fix(a.at(1), "y")};
  a.done(2);
  // ensure_figure runs before the point is counted and pushed, so its implicit moveto comes first
  // in ops.
  ensure_figure(s, a.command());
  add_path_points(s, 1);
  s.path.ops.push_back(op);
  s.current = op.p[0];
}

// Reads three points from six tokens, the two control points and then the end point. The end point
// becomes the current point.
void cmd_bezierto(ScriptParser::State& s, Args& a) {
  PathOp op;
  op.kind = PathOpKind::bezierto;
  for (int i = 0; i < 3; ++i) {
    op.p[i] = PointFix{parse_fix(a.at(2 * static_cast<std::size_t>(i)), "x"),
                       parse_fix(a.at(2 * static_cast<std::size_t>(i) + 1), "y")};
  }
  a.done(6);
  ensure_figure(s, a.command());
  add_path_points(s, 3);
  s.path.ops.push_back(op);
  s.current = op.p[2];
}

// closefigure adds no points and leaves path_line unchanged, so the path still has to be filled or
// stroked. It moves the current point back to the figure's start.
void cmd_closefigure(ScriptParser::State& s, Args& a) {
  a.done(0);
  if (!s.figure_open) reject("closefigure needs an open figure: begin it with moveto");
  PathOp op;
  op.kind = PathOpKind::closefigure;
  s.path.ops.push_back(op);
  s.figure_open = false;
  s.current = s.figure_start;
}

void cmd_fill(ScriptParser::State& s, Args& a) {
  FillOp op;
  op.mode = parse_fill_mode(a);
  op.mix = mix_option(a);
  a.done(0);
  // The brush is checked before take_path. Stroking needs no brush, but filling with brush none is
  // rejected.
  if (s.brush->kind == BrushKind::none) reject("fill needs a brush: the brush is none");
  op.path = s.take_path(a.command());
  s.add_draw(std::move(op));
}

void cmd_stroke(ScriptParser::State& s, Args& a) {
  StrokeOp op;
  op.mix = mix_option(a);
  a.done(0);
  op.path = s.take_path(a.command());
  s.add_draw(std::move(op));
}

void cmd_strokefill(ScriptParser::State& s, Args& a) {
  StrokeFillOp op;
  op.mode = parse_fill_mode(a);
  op.mix = mix_option(a);
  a.done(0);
  if (s.brush->kind == BrushKind::none) reject("strokefill needs a brush: the brush is none");
  op.path = s.take_path(a.command());
  s.add_draw(std::move(op));
}

// line draws straight from integer coordinates and does not read or change the current path.
void cmd_line(ScriptParser::State& s, Args& a) {
  LineOp op;
  op.from = PointI{parse_coord(a.at(0), "x1"), parse_coord(a.at(1), "y1")};
  op.to = PointI{parse_coord(a.at(2), "x2"), parse_coord(a.at(3), "y2")};
  op.mix = mix_option(a);
  a.done(4);
  s.add_draw(op);
}

// paint has no geometry of its own: it records a draw with the current state, which must include a
// brush.
void cmd_paint(ScriptParser::State& s, Args& a) {
  PaintOp op;
  op.mix = mix_option(a);
  a.done(0);
  if (s.brush->kind == BrushKind::none) reject("paint needs a brush: the brush is none");
  s.add_draw(op);
}

}  // namespace script_detail
}  // namespace nx::gdihost
