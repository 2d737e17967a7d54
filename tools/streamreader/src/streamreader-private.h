// Helpers of the stream reader shared by its files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "nx/prnt-encrypt.h"
#include "nx/wintypes.h"

namespace nx::reader {

// Decrypts `cipher` (a multiple of 16 bytes) and removes the padding. False with a message when the
// padding does not check out (most likely a wrong key or IV).
[[nodiscard]] bool aes_decrypt(std::span<const BYTE> cipher, const AesKeyMaterial& key,
                               std::vector<BYTE>& plain, std::string& error);

// The fields of a JBIG bi-level image header that the page records rely on.
struct JbigHeader {
  int dl = 0, d = 0, planes = 0;
  std::uint32_t width = 0, height = 0, l0 = 0;
  int mx = 0, my = 0, order = 0, options = 0;
};
JbigHeader parse_jbig_header(std::span<const BYTE, 20> bih);
// The header the encoder writes for one plane, one layer, one stripe and no AT moves.
std::vector<BYTE> make_jbig_header(std::uint32_t width, std::uint32_t height, int order, int options);

// Decodes one JBIG image entity of exactly `width` × `height` into `out` (rows of whole bytes).
// `consumed` gets the bytes of `bie` the image took; false with a message when the data is not a
// complete image of that size.
[[nodiscard]] bool jbig_decode(std::span<const BYTE> bie, std::uint32_t width, std::uint32_t height,
                               std::vector<BYTE>& out, std::size_t& consumed, std::string& error);

}  // namespace nx::reader
