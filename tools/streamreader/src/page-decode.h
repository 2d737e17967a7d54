// Checking and decoding of one page record's data.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "nx/streamreader.h"

namespace nx::reader {

// What the page decoder keeps between pages of one stream.
struct PageDecodeState {
  int encrypted_without_key = 0;  // encrypted pages met while no key was given
};

using PageReport = std::function<void(Severity, std::string)>;

// Checks the header of `page` against its data (as framed: the ciphertext for encrypted jobs),
// decrypts and decodes it, and hands the image to `on_page`. Fills the checked values into `page`;
// every problem goes to `report`. `data` may be changed (decrypted, decoded in place).
void decode_page(PageSummary& page, std::vector<BYTE>& data, const PjlJobSummary& job,
                 const StreamReaderOptions& options, PageDecodeState& state, const PageReport& report,
                 const PageCallback& on_page);

}  // namespace nx::reader
