// Text that arrives as UTF-8 (job names, host names, paths): any bytes in, strict decoding either
// refuses or round-trips exactly, and the lenient form always gives well-formed UTF-16.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "nx/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::u16string wide;
  if (nx::utf8_to_utf16(in, wide)) {
    std::string back;
    if (!nx::utf16_to_utf8(wide, back) || back != in) std::abort();
  }
  std::u16string lenient = nx::to_utf16(in);
  std::string out;
  if (!nx::utf16_to_utf8(lenient, out)) std::abort();  // no unpaired surrogate can come out
  // The bytes read as UTF-16 code units go back to UTF-8 leniently without failing.
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i + 1 < size; i += 2) units[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  std::string u8 = nx::to_utf8(units);
  std::u16string round;
  if (!nx::utf8_to_utf16(u8, round)) std::abort();
  return 0;
}
