#include "nx/dbglog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "misc-private.h"
#include "nx/debugout.h"
#include "nx/lasterror.h"
#include "nx/lasting.h"
#include "nx/spool.h"
#include "nx/strings.h"

namespace {

constexpr const char* kErrorMarker = "-------------------------------------->ERROR";
constexpr std::size_t kMaxName = 50;       // characters of a name kept on the stack
constexpr int kMaxIndent = 512;            // indent characters at most
constexpr std::size_t kStackFrames = 256;  // names kept; deeper entries still count in the depth

struct Settings {
  DWORD level = 0;    // "DebugLevel": 0 = no trace, else the lowest level printed
  DWORD to_file = 0;  // "WMsg2File"
  DWORD drv = 0;      // "Drv"
  DWORD ui = 0;       // "UI"
  DWORD lm = 0;       // "LM"
  DWORD sm = 0;       // "SM"
  DWORD dll32 = 0;    // "DLL32"
};

// The trace state of this copy of the library. The original shared it between threads without a
// lock; here a mutex guards it so that two threads tracing at once cannot corrupt the stack (lines
// of two threads may still follow each other in any order).
struct TraceState {
  std::mutex mutex;  // guards every field below except `on`
  Settings settings;
  DbgComponent component = DbgComponent::Drv;
  int depth = 0;  // raised by 2 per entry, never below 0
  // names[depth / 2 - 1] is the current function. Fixed arrays, not strings: the state is never
  // destroyed and must hold no memory of its own (a module unloaded with it would leak it).
  std::array<std::array<char, kMaxName + 1>, kStackFrames> names{};
  std::array<char, 4096> log_file{};  // "GDI_Driver.log" path when "WMsg2File" is set, else empty
  std::atomic<bool> on{false};        // DebugLevel != 0 and the component's switch set
};

// Never destroyed: objects destroyed at exit may still trace. It lives in static storage, not on
// the heap, so that it goes with the module that holds this copy of the library.
TraceState& state() {
  return nx::lasting<TraceState>();
}

void copy_bounded(const char* text, std::size_t length, char* out, std::size_t capacity) {
  const std::size_t n = std::min(length, capacity - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

const char* prefix_of(DbgComponent c) {
  switch (c) {
    case DbgComponent::Drv:
      return "Drv::";
    case DbgComponent::UI:
      return "UI::";
    case DbgComponent::LM:
      return "LM::";
    case DbgComponent::SM:
      return "SM::";
    case DbgComponent::DLL32:
      return "T32::";
  }
  return "";
}

char indent_of(DbgComponent c) {
  switch (c) {
    case DbgComponent::Drv:
      return '-';
    case DbgComponent::UI:
      return '+';
    case DbgComponent::LM:
      return '@';
    case DbgComponent::SM:
      return '=';
    case DbgComponent::DLL32:
      return '#';
  }
  return ' ';
}

DWORD switch_of(const Settings& s, DbgComponent c) {
  switch (c) {
    case DbgComponent::Drv:
      return s.drv;
    case DbgComponent::UI:
      return s.ui;
    case DbgComponent::LM:
      return s.lm;
    case DbgComponent::SM:
      return s.sm;
    case DbgComponent::DLL32:
      return s.dll32;
  }
  return 0;
}

// What a line needs from the state, copied under the lock.
struct Snapshot {
  bool on = false;
  DWORD level = 0;
  DbgComponent component = DbgComponent::Drv;
  int depth = 0;
  std::string name;
  std::string log_file;
};

std::string vformat(const char* format, va_list args) {
  if (!format) return {};
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string indent(const Snapshot& s) {
  return std::string(static_cast<std::size_t>(std::min(s.depth, kMaxIndent)), indent_of(s.component));
}

// The line in the ANSI code page; characters it cannot hold become '?' so that no line is lost.
std::string to_ansi_line(const std::string& utf8) {
  std::u16string wide = nx::to_utf16(utf8);
  std::string out;
  if (nx::utf16_to_ansi(wide, out)) return out;
  out.clear();
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::size_t len = (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size()) ? 2 : 1;
    std::string one;
    out += nx::utf16_to_ansi(std::u16string_view(wide).substr(i, len), one) ? one : "?";
    i += len - 1;
  }
  return out;
}

// Appends one line to the log file with a single write, so that lines of several processes
// appending to the same file never mix.
void append_to_file(const std::string& path, const std::string& line) {
  std::string bytes = to_ansi_line(line) + "\r\n";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void emit(const Snapshot& s, const std::string& line) {
  OutputDebugStringA(line.c_str());
  if (!s.log_file.empty()) append_to_file(s.log_file, line);
}

Snapshot snapshot_locked(TraceState& t) {
  Snapshot s;
  s.on = t.on.load(std::memory_order_relaxed);
  s.level = t.settings.level;
  s.component = t.component;
  s.depth = t.depth;
  if (t.depth > 0 && static_cast<std::size_t>(t.depth / 2 - 1) < kStackFrames)
    s.name = t.names[t.depth / 2 - 1].data();
  s.log_file = t.log_file.data();
  return s;
}

Snapshot snapshot() {
  TraceState& t = state();
  std::lock_guard lock(t.mutex);
  return snapshot_locked(t);
}

// Reads one DWORD setting; false (value untouched) when it is absent or not a DWORD.
bool read_setting(HANDLE printer, const char16_t* name, DWORD& value) {
  DWORD type = 0, needed = 0, v = 0;
  if (GetPrinterData(printer, name, &type, reinterpret_cast<BYTE*>(&v), sizeof v, &needed) != ERROR_SUCCESS)
    return false;
  if (needed != sizeof v) return false;
  value = v;
  return true;
}

void apply_settings(DbgComponent component, HANDLE printer) {
  TraceState& t = state();
  Settings s;
  {
    std::lock_guard lock(t.mutex);
    s = t.settings;
  }
  if (printer) {
    read_setting(printer, u"DebugLevel", s.level);
    read_setting(printer, u"WMsg2File", s.to_file);
    read_setting(printer, u"Drv", s.drv);
    read_setting(printer, u"UI", s.ui);
    read_setting(printer, u"LM", s.lm);
    read_setting(printer, u"SM", s.sm);
    read_setting(printer, u"DLL32", s.dll32);
  }
  char report[512];
  std::snprintf(
      report, sizeof report,
      "debug level = %d\nWrite debug to file = %d\nfilter debug = %d\nUI debug = %d\nLM debug = %d\n"
      "SM debug = %d\nLIB32 debug = %d\n",
      static_cast<int>(s.level), static_cast<int>(s.to_file), static_cast<int>(s.drv), static_cast<int>(s.ui),
      static_cast<int>(s.lm), static_cast<int>(s.sm), static_cast<int>(s.dll32));
  OutputDebugStringA(report);

  std::string log_file;
  if (s.to_file) {
    std::u16string folder = nx::misc::common_documents_folder();
    if (!folder.empty() && nx::misc::is_directory(folder))
      log_file = nx::misc::native_path(nx::misc::with_separator(folder) + u"GDI_Driver.log").string();
  }
  std::lock_guard lock(t.mutex);
  t.settings = s;
  t.component = component;
  t.depth = 0;
  for (auto& n : t.names) n[0] = '\0';
  if (log_file.size() >= t.log_file.size()) log_file.clear();  // a path this long is not written to
  copy_bounded(log_file.data(), log_file.size(), t.log_file.data(), t.log_file.size());
  t.on.store(s.level != 0 && switch_of(s, component) != 0, std::memory_order_relaxed);
}

// Tracing never changes the caller's last error: code that logs a failure and then reads
// GetLastError() must still see the failure's code.
class KeepLastError {
 public:
  KeepLastError() : saved_(GetLastError()) {}
  ~KeepLastError() { SetLastError(saved_); }
  KeepLastError(const KeepLastError&) = delete;
  KeepLastError& operator=(const KeepLastError&) = delete;

 private:
  DWORD saved_;
};

}  // namespace

void Dbg_ReadSettings(DbgComponent component, LPCWSTR printerName) {
  KeepLastError keep;
  std::u16string_view name = nx::u16view(printerName);
  HANDLE printer = nullptr;
  // A name with a comma is a port or server path, not a printer: the previous settings stay.
  if (!name.empty() && name.find(u',') == std::u16string_view::npos) {
    std::u16string copy(name);
    if (!OpenPrinter(copy.data(), &printer, nullptr)) printer = nullptr;
  }
  apply_settings(component, printer);
  if (printer) ClosePrinter(printer);
}

void Dbg_ReadSettingsFromHandle(DbgComponent component, HANDLE hPrinter) {
  KeepLastError keep;
  apply_settings(component, hPrinter);
}

bool Dbg_IsOn() {
  return state().on.load(std::memory_order_relaxed);
}

void Dbg_LogIn(const char* name) {
  KeepLastError keep;
  TraceState& t = state();
  Snapshot s;
  {
    std::lock_guard lock(t.mutex);
    t.depth += 2;
    std::size_t frame = static_cast<std::size_t>(t.depth / 2 - 1);
    if (frame < kStackFrames) {
      const char* text = name != nullptr ? name : "";
      copy_bounded(text, std::strlen(text), t.names[frame].data(), t.names[frame].size());
    }
    s = snapshot_locked(t);
  }
  if (!s.on || s.level >= 2) return;
  char tail[128];
  std::snprintf(tail, sizeof tail, "%s in, %d", s.name.c_str(), s.depth);
  emit(s, indent(s) + prefix_of(s.component) + tail);
}

void Dbg_LogOut() {
  KeepLastError keep;
  TraceState& t = state();
  Snapshot s;
  std::string name;
  {
    std::lock_guard lock(t.mutex);
    if (t.depth > 0) {
      std::size_t frame = static_cast<std::size_t>(t.depth / 2 - 1);
      if (frame < kStackFrames) {
        name = t.names[frame].data();
        t.names[frame][0] = '\0';
      }
      t.depth = std::max(0, t.depth - 2);
    }
    s = snapshot_locked(t);
  }
  if (!s.on || s.level >= 2) return;
  char tail[128];
  std::snprintf(tail, sizeof tail, "%s out", name.c_str());
  emit(s, indent(s) + prefix_of(s.component) + tail);
  OutputDebugStringA("");
}

void Dbg_Log(const char* function, const char* format, ...) {
  if (!Dbg_IsOn()) return;
  KeepLastError keep;
  Snapshot s = snapshot();
  va_list args;
  va_start(args, format);
  std::string message = vformat(format, args);
  va_end(args);
  emit(s, std::string(prefix_of(s.component)) + "[" + (function ? function : "") + "]" + "::" + message);
}

void Dbg_LogError(const char* function, const char* format, ...) {
  if (!Dbg_IsOn()) return;
  KeepLastError keep;
  Snapshot s = snapshot();
  va_list args;
  va_start(args, format);
  std::string message = vformat(format, args);
  va_end(args);
  emit(s, std::string(prefix_of(s.component)) + "[" + (function ? function : "") + "]" + "::" + message +
              kErrorMarker);
}

void Dbg_Print(int level, const char* format, ...) {
  if (!Dbg_IsOn()) return;
  KeepLastError keep;
  Snapshot s = snapshot();
  if (!s.on || level < static_cast<int>(s.level)) return;
  va_list args;
  va_start(args, format);
  std::string message = vformat(format, args);
  va_end(args);
  std::string line = indent(s) + prefix_of(s.component) + s.name + "::" + message;
  if (level == 4) line += kErrorMarker;
  emit(s, line);
}
