// Tokens and argument values of one drawing-script line (private to the script parser).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nx/gdihost-script.h"

namespace nx::gdihost::script_detail {

// Thrown inside the parser only; feed() turns it into the line-numbered error.
struct LineError {
  std::string message;
};

struct Token {
  std::string key;  // empty for positional arguments
  std::string value;
  bool quoted = false;
};

// Splits a line into tokens (blanks separate; "..." with \" and \\; key=value options).
std::vector<Token> tokenize(std::string_view line);

// The arguments of one command. Positional arguments are read by index; options by name; what
// was not read when done() is called is an error, so a misspelt option never passes silently.
class Args {
 public:
  Args(std::string command, std::vector<Token> tokens);

  const std::string& command() const { return command_; }
  std::size_t count() const { return pos_.size(); }
  const Token& at(std::size_t i) const;  // fails with "missing argument" past the end
  // Removes a bare word (e.g. "vertical") found at index >= from; true when it was there.
  bool flag(std::string_view word, std::size_t from);
  // The option's value, marking it read; nullptr when absent.
  const Token* option(std::string_view key);
  // Fails on unread options and on positional arguments beyond `used`.
  void done(std::size_t used);

 private:
  std::string command_;
  std::vector<Token> pos_;
  std::vector<Token> opts_;
  std::vector<bool> opt_read_;
};

// Value parsers: each fails with a message naming `what` and the accepted range.
std::int64_t parse_integer(const Token& t, std::string_view what, std::int64_t min, std::int64_t max);
std::int32_t parse_coord(const Token& t, std::string_view what);
// Decimal with an optional fraction, scaled by `scale` and rounded to the nearest integer.
std::int64_t parse_scaled(const Token& t, std::string_view what, std::int64_t scale, std::int64_t min_scaled,
                          std::int64_t max_scaled);
Fix parse_fix(const Token& t, std::string_view what);
Rgb parse_color(const Token& t, std::string_view what);
std::uint32_t parse_rop4(const Token& t);
std::uint32_t parse_mix(const Token& t);
// Appends the bytes of a hexadecimal token (0x prefix not allowed; digits in pairs per token).
void append_hex(const Token& t, std::string_view what, std::vector<std::uint8_t>* out, std::size_t limit);
// "a,b,c,d" integer lists.
std::vector<std::int64_t> parse_list(const Token& t, std::string_view what, std::size_t count_min,
                                     std::size_t count_max, std::int64_t min, std::int64_t max);
RectI parse_rect_list(const Token& t, std::string_view what);
// UTF-8 to UTF-16, refusing malformed sequences.
std::u16string decode_utf8(std::string_view text, std::string_view what);

}  // namespace nx::gdihost::script_detail
