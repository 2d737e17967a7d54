// The language monitor's job stream parser and write path, fed arbitrary bytes in arbitrary chunks.
//
// Input: byte 0 picks the buffer size, whether the port fails now and then, and the chunking seed;
// the rest is the stream. Checked on every port write: at most 4096 bytes. Checked after every
// WritePort call: what reached the port is the start of what was fed, in order, each byte once
// (the monitor's own capability query, written when the stream asks for the capabilities, is
// counted apart).
// Checked at the document end: everything fed reached the port or is counted as undelivered (only
// the capability query command, which the monitor answers itself, keeps bytes back), followed at
// most by the 43-byte cancel block; with a port that never fails, all of the stream was taken and
// delivered.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "nx/langmon.h"
#include "nx/lm-stream.h"
#include "nx/root.h"
#include "nx/status-record.h"

namespace {

std::string g_port;  // everything the port received in this document
int g_token = 0;
bool g_failing = false;  // the port refuses some writes
unsigned g_calls = 0;    // port writes in this document
unsigned g_queries = 0;  // capability queries the monitor wrote in this document

BOOL Fuzz_OpenPort(LPWSTR, HANDLE* h) {
  *h = &g_token;
  return TRUE;
}
BOOL Fuzz_StartDocPort(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) {
  return TRUE;
}
BOOL Fuzz_WritePort(HANDLE, LPBYTE data, DWORD size, LPDWORD written) {
  *written = 0;
  if (size > kMaxPacket) std::abort();
  if (g_failing && (++g_calls * 2654435761u >> 29) == 0) return FALSE;  // one write in eight
  // The monitor's own capability query (asked when a program sends the capability command) is
  // not job data: it is counted apart from the stream.
  if (std::string_view(reinterpret_cast<const char*>(data), size) == nx::kCapabilityQueryCommand) {
    ++g_queries;
    *written = size;
    return TRUE;
  }
  g_port.append(reinterpret_cast<const char*>(data), size);
  *written = size;
  return TRUE;
}
BOOL Fuzz_ReadPort(HANDLE, LPBYTE, DWORD, LPDWORD got) {
  *got = 0;
  return TRUE;
}
BOOL Fuzz_EndDocPort(HANDLE) {
  return TRUE;
}
BOOL Fuzz_ClosePort(HANDLE) {
  return TRUE;
}

void no_pause(DWORD) {}

PortEntry* g_entry = nullptr;

constexpr std::string_view kCapabilityCommand = "\x1b%-12345X@PJL\r\n@PJL INFO CONFIG\r\n\x1b%-12345X";
constexpr std::string_view kCancelBlock =
    "\x1b"
    "E\x1b%-12345X@PJL CANCEL\r\n@PJL EOJ\r\n\x1b%-12345X";

char g_root[] = "/tmp/nx-fuzz-langmon-XXXXXX";

void remove_root() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (::mkdtemp(g_root) == nullptr) std::abort();
  std::atexit(remove_root);
  ::setenv("NXPRINT_ROOT", g_root, 1);
  nx::reset_root();
  nx::langmon::set_pause(no_pause);
  MONITOR m{};
  m.pfnOpenPort = Fuzz_OpenPort;
  m.pfnStartDocPort = Fuzz_StartDocPort;
  m.pfnWritePort = Fuzz_WritePort;
  m.pfnReadPort = Fuzz_ReadPort;
  m.pfnEndDocPort = Fuzz_EndDocPort;
  m.pfnClosePort = Fuzz_ClosePort;
  // A network port: the stream is parsed and forwarded as on a USB port, but the printer is never
  // asked for its status, so everything the port receives is job data (the status records have a
  // target of their own).
  std::u16string port = u"IP_FUZZ", printer = u"Fuzz";
  HANDLE h = nullptr;
  if (!PJLMonOpenPortEx(port.data(), printer.data(), &h, &m)) std::abort();
  g_entry = static_cast<PortEntry*>(h);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const DWORD kSizes[] = {64, 300, 4096, 20000};
  nx::langmon::set_buffer_size(kSizes[data[0] & 3]);
  g_failing = (data[0] & 4) != 0;
  g_calls = 0;
  g_queries = 0;
  std::mt19937 rng(data[0]);
  const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);

  g_port.clear();
  PL_StartDocPort(g_entry, u"Fuzz", 1, 1);
  g_entry->flags.fetch_or(kPortDocumentOpen);
  std::size_t fed = 0;
  int idle = 0;
  while (fed < stream.size() && idle < 3) {
    const std::size_t chunk =
        std::min<std::size_t>(std::uniform_int_distribution<std::size_t>(1, 700)(rng), stream.size() - fed);
    DWORD written = 0;
    if (!PL_WritePort(g_entry, reinterpret_cast<LPBYTE>(const_cast<char*>(stream.data() + fed)),
                      static_cast<DWORD>(chunk), &written))
      std::abort();
    if (written > chunk) std::abort();
    fed += written;
    idle = written == 0 ? idle + 1 : 0;
    // Nothing forwarded twice or out of order: the port holds the start of what was fed.
    if (g_port.size() > fed || std::memcmp(g_port.data(), stream.data(), g_port.size()) != 0) std::abort();
  }
  PL_EndDocPort(g_entry);
  g_entry->flags.fetch_and(~kPortDocumentOpen);

  // A job that was not done ends with the cancel block (unless the port refused it), a done one
  // with nothing.
  const auto& job = nx::langmon::job_state();
  std::string_view got = g_port;
  if (!job.g_JobDone) {
    if (got.ends_with(kCancelBlock)) {
      got.remove_suffix(kCancelBlock.size());
    } else if (!g_failing) {
      std::abort();
    }
  }
  if (!std::string_view(stream).starts_with(got)) std::abort();
  // Nothing lost: without the capability command every byte fed reached the port or was reported
  // undelivered, and a port that never fails took all of the stream.
  if (stream.find(kCapabilityCommand) == std::string::npos) {
    if (g_queries != 0) std::abort();  // the monitor asks the printer only when it was asked
    if (got.size() + job.undelivered != fed) std::abort();
    if (!g_failing && (fed != stream.size() || job.undelivered != 0)) std::abort();
  }
  return 0;
}
