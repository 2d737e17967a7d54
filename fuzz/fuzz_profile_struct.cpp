// Binary records read back from ini files as Base64 text (watermark items, the text-watermark
// request): any text either is refused with a reason and leaves the record untouched, or fills
// exactly the record; what the encoder wrote always reads back unchanged. The same text also goes
// through the ini file and MISC_GetPrivateProfileStruct.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nx/misc-profile-struct.h"
#include "nx/root.h"
#include "nx/strings.h"

namespace {
std::string root_dir;
std::string ini_path;
void remove_root() {
  std::error_code ec;
  std::filesystem::remove_all(root_dir, ec);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/nxprint-fuzz-XXXXXX";
  if (!::mkdtemp(tmpl)) std::abort();
  root_dir = tmpl;
  std::atexit(remove_root);
  ::setenv("NXPRINT_ROOT", tmpl, 1);
  nx::reset_root();
  ini_path = std::string(tmpl) + "/wm.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  DWORD record_size = 1 + (static_cast<DWORD>(data[0]) | (static_cast<DWORD>(data[1]) << 8)) % 3000;
  std::u16string text;
  for (size_t i = 2; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));

  std::vector<BYTE> record(record_size, 0xA5);
  std::string why;
  bool ok = nx::decode_profile_struct(text, record, &why);
  if (!ok && (why.empty() || record != std::vector<BYTE>(record_size, 0xA5))) std::abort();
  if (ok != (text.size() == MISC_B64Length(record_size))) std::abort();

  // Round trip of the bytes themselves through the encoder.
  std::vector<BYTE> plain(data + 2, data + size);
  std::vector<char> encoded(MISC_B64Length(static_cast<DWORD>(plain.size())) + 1);
  MISC_B64Encode(plain.data(), static_cast<DWORD>(plain.size()), encoded.data());
  std::vector<BYTE> back(plain.size());
  if (!nx::decode_profile_struct(nx::to_utf16(encoded.data()), back, nullptr) || back != plain) std::abort();

  // The whole reader: the text as the value of a UTF-16 ini file.
  std::string file("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0", 16);
  for (char16_t c : text) {
    if (c == u'\r' || c == u'\n' || c == 0) c = u'?';
    file += static_cast<char>(c & 0xFF);
    file += static_cast<char>(c >> 8);
  }
  std::ofstream(ini_path, std::ios::binary | std::ios::trunc)
      .write(file.data(), static_cast<std::streamsize>(file.size()));
  std::u16string ini = nx::to_utf16(ini_path);
  std::vector<BYTE> from_file(record_size, 0x5A);
  if (!MISC_GetPrivateProfileStruct(u"S", u"K", from_file.data(), record_size, ini.c_str()) &&
      from_file != std::vector<BYTE>(record_size, 0x5A))
    std::abort();
  return 0;
}
