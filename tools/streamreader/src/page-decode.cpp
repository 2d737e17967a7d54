// One page record's data: every header field checked against what the data holds, then the page
// image recovered the way the printer would (decrypt, decode, check the checksum, fold 2-bit
// samples back to pixels).
#include "page-decode.h"

#include <array>
#include <cstdio>

#include "nx/prnt-pagedata.h"
#include "streamreader-private.h"

namespace nx::reader {

namespace {

// Formats as "0x" and eight upper-case hex digits, for example 0x0000ABCD.
std::string hex32(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof(b), "0x%08X", v);
  return b;
}

// High bit of each 2-bit sample (0x80, 0x20, 0x08, 0x02) -> one pixel of a nibble.
constexpr std::array<BYTE, 256> make_fold_table() {
  std::array<BYTE, 256> t{};
  for (unsigned v = 0; v < 256; ++v) {
    // Example: v = 0xA0 has 0x80 and 0x20 set, giving 8 | 4 = 0xC, so the first two pixels of the
    // nibble are black.
    t[v] =
        static_cast<BYTE>((v & 0x80 ? 8 : 0) | (v & 0x20 ? 4 : 0) | (v & 0x08 ? 2 : 0) | (v & 0x02 ? 1 : 0));
  }
  return t;
}
constexpr std::array<BYTE, 256> kFold = make_fold_table();

// 2-bit samples (rows of two_bit_line_bytes(width)) back to 1-bit pixels. Returns false when a sample
// had its low bit set, which the driver never sends.
bool fold_two_bits(const std::vector<BYTE>& in, std::uint32_t width, std::uint32_t height,
                   std::vector<BYTE>& out) {
  // Each input byte holds four 2-bit samples, which become four pixels, one nibble; so two input
  // bytes fill one output byte.
  const std::size_t in_line = static_cast<std::size_t>(two_bit_line_bytes(static_cast<LONG>(width)));
  const std::size_t out_line = static_cast<std::size_t>(line_bytes_for_width(static_cast<LONG>(width)));
  out.assign(out_line * height, 0);
  bool clean = true;
  // Keeps only the pixels inside the width in a row's last byte. Width 10: (8 - 2) % 8 = 6, so
  // 0xFF << 6 gives 0xC0. A width that is a multiple of 8 gives 0xFF.
  const BYTE last_mask = static_cast<BYTE>(0xFF << ((8 - width % 8) % 8));
  for (std::size_t y = 0; y < height; ++y) {
    const BYTE* src = in.data() + y * in_line;
    BYTE* dst = out.data() + y * out_line;
    for (std::size_t i = 0; i < in_line; ++i) {
      // 0x55 picks the low bit of every sample; the fold still goes on and keeps only the high
      // bits.
      if (src[i] & 0x55) clean = false;
      const BYTE nibble = kFold[src[i]];
      // Even input bytes go to the high nibble, odd ones to the low nibble.
      dst[i / 2] = static_cast<BYTE>(dst[i / 2] | (i % 2 == 0 ? nibble << 4 : nibble));
    }
    // Clears the bits beyond the width that a sample's high bit may have set.
    dst[out_line - 1] &= last_mask;
  }
  return clean;
}

}  // namespace

// Works in stages: the header alone, encryption, decoding, checksum, 2-bit folding, black-dot
// count. Header faults clear `decodable` but checking goes on, so each one is reported before the
// stage that needs a sound header. Damage found once the data is being read returns at once,
// without a page.
void decode_page(PageSummary& page, std::vector<BYTE>& data, const PjlJobSummary& job,
                 const StreamReaderOptions& options, PageDecodeState& state, const PageReport& report,
                 const PageCallback& on_page) {
  const PageRecordHeader& h = page.header;
  auto error = [&](const std::string& text) { report(Severity::Error, text); };
  auto warning = [&](const std::string& text) { report(Severity::Warning, text); };
  // Errors that leave the page decodable, such as a wrong black-dot count, are reported while the
  // page is still decoded.
  bool decodable = true;

  // --- the header on its own ---
  if (h.width == 0 || h.height == 0) {
    error("the header gives a page of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
          " pixels");
    decodable = false;
  }
  if (h.width > options.max_width || h.height > options.max_height) {
    error("the page is " + std::to_string(h.width) + " x " + std::to_string(h.height) +
          " pixels, more than the limit of " + std::to_string(options.max_width) + " x " +
          std::to_string(options.max_height));
    decodable = false;
  }
  if (h.bitsPerSample != 1 && h.bitsPerSample != 2) {
    error("bits per sample is " + std::to_string(h.bitsPerSample) + " (1 or 2 expected)");
    decodable = false;
  }
  // The code below treats the modes this way: 0 is a raw bitmap; 1 and 3 are JBIG without its
  // image header; 2 and 4 carry the header; 3 and 4 end in a 4-byte checksum.
  if (h.compressMode > 4) {
    error("compression mode " + std::to_string(h.compressMode) + " is unknown (0 to 4 expected)");
    decodable = false;
  }
  // Warnings never stop decoding.
  if (h.colourMode != 1 && h.colourMode != 2) {
    warning("colour mode is " + std::to_string(h.colourMode) + " (1 or 2 expected)");
  }
  if (h.collateType == 1) warning("collate type is 1 (0, or 2 and more expected)");
  // A job and page that disagree on bit depth draw only a warning; the page header is what gets
  // decoded.
  if (job.bits_per_pixel && *job.bits_per_pixel != h.bitsPerSample) {
    warning("the job header sets BITSPERPIXEL=" + std::to_string(*job.bits_per_pixel) + " but the page has " +
            std::to_string(h.bitsPerSample) + " bits per sample");
  }
  if (h.dataSize == 0) {
    error("the record carries no page data");
    decodable = false;
  }
  // 64-bit, so even 65535 x 65535 cannot overflow.
  const std::uint64_t pixels = static_cast<std::uint64_t>(h.width) * h.height;
  if (h.blackDots > pixels) {
    error("the black-dot count " + std::to_string(h.blackDots) + " is larger than the page's " +
          std::to_string(pixels) + " pixels");
  }
  // Geometry of the bitmap as the compressor saw it: in 2-bit mode twice as many samples per row.
  const std::uint32_t coded_width = h.bitsPerSample == 2 ? 2 * h.width : h.width;
  // Example: a 2-bit page 1000 pixels wide is coded 2000 samples wide, so a row is 250 bytes and
  // `raw` is 250 x height.
  const std::uint64_t coded_line = (static_cast<std::uint64_t>(coded_width) + 7) / 8;
  const std::uint64_t raw = coded_line * h.height;
  // Checked only when the geometry is sound, since otherwise `raw` means nothing.
  if (decodable && h.rawSize != raw) {
    error("the uncompressed size field says " + std::to_string(h.rawSize) + " bytes, a " +
          std::to_string(h.width) + " x " + std::to_string(h.height) + " page at " +
          std::to_string(h.bitsPerSample) + " bit has " + std::to_string(raw));
  }
  // The limit counts coded samples. A 2-bit page of 20000 x 30000 has 1.2e9 samples, more than the
  // 2^30 default.
  if (decodable && static_cast<std::uint64_t>(coded_width) * h.height > options.max_page_pixels) {
    error("the page has " + std::to_string(static_cast<std::uint64_t>(coded_width) * h.height) +
          " samples, more than the limit of " + std::to_string(options.max_page_pixels) +
          "; it is not decoded");
    decodable = false;
  }

  // --- encryption ---
  if (page.encrypted) {
    // The ciphertext length the plaintext size implies.
    const std::size_t expected = aes_ciphertext_size(h.dataSize);
    if (page.encrypted_length != expected) {
      error("the encrypted length " + std::to_string(page.encrypted_length) + " does not fit the data size " +
            std::to_string(h.dataSize) + " (expected " + std::to_string(expected) + ")");
      // A wrong length that is still whole blocks goes on to decryption; only zero or a partial
      // block stops here.
      if (page.encrypted_length == 0 || page.encrypted_length % kAesBlock != 0) return;
    }
    // Without a key the page is only counted in `state`, with no message from here.
    if (!options.key) {
      state.encrypted_without_key += 1;
      return;
    }
    std::vector<BYTE> plain;
    std::string why;
    if (!aes_decrypt(data, *options.key, plain, why)) {
      error("cannot decrypt the page data: " + why);
      return;
    }
    // The page can no longer be decoded, but `data` still becomes the plaintext.
    if (plain.size() != h.dataSize) {
      error("the decrypted data has " + std::to_string(plain.size()) + " bytes, the header says " +
            std::to_string(h.dataSize));
      decodable = false;
    }
    data = std::move(plain);
  }
  // With `decode_pages` false, work stops once framing, header and decryption are checked.
  if (!decodable || !options.decode_pages) return;

  // --- decoding ---
  const bool has_checksum = h.compressMode == 3 || h.compressMode == 4;
  // `payload` is the data without the trailing checksum, which is read from the last four bytes.
  std::size_t payload = data.size();
  if (has_checksum) {
    if (payload < 4) {
      error("the page data is too short for its 4-byte checksum");
      return;
    }
    payload -= 4;
    page.checksum = get_checksum(&data[payload]);
  }
  std::vector<BYTE> bitmap;
  // A raw page must be exactly the computed bitmap size.
  if (h.compressMode == 0) {
    if (payload != raw) {
      error("the uncompressed page data has " + std::to_string(payload) + " bytes, a page of this size has " +
            std::to_string(raw));
      return;
    }
    data.resize(payload);
    bitmap = std::move(data);
  } else {
    std::vector<BYTE> with_header;
    std::span<const BYTE> bie(data.data(), payload);
    if (h.compressMode == 1 || h.compressMode == 3) {
      // The header was dropped for the printer, which rebuilds it from the page header and the job's
      // JBIG settings; so does the reader.
      with_header = make_jbig_header(coded_width, h.height, job.jbig_order, job.jbig_options);
      // `bie` then points into `with_header`, so that vector must live until `jbig_decode`
      // returns.
      with_header.insert(with_header.end(), bie.begin(), bie.end());
      bie = with_header;
    } else {
      // Modes 2 and 4 carry their own header. It is checked here so that each mismatch gets its
      // own message before decoding.
      if (payload < kJbigHeaderSize) {
        error("the page data is shorter than a JBIG image header");
        return;
      }
      const JbigHeader jh = parse_jbig_header(bie.first<kJbigHeaderSize>());
      if (jh.planes != 1 || jh.dl != 0 || jh.d != 0) {
        error("the JBIG image has " + std::to_string(jh.planes) + " planes and layers " +
              std::to_string(jh.dl) + " to " + std::to_string(jh.d) + " (one plane, one layer expected)");
        return;
      }
      if (jh.width != coded_width || jh.height != h.height) {
        error("the JBIG image is " + std::to_string(jh.width) + " x " + std::to_string(jh.height) +
              ", the page header gives " + std::to_string(coded_width) + " x " + std::to_string(h.height));
        return;
      }
      if (jh.l0 != h.height || jh.mx != 0 || jh.my != 0) {
        warning("the JBIG image is not one stripe without adaptive-template moves (L0 " +
                std::to_string(jh.l0) + ", MX " + std::to_string(jh.mx) + ", MY " + std::to_string(jh.my) +
                ")");
      }
      // Compared only when the job header carried the JBIG comment; otherwise the defaults mean
      // nothing.
      if (job.jbig_comment && (jh.order != job.jbig_order || jh.options != job.jbig_options)) {
        warning("the JBIG image has order " + std::to_string(jh.order) + " and options " +
                std::to_string(jh.options) + ", the job header announces " + std::to_string(job.jbig_order) +
                " and " + std::to_string(job.jbig_options));
      }
    }
    std::size_t consumed = 0;
    std::string why;
    // The decoder is bounded to the coded width and height from the page header.
    if (!jbig_decode(bie, coded_width, h.height, bitmap, consumed, why)) {
      error(why);
      return;
    }
    // Bytes left after a complete image are an error, and no page is delivered.
    if (consumed != bie.size()) {
      error(std::to_string(bie.size() - consumed) +
            " bytes follow the end of the JBIG image: the data size field may be wrong");
      return;
    }
  }
  const auto coded_lb = static_cast<LONG>(coded_line);

  // --- data-pattern checksum ---
  if (h.compressMode == 3) {
    // Mode 3 checks the checksum over the decoded bitmap, still in coded 2-bit geometry.
    const DWORD expected = Prnt_DataPatternChkSum_old(bitmap.data(), static_cast<LONG>(coded_width),
                                                      static_cast<LONG>(h.height), coded_lb);
    // A mismatch is an error, but the page is still folded, counted and delivered.
    if (*page.checksum != expected) {
      error("the data-pattern checksum " + hex32(*page.checksum) + " does not match the page (" +
            hex32(expected) + "): the page data is damaged");
    }
  } else if (h.compressMode == 4 && *page.checksum != kDataPatternNoBitmap) {
    // The corners were replaced by marks after the checksum took them; put the page's own bytes
    // back, so the image and its black-dot count are the page as it was counted.
    // Pixels beyond the width are not compressed, so a mark at a row's end keeps only its pixels.
    const auto corners = data_pattern_corners(static_cast<LONG>(h.height), coded_lb);
    const BYTE end_mask = static_cast<BYTE>(0xFF << ((8 - coded_width % 8) % 8));
    bool marked = true;
    for (SIZE_T at : corners) {
      // A corner in a row's last byte compares only the pixels inside the width. Coded width 2002:
      // 2002 % 8 = 2, so the mask is 0xC0 and the 0xAA mark compares as 0x80.
      const BYTE mask = at % coded_line == coded_line - 1 ? end_mask : BYTE{0xFF};
      marked = marked && bitmap[at] == (kDataPatternCornerMark & mask);
    }
    if (!marked) {
      error(
          "the corner bytes of the page are not the 0xAA marks the corner checksum leaves: the page data is "
          "damaged");
    }
    // Puts the checksum's bytes back into the four corners, most significant first, in the order
    // `data_pattern_corners` returns them. This happens even when the marks were wrong.
    for (int i = 0; i < 4; ++i)
      bitmap[corners[static_cast<std::size_t>(i)]] = static_cast<BYTE>(*page.checksum >> (24 - 8 * i));
  }

  // --- 2-bit pages back to pixels ---
  if (h.bitsPerSample == 2) {
    std::vector<BYTE> folded;
    if (!fold_two_bits(bitmap, h.width, h.height, folded)) {
      warning("2-bit samples with the low bit set (the driver sends only 0 and 2); the high bit is kept");
    }
    // From here `bitmap` has 1-bit rows of `line_bytes_for_width(width)` bytes.
    bitmap = std::move(folded);
  }

  // Counted after the corners are restored and the samples folded, so it compares with the
  // header's count of the page as it was counted.
  const DWORD counted = Prnt_CountBlackDots(bitmap.data(), bitmap.size());
  page.counted_black_dots = counted;
  if (counted != h.blackDots) {
    error("the header counts " + std::to_string(h.blackDots) + " black dots, the decoded page has " +
          std::to_string(counted));
  }
  // Set even when errors such as a checksum or black-dot mismatch were reported above.
  page.decoded = true;
  if (on_page) {
    // `bitmap` is local, so the span in `DecodedPage` is valid only during the callback.
    on_page(DecodedPage{page, h.width, h.height,
                        static_cast<std::uint32_t>(line_bytes_for_width(static_cast<LONG>(h.width))),
                        bitmap});
  }
}

}  // namespace nx::reader
