// Drawing-script parser: never crashes, and cutting the input anywhere gives the same result.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "nx/gdihost-script.h"

namespace {

std::string run(std::string_view text, std::size_t chunk) {
  nx::gdihost::ScriptParser parser;
  bool ok = true;
  for (std::size_t i = 0; i < text.size() && ok; i += chunk) ok = parser.feed(text.substr(i, chunk));
  ok = ok && parser.finish();
  if (!ok) return "ERROR " + parser.error().text();
  return nx::gdihost::describe_script(parser.take());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the chunk size of the second run.
  const std::size_t chunk = 1 + data[0] % 13;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (run(text, text.size() + 1) != run(text, chunk)) std::abort();
  return 0;
}
