// Tokens and values of drawing-script lines.
#include "script-args.h"

#include <array>
#include <limits>

#include "nx/strings.h"

namespace nx::gdihost::script_detail {

namespace {

// Every failure in this file leaves through here, so a parser either returns a value that passed
// all its checks or throws a LineError carrying only the message.
[[noreturn]] void reject(std::string message) {
  throw LineError{std::move(message)};
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Maps one hexadecimal digit in either case to 0..15, so 'c' and 'C' both give 12; any other
// character gives -1, which each caller tests for.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string quoted(std::string_view s) {
  std::string out = "'";
  // Messages show at most a short prefix of what was written, so a huge token cannot flood them.
  if (s.size() > 40) {
    out.append(s.substr(0, 40));
    out += "...";
  } else {
    out.append(s);
  }
  out += "'";
  return out;
}

struct NamedColor {
  std::string_view name;
  Rgb rgb;
};
constexpr std::array<NamedColor, 6> kColors{{{"black", {0, 0, 0}},
                                             {"white", {255, 255, 255}},
                                             {"red", {255, 0, 0}},
                                             {"green", {0, 128, 0}},
                                             {"blue", {0, 0, 255}},
                                             {"gray", {128, 128, 128}}}};

// rop4 keeps the foreground ROP3 in its low byte and the background ROP3 in the byte above, which
// is how cmd_bitblt splits it.
struct NamedRop {
  std::string_view name;
  std::uint32_t rop4;
};
// The usual raster operations by their customary names (both bytes equal: no mask).
constexpr std::array<NamedRop, 15> kRops{{{"blackness", 0x0000},
                                          {"notsrcerase", 0x1111},
                                          {"notsrccopy", 0x3333},
                                          {"srcerase", 0x4444},
                                          {"dstinvert", 0x5555},
                                          {"patinvert", 0x5A5A},
                                          {"srcinvert", 0x6666},
                                          {"srcand", 0x8888},
                                          {"mergepaint", 0xBBBB},
                                          {"mergecopy", 0xC0C0},
                                          {"srccopy", 0xCCCC},
                                          {"srcpaint", 0xEEEE},
                                          {"patcopy", 0xF0F0},
                                          {"patpaint", 0xFBFB},
                                          {"whiteness", 0xFFFF}}};

}  // namespace

// Spaces and tabs separate tokens. Within a token, a double quote opens quoted text, the first '='
// after unquoted text splits key from value, and any other character is appended to the value. For
// example, src=img font="Times New" "a b" gives two options and one quoted positional.
std::vector<Token> tokenize(std::string_view line) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size()) break;
    if (out.size() == kScriptMaxArguments) {
      reject("more than " + std::to_string(kScriptMaxArguments) + " arguments on one line");
    }
    Token tok;
    bool have_text = false;
    while (i < line.size() && !is_blank(line[i])) {
      const char c = line[i];
      if (c == '"') {
        if (tok.quoted) reject("a token holds two quoted texts; separate them with a blank");
        tok.quoted = true;
        ++i;
        bool closed = false;
        while (i < line.size()) {
          const char q = line[i++];
          if (q == '"') {
            closed = true;
            break;
          }
          // A backslash may only escape a double quote or another backslash; a backslash at the
          // very end of the line leaves closed false, so it is reported as an unclosed quote.
          if (q == '\\') {
            if (i >= line.size()) break;
            const char e = line[i++];
            if (e != '"' && e != '\\') {
              reject(std::string("unknown escape \\") + e + " in a quoted text (only \\\" and \\\\ exist)");
            }
            tok.value += e;
          } else {
            tok.value += q;
          }
        }
        if (!closed) reject("a quoted text is not closed: add the closing \"");
        // A closing quote must end the token, so "a"b is refused rather than joined.
        if (i < line.size() && !is_blank(line[i]))
          reject("text follows a closing quote: add a blank after it");
        have_text = true;
        continue;
      }
      // Only the first '=' splits, and only after unquoted text. So =x keeps the '=' in a
      // positional value, and a=b=c gives key a with value b=c.
      if (c == '=' && tok.key.empty() && !tok.quoted && have_text) {
        tok.key = std::move(tok.value);
        tok.value.clear();
        have_text = false;
        ++i;
        continue;
      }
      if (tok.quoted) reject("text follows a closing quote: add a blank after it");
      tok.value += c;
      have_text = true;
      ++i;
    }
    // An empty quoted value such as a="" is allowed; only a bare a= with nothing after it is
    // refused.
    if (!tok.key.empty() && !have_text && !tok.quoted)
      reject("option " + quoted(tok.key) + " has no value after '='");
    out.push_back(std::move(tok));
  }
  return out;
}

// Positional arguments keep their order; each option key is compared with all earlier keys, so a
// repeated key is refused even when both values match.
Args::Args(std::string command, std::vector<Token> tokens) : command_(std::move(command)) {
  for (auto& t : tokens) {
    if (t.key.empty()) {
      pos_.push_back(std::move(t));
    } else {
      for (const auto& o : opts_) {
        if (o.key == t.key) reject("option " + quoted(t.key) + " is given twice");
      }
      opts_.push_back(std::move(t));
    }
  }
  opt_read_.assign(opts_.size(), false);
}

// Indexes are zero-based but the message counts from one, so at(2) on a line with two positionals
// reports missing argument 3.
const Token& Args::at(std::size_t i) const {
  if (i >= pos_.size()) {
    reject(command_ + ": missing argument " + std::to_string(i + 1) + " (see the format's description)");
  }
  return pos_[i];
}

// Only the first unquoted match is erased, and later indexes shift down by one. Callers pass the
// count of fixed arguments as from, so a second copy of the word is later reported by done() as an
// extra argument.
bool Args::flag(std::string_view word, std::size_t from) {
  for (std::size_t i = from; i < pos_.size(); ++i) {
    if (!pos_[i].quoted && pos_[i].value == word) {
      pos_.erase(pos_.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

// Marks the option read even if the caller then rejects its value; opts_ never changes after
// construction, so the pointer stays valid while this Args lives.
const Token* Args::option(std::string_view key) {
  for (std::size_t i = 0; i < opts_.size(); ++i) {
    if (opts_[i].key == key) {
      opt_read_[i] = true;
      return &opts_[i];
    }
  }
  return nullptr;
}

// used is how many positionals the command consumed. Unread options are reported before surplus
// positionals, and the surplus message names pos_[used].
void Args::done(std::size_t used) {
  for (std::size_t i = 0; i < opts_.size(); ++i) {
    if (!opt_read_[i]) reject(command_ + ": unknown option " + quoted(opts_[i].key));
  }
  if (pos_.size() > used) {
    reject(command_ + ": too many arguments (" + quoted(pos_[used].value) + " is not expected)");
  }
}

// Accepts an optional sign, then decimal digits or 0x with hex digits in either case, so -0x10
// gives -16. A bare 0x is too short for the hex branch and fails at the x.
std::int64_t parse_integer(const Token& t, std::string_view what, std::int64_t min, std::int64_t max) {
  const std::string& s = t.value;
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int base = 10;
  if (s.size() - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) reject(std::string(what) + " must be a whole number, not " + quoted(s));
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    const int d = base == 16 ? hex_digit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) {
      // A '.' gets the whole-number message, which tells 1.5 apart from text that is no number at
      // all.
      if (s[i] == '.') reject(std::string(what) + " must be a whole number, not " + quoted(s));
      reject(std::string(what) + " must be a number, not " + quoted(s));
    }
    // Refuses before multiplying whenever v*base+d would pass the int64 maximum, and reports that
    // as out of the caller's range.
    if (v > (std::numeric_limits<std::int64_t>::max() - d) / base) {
      reject(std::string(what) + " " + quoted(s) + " is out of range " + std::to_string(min) + ".." +
             std::to_string(max));
    }
    v = v * base + d;
  }
  if (negative) v = -v;
  if (v < min || v > max) {
    reject(std::string(what) + " " + quoted(s) + " is out of range " + std::to_string(min) + ".." +
           std::to_string(max));
  }
  return v;
}

std::int32_t parse_coord(const Token& t, std::string_view what) {
  return static_cast<std::int32_t>(parse_integer(t, what, -kScriptMaxCoordinate, kScriptMaxCoordinate));
}

// Reads an optional sign, decimal digits, and an optional '.' with more digits. Either side may be
// empty but not both, so 5. and .5 pass while . and 1e3 fail.
std::int64_t parse_scaled(const Token& t, std::string_view what, std::int64_t scale, std::int64_t min_scaled,
                          std::int64_t max_scaled) {
  const std::string& s = t.value;
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  std::int64_t whole = 0;
  std::int64_t frac = 0;
  std::int64_t frac_div = 1;
  bool digits = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    digits = true;
    // Beyond this the value is out of any range we accept; keep counting digits only.
    if (whole < (std::int64_t{1} << 40)) whole = whole * 10 + (s[i] - '0');
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      digits = true;
      // Keeps at most nine fractional digits; later digits are still checked but do not change the
      // value.
      if (frac_div < 1000000000) {
        frac = frac * 10 + (s[i] - '0');
        frac_div *= 10;
      }
    }
  }
  if (!digits || i != s.size()) reject(std::string(what) + " must be a number, not " + quoted(s));
  // Rounds to the nearest 1/scale, with halves going away from zero because the sign comes after.
  // With scale 16, 1.03 gives 16 + (96+100)/200 = 16, and 1.04 gives 16 + (128+100)/200 = 17.
  std::int64_t v = whole * scale + (frac * scale * 2 + frac_div) / (frac_div * 2);
  if (negative) v = -v;
  if (v < min_scaled || v > max_scaled) {
    reject(std::string(what) + " " + quoted(s) + " is out of range " + std::to_string(min_scaled / scale) +
           ".." + std::to_string(max_scaled / scale));
  }
  return v;
}

Fix parse_fix(const Token& t, std::string_view what) {
  // Values are in sixteenths, so 2.5 becomes 40; the limit is kScriptMaxCoordinate whole units.
  const std::int64_t limit = std::int64_t{kScriptMaxCoordinate} * 16;
  return static_cast<Fix>(parse_scaled(t, what, 16, -limit, limit));
}

Rgb parse_color(const Token& t, std::string_view what) {
  const std::string& s = t.value;
  // Takes # plus six hex digits in either case, so #FF8000 gives 255,128,0; a seven-character #
  // token with a bad digit falls through to the name lookup and is refused there.
  if (s.size() == 7 && s[0] == '#') {
    int d[6];
    bool ok = true;
    for (int i = 0; i < 6; ++i) ok = ok && (d[i] = hex_digit(s[1 + i])) >= 0;
    if (ok) {
      return Rgb{static_cast<std::uint8_t>(d[0] * 16 + d[1]), static_cast<std::uint8_t>(d[2] * 16 + d[3]),
                 static_cast<std::uint8_t>(d[4] * 16 + d[5])};
    }
  }
  for (const auto& c : kColors) {
    if (c.name == s) return c.rgb;
  }
  reject(std::string(what) + " must be #RRGGBB or black, white, red, green, blue, gray, not " + quoted(s));
}

// Names are tried first, then one to four hex digits with an optional 0x. Short forms are
// zero-extended, so CC gives 0x00CC, whose two bytes differ, unlike srccopy's 0xCCCC.
std::uint32_t parse_rop4(const Token& t) {
  for (const auto& r : kRops) {
    if (r.name == t.value) return r.rop4;
  }
  std::string_view s = t.value;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
  if (s.empty() || s.size() > 4)
    reject("ROP4 must be 1 to 4 hexadecimal digits or a ROP name, not " + quoted(t.value));
  std::uint32_t v = 0;
  for (char c : s) {
    const int d = hex_digit(c);
    if (d < 0) reject("ROP4 must be 1 to 4 hexadecimal digits or a ROP name, not " + quoted(t.value));
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

// A 0x value carries the foreground mix in its low byte and the background mix in its high byte,
// each 1..16; a plain decimal 1..16 fills both bytes, so 13 gives 0x0D0D.
std::uint32_t parse_mix(const Token& t) {
  const std::string& s = t.value;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    const auto v = static_cast<std::uint32_t>(parse_integer(t, "mix", 0, 0xFFFF));
    const std::uint32_t fg = v & 0xFF, bg = v >> 8;
    if (fg < 1 || fg > 16 || bg < 1 || bg > 16) {
      reject("mix " + quoted(s) + " must hold a binary raster operation 1..16 in each byte");
    }
    return v;
  }
  const auto v = static_cast<std::uint32_t>(parse_integer(t, "mix", 1, 16));
  return v | (v << 8);
}

// The limit counts out as a whole, bytes from earlier calls included, and is checked before each
// byte, so one shared limit spans a value split over several tokens.
void append_hex(const Token& t, std::string_view what, std::vector<std::uint8_t>* out, std::size_t limit) {
  const std::string& s = t.value;
  if (s.size() % 2 != 0) reject(std::string(what) + ": " + quoted(s) + " has an odd number of hex digits");
  for (std::size_t i = 0; i < s.size(); i += 2) {
    const int hi = hex_digit(s[i]);
    const int lo = hex_digit(s[i + 1]);
    if (hi < 0 || lo < 0) reject(std::string(what) + ": " + quoted(s) + " is not hexadecimal");
    if (out->size() >= limit)
      reject(std::string(what) + " holds more than " + std::to_string(limit) + " bytes");
    out->push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
}

// Splits on every comma and parses each part in min..max; an empty part, as in 1,,2 or a trailing
// comma, fails as not a whole number. The count_max check runs before each part, so a fifth part
// fails when four are allowed.
std::vector<std::int64_t> parse_list(const Token& t, std::string_view what, std::size_t count_min,
                                     std::size_t count_max, std::int64_t min, std::int64_t max) {
  std::vector<std::int64_t> out;
  std::string_view s = t.value;
  while (true) {
    const std::size_t comma = s.find(',');
    if (out.size() == count_max) {
      reject(std::string(what) + " takes at most " + std::to_string(count_max) + " comma-separated numbers");
    }
    Token part;
    part.value = std::string(s.substr(0, comma));
    out.push_back(parse_integer(part, what, min, max));
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  if (out.size() < count_min) {
    reject(std::string(what) + " needs " + std::to_string(count_min) + " comma-separated numbers");
  }
  return out;
}

RectI parse_rect_list(const Token& t, std::string_view what) {
  const auto v = parse_list(t, what, 4, 4, -kScriptMaxCoordinate, kScriptMaxCoordinate);
  RectI r{static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]), static_cast<std::int32_t>(v[2]),
          static_cast<std::int32_t>(v[3])};
  // Equal edges are allowed, so an empty rectangle passes.
  if (r.left > r.right || r.top > r.bottom) {
    reject(std::string(what) + " " + quoted(t.value) +
           " is not ordered: left,top must not exceed right,bottom");
  }
  return r;
}

std::u16string decode_utf8(std::string_view text, std::string_view what) {
  std::u16string out;
  if (!nx::utf8_to_utf16(text, out)) reject(std::string(what) + " is not valid UTF-8");
  return out;
}

}  // namespace nx::gdihost::script_detail
