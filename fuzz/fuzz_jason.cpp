// The pay-print answer reader, fed arbitrary answers.
//
// Input: the answer as the block holds it. Checked: the reader never reads past the bytes it is
// given (ASan watches an exactly-sized copy), and every text it stores is terminated inside its
// field and no longer than the longest string it may keep.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "nx/page-jobhooks.h"
#include "nx/pdev.h"

namespace {

void check_field(const char* field, std::size_t size) {
  const void* end = std::memchr(field, 0, size);
  if (end == nullptr) std::abort();
  if (static_cast<std::size_t>(static_cast<const char*>(end) - field) > ATM_JSON_MAX_CHARS) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> copy(new char[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  static PDEV* const device = new PDEV{};
  *device = PDEV{};
  (void)Page_ParseJason(device, copy.get(), size);
  for (const char* f : {device->AtmAuthCode, device->AtmOrderNo, device->AtmAppIP, device->AtmAppPort,
                        device->AtmNotifyUrl, device->AtmCheckUrl, device->AtmPrintType, device->AtmDumpName})
    check_field(f, ATM_TEXT_BYTES);
  if (device->ATM_COPIES > 999) std::abort();
  return 0;
}
