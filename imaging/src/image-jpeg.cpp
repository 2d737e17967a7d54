// JPEG through libjpeg, scanline by scanline. The decoder itself scales by 1/2, 1/4 or 1/8 while it
// works (the cheapest reduction there is: fewer coefficients go through the inverse transform) to
// the smallest size still at least as large as the page needs; the row sink does the rest. A
// progressive JPEG keeps all its coefficients until the last scan, so it is bounded like an image
// held whole.

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include "image-private.h"
// clang-format off
#include <jpeglib.h>  // after <cstdio>: it uses size_t and FILE without declaring them
// clang-format on

namespace nx::imagefile::detail {
namespace {

struct JpegRead {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  bool created = false;

  JpegRead() = default;
  JpegRead(const JpegRead&) = delete;
  JpegRead& operator=(const JpegRead&) = delete;
  ~JpegRead() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* r = reinterpret_cast<JpegRead*>(reinterpret_cast<char*>(cinfo) - offsetof(JpegRead, cinfo));
  (*cinfo->err->format_message)(cinfo, r->message);
  std::longjmp(r->jump, 1);
}
// Warnings (a cut-off file, extra bytes) leave the rest of the image gray, as every viewer does.
void on_message(j_common_ptr, int) {}

std::string damaged(const JpegRead& r) {
  return std::string("the JPEG file is damaged (") + (r.message[0] != 0 ? r.message : "libjpeg failed") + ")";
}

// libjpeg reports errors by longjmp: the functions that call it hold no object with a
// destructor, so the jump skips nothing.
bool read_header(JpegRead& r, std::span<const std::uint8_t> file) {
  r.cinfo.err = jpeg_std_error(&r.err);
  r.err.error_exit = on_error;
  r.err.emit_message = on_message;
  if (setjmp(r.jump)) return false;
  jpeg_create_decompress(&r.cinfo);
  r.created = true;
  jpeg_mem_src(&r.cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&r.cinfo, TRUE);
  return true;
}

bool start(JpegRead& r, unsigned denom) {
  if (setjmp(r.jump)) return false;
  r.cinfo.scale_num = 1;
  r.cinfo.scale_denom = denom;
  // Gray stays gray; CMYK comes out as CMYK (libjpeg converts no further) and is mixed below.
  const bool four = r.cinfo.num_components == 4;
  r.cinfo.out_color_space = r.cinfo.num_components == 1 ? JCS_GRAYSCALE : four ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&r.cinfo);
  return true;
}

bool read_rows(JpegRead& r, RowSink& sink, std::uint8_t* raw, std::uint8_t* flat) {
  if (setjmp(r.jump)) return false;
  const unsigned comps = static_cast<unsigned>(r.cinfo.output_components);
  while (r.cinfo.output_scanline < r.cinfo.output_height) {
    JSAMPROW row = raw;
    if (jpeg_read_scanlines(&r.cinfo, &row, 1) != 1) break;
    if (comps == 4) {
      // Adobe's CMYK JPEGs store the inks inverted (255 = no ink): each colour is its own value
      // dimmed by black.
      for (std::uint32_t x = 0; x < sink.width(); ++x) {
        const std::uint8_t* p = raw + 4 * std::size_t{x};
        flat[3 * x + 0] = static_cast<std::uint8_t>((p[2] * p[3] + 127) / 255);
        flat[3 * x + 1] = static_cast<std::uint8_t>((p[1] * p[3] + 127) / 255);
        flat[3 * x + 2] = static_cast<std::uint8_t>((p[0] * p[3] + 127) / 255);
      }
    } else {
      flatten_row(raw, comps, sink.width(), flat);
    }
    sink.row(flat);
  }
  return true;
}

}  // namespace

bool is_jpeg(std::span<const std::uint8_t> file) {
  // Fill bytes before the start-of-image marker make a damaged JPEG, which is still reported as
  // one (libjpeg refuses it, with its reason).
  std::size_t pos = 0;
  while (pos < file.size() && file[pos] == 0xFF) ++pos;
  return pos > 0 && pos < file.size() && file[pos] == 0xD8;
}

bool probe_jpeg(std::span<const std::uint8_t> file, ImageInfo* out, std::string* error) {
  if (!jpeg_tables_valid(file)) {
    *error = "the JPEG file's Huffman tables are damaged";
    return false;
  }
  JpegRead r;
  if (!read_header(r, file)) {
    *error = damaged(r);
    return false;
  }
  const std::uint64_t w = r.cinfo.image_width, h = r.cinfo.image_height;
  if (std::string why = size_refusal(w, h, r.cinfo.progressive_mode != 0); !why.empty()) {
    *error = r.cinfo.progressive_mode != 0 ? why + " (a progressive JPEG is decoded whole)" : why;
    return false;
  }
  out->width = static_cast<int>(w);
  out->height = static_cast<int>(h);
  jpeg_density(file, &out->dpi_x, &out->dpi_y);
  return true;
}

bool decode_jpeg(std::span<const std::uint8_t> file, RowSink& sink, std::string* error) {
  ImageInfo info;
  if (!probe_jpeg(file, &info, error)) return false;
  JpegRead r;
  if (!read_header(r, file)) {
    *error = damaged(r);
    return false;
  }
  if (r.cinfo.num_components != 1 && r.cinfo.num_components != 3 && r.cinfo.num_components != 4) {
    *error = "the JPEG file has " + std::to_string(r.cinfo.num_components) +
             " colour components; only gray, colour and CMYK are printed";
    return false;
  }
  unsigned denom = 1;
  for (unsigned d : {8u, 4u, 2u}) {
    const std::uint64_t w = (std::uint64_t(info.width) + d - 1) / d,
                        h = (std::uint64_t(info.height) + d - 1) / d;
    if (sink.covers(w, h, static_cast<std::uint64_t>(info.width), static_cast<std::uint64_t>(info.height))) {
      denom = d;
      break;
    }
  }
  if (!start(r, denom)) {
    *error = damaged(r);
    return false;
  }
  const RowForm form = r.cinfo.output_components == 1 ? RowForm::gray : RowForm::bgr;
  if (!sink.begin(r.cinfo.output_width, r.cinfo.output_height, form, r.cinfo.progressive_mode != 0, error))
    return false;
  std::vector<std::uint8_t> raw(std::size_t{r.cinfo.output_width} *
                                static_cast<unsigned>(r.cinfo.output_components));
  std::vector<std::uint8_t> flat(std::size_t{r.cinfo.output_width} * (form == RowForm::gray ? 1 : 3));
  if (!read_rows(r, sink, raw.data(), flat.data())) {
    *error = damaged(r);
    return false;
  }
  // A file cut off early: libjpeg has warned and stopped; the rows never written stay white.
  while (!sink.complete()) {
    std::fill(flat.begin(), flat.end(), 0xFF);
    sink.row(flat.data());
  }
  return true;
}

}  // namespace nx::imagefile::detail
