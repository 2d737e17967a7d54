// Ini files read from disk (the shared status file, the watermark ini, the fax files, the MakeWM
// request written back by an outside program): any bytes in any chunking give the same document,
// the document writes back to exactly the same bytes, and an edit of a key reads back.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "nx/profile-text.h"

namespace {

nx::IniDocument parse(std::span<const std::uint8_t> bytes, std::size_t chunk) {
  nx::IniReader reader;
  for (std::size_t i = 0; i < bytes.size(); i += chunk)
    reader.feed(bytes.subspan(i, std::min(chunk, bytes.size() - i)));
  return reader.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::size_t chunk = 1 + data[0] % 8;
  std::span<const std::uint8_t> bytes(data + 1, size - 1);
  nx::IniDocument whole = parse(bytes, bytes.size() ? bytes.size() : 1);
  nx::IniDocument pieces = parse(bytes, chunk);
  std::string original(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (whole.serialize() != original || pieces.serialize() != original) std::abort();
  if (whole.lines.size() != pieces.lines.size() || whole.encoding != pieces.encoding) std::abort();
  for (std::size_t i = 0; i < whole.lines.size(); ++i)
    if (whole.lines[i].text != pieces.lines[i].text) std::abort();
  (void)whole.problem();

  // Every section and key found can be read, and changed to a new value that then reads back.
  for (const std::u16string& section : whole.section_names()) {
    auto keys = whole.section_keys(section);
    if (!keys) std::abort();
    (void)whole.section_entries(section);
    for (const std::u16string& key : *keys) {
      if (!whole.value(section, key)) std::abort();
    }
    if (!keys->empty() && whole.rewritable() && !section.empty() &&
        section.find_first_of(u"]\r\n") == std::u16string::npos &&
        (*keys)[0].find_first_of(u"=\r\n") == std::u16string::npos && !(*keys)[0].empty() &&
        (*keys)[0][0] != u';' && (*keys)[0][0] != u'[') {
      nx::IniDocument edited = whole;
      if (edited.set_value(section, (*keys)[0], u"fuzz value") == nx::IniEdit::Changed) {
        std::string out = edited.serialize();
        nx::IniDocument again =
            parse(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()), 7);
        auto v = again.value(section, (*keys)[0]);
        if (!v || *v != u"fuzz value") std::abort();
      }
    }
  }
  return 0;
}
