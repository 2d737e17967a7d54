// The drawing-script parser's state between lines (private to the parser).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "nx/gdihost-script.h"
#include "script-args.h"

namespace nx::gdihost {

struct ScriptParser::State {
  Script script;                                         // pages[back] is the page being described
  std::map<std::string, int, std::less<>> bitmap_index;  // name -> index in script.bitmaps
  int line = 0;                                          // line being parsed

  // current drawing state, shared by the commands that use it
  std::shared_ptr<const BrushSpec> brush = std::make_shared<BrushSpec>();
  std::shared_ptr<const PenSpec> pen = std::make_shared<PenSpec>();
  std::shared_ptr<const ClipSpec> clip = std::make_shared<ClipSpec>();
  PointI brush_org{};

  // the path being described (consumed by fill, stroke, strokefill)
  PathSpec path;
  int path_line = 0;         // line of its first point, 0 = no path
  bool have_point = false;   // a current point exists
  bool figure_open = false;  // the last figure is not closed
  PointFix current{};        // current point
  PointFix figure_start{};   // where the open figure began
  std::size_t path_points = 0;

  bool page_has_content = false;  // a drawing or escape on the current page

  ScriptPage& page() { return script.pages.back(); }
  DrawState draw_state() const { return DrawState{brush, pen, clip, brush_org}; }
  void add_draw(DrawOp op);
  int bitmap(const script_detail::Token& t);  // index of a defined bitmap
  PathSpec take_path(const std::string& command);
};

namespace script_detail {

// Command handlers, one per command word.
void cmd_setup(ScriptParser::State& s, Args& a);
void cmd_newpage(ScriptParser::State& s, Args& a);
void cmd_escape(ScriptParser::State& s, Args& a);
void cmd_brush(ScriptParser::State& s, Args& a);
void cmd_brushorg(ScriptParser::State& s, Args& a);
void cmd_pen(ScriptParser::State& s, Args& a);
void cmd_clip(ScriptParser::State& s, Args& a);
void cmd_moveto(ScriptParser::State& s, Args& a);
void cmd_lineto(ScriptParser::State& s, Args& a);
void cmd_bezierto(ScriptParser::State& s, Args& a);
void cmd_closefigure(ScriptParser::State& s, Args& a);
void cmd_fill(ScriptParser::State& s, Args& a);
void cmd_stroke(ScriptParser::State& s, Args& a);
void cmd_strokefill(ScriptParser::State& s, Args& a);
void cmd_line(ScriptParser::State& s, Args& a);
void cmd_paint(ScriptParser::State& s, Args& a);
void cmd_text(ScriptParser::State& s, Args& a);
void cmd_bitmap(ScriptParser::State& s, Args& a);
void cmd_bitblt(ScriptParser::State& s, Args& a);
void cmd_copybits(ScriptParser::State& s, Args& a);
void cmd_stretch(ScriptParser::State& s, Args& a);
void cmd_plgblt(ScriptParser::State& s, Args& a);
void cmd_gradient(ScriptParser::State& s, Args& a);
void cmd_alphablend(ScriptParser::State& s, Args& a);
void cmd_transparent(ScriptParser::State& s, Args& a);

}  // namespace script_detail
}  // namespace nx::gdihost
