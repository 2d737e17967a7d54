// JBIG compression of a page through libjbig, plus the small framing steps around it (dropping
// the bi-level image header, appending the data-pattern checksum).
#include <cstring>
#include <new>

extern "C" {
#include <jbig.h>
}

#include "nx/dbglog.h"
#include "nx/prnt-pagedata.h"

namespace {

// libjbig calls back with each chunk of output. The sink is C++ and may fail (allocation); an
// exception must not unwind through the C library, so the first failure is remembered, later
// chunks are dropped, and the wrapper reports no output.
struct SinkState {
  const nx::ByteSink* sink;
  std::size_t produced = 0;
  bool failed = false;
};

extern "C" void jbig_data_out(unsigned char* start, size_t len, void* file) {
  auto* state = static_cast<SinkState*>(file);
  if (state->failed || len == 0) return;
  try {
    (*state->sink)(std::span<const std::byte>(reinterpret_cast<const std::byte*>(start), len));
    state->produced += len;
  } catch (...) {
    state->failed = true;
  }
}

}  // namespace

std::size_t nx::jbig_encode_page(const BYTE* bitmap, ULONG width, ULONG height, int order, int options,
                                 const ByteSink& sink) {
  DbgScope scope("jbig_encode_page");
  if (bitmap == nullptr || width == 0 || height == 0 || !sink) {
    Dbg_LogError("jbig_encode_page", "no bitmap to compress (%lu x %lu)", static_cast<unsigned long>(width),
                 static_cast<unsigned long>(height));
    return 0;
  }
  SinkState state{&sink};
  // The encoder only reads the plane; its interface is not const-qualified.
  unsigned char* planes[1] = {const_cast<unsigned char*>(bitmap)};
  jbg_enc_state enc;
  jbg_enc_init(&enc, width, height, 1, planes, jbig_data_out, &state);
  // One resolution layer: no reduced layers are sent, the printer decodes the full page directly.
  jbg_enc_layers(&enc, 0);
  jbg_enc_lrange(&enc, 0, 0);
  // Out-of-range values keep libjbig's defaults (-1 tells it to leave the value alone). The whole
  // page is one stripe and adaptive-template moves are off, so the printer needs no AT support.
  jbg_enc_options(&enc, order >= 0 && order <= 15 ? order : -1, options >= 0 ? options : -1, height, 0, 0);
  jbg_enc_out(&enc);
  jbg_enc_free(&enc);
  if (state.failed) {
    Dbg_LogError("jbig_encode_page", "the output buffer could not take the compressed data");
    return 0;
  }
  Dbg_Log("jbig_encode_page", "COMPRESS_JBIG %lu x %lu -> %zu bytes", static_cast<unsigned long>(width),
          static_cast<unsigned long>(height), state.produced);
  return state.produced;
}

std::size_t nx::drop_jbig_header(BYTE* data, std::size_t length) {
  if (data == nullptr || length <= kJbigHeaderSize) return 0;
  Dbg_Log("Prnt_OutputCompression", "Remove jbig header");
  std::memmove(data, data + kJbigHeaderSize, length - kJbigHeaderSize);
  return length - kJbigHeaderSize;
}

void nx::put_checksum(BYTE* out, DWORD checksum) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(checksum >> (8 * i));
}

DWORD nx::get_checksum(const BYTE* in) {
  return static_cast<DWORD>(in[0]) | static_cast<DWORD>(in[1]) << 8 | static_cast<DWORD>(in[2]) << 16 |
         static_cast<DWORD>(in[3]) << 24;
}
