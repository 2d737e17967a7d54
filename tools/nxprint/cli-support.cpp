// Messages, printer handles, printer data reads, and the places modules and profiles are found.
#include "cli-support.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "commands.h"
#include "nx/lasterror.h"
#include "nx/strings.h"
#include "printer-install.h"

namespace nx::cli {
namespace {

namespace fs = std::filesystem;

// An unset variable and an empty one both give an empty string, and callers treat both as not set.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// Reads at most kMaxProfileBytes and parses the text; the profile then takes the file name without
// its extension as its name, replacing any name the parse set, so "lab/network.profile" loads as
// "network".
bool load_profile_file(const fs::path& path, nx::profile::PrinterProfile& out, std::string& error) {
  std::string text;
  if (!read_bounded_file(path, nx::profile::kMaxProfileBytes, text, error)) {
    // A `text` longer than the limit is taken as a sign that the file is no profile, and a hint is
    // added to the message.
    if (text.size() > nx::profile::kMaxProfileBytes) error += "; is it a printer profile?";
    return false;
  }
  if (!nx::profile::parse_profile(text, path.string(), out, error)) return false;
  out.name = path.stem().string();
  return true;
}

}  // namespace

// Follows the /proc/self/exe link; when it cannot be read, the empty path makes find_module and
// profile_folders skip the places derived from the program's folder.
std::filesystem::path program_folder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path{} : self.parent_path();
}

// Works in two passes. The first doubles the backslash, names the common controls (\n, \r, \t, \e)
// and writes every other byte below 0x20, and 0x7f, as \xNN; bytes from 0x80 up pass unchanged so
// UTF-8 text survives. The second pass then rewrites the UTF-8 encodings of U+0080..U+009F. For
// example, a tab becomes the two characters \t and byte 0x01 becomes \x01.
std::string shown_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case 0x1b:
        out += "\\e";
        continue;
      default:
        break;
    }
    // The high and low nibbles index kHex: byte 0x1f gives kHex[1] and kHex[15], written as \x1f.
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += ch;
    }
  }
  // C1 controls (U+0080..U+009F, CSI among them) are escape sequences of their own on many
  // terminals: shown as \u0080..\u009f.
  std::string result;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    const auto next = i + 1 < out.size() ? static_cast<unsigned char>(out[i + 1]) : 0;
    if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
      result += "\\u00";
      result += kHex[next >> 4];
      result += kHex[next & 0xf];
      ++i;
    } else {
      result += out[i];
    }
  }
  return result;
}

// Checks the path's type before opening it, then reads up to limit + 1 bytes in one call: getting
// more than `limit` shows the file is too large without reading the rest. On success `out` holds
// the whole file.
bool read_bounded_file(const fs::path& path, std::size_t limit, std::string& out, std::string& error) {
  out.clear();
  std::error_code ec;
  const auto status = fs::status(path, ec);
  // Any error from fs::status is reported in the same words as a path that does not exist.
  if (ec || !fs::exists(status)) {
    error = "cannot read " + path.string() + ": there is no such file";
    return false;
  }
  if (fs::is_directory(status)) {
    error = "cannot read " + path.string() + ": it is a folder";
    return false;
  }
  if (!fs::is_regular_file(status)) {
    // A device or a pipe may never end (/dev/zero) or never start (a FIFO nobody writes to).
    error = "cannot read " + path.string() + ": it is not a regular file; give a file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  out.resize(limit + 1);
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  // A read that ends at end of file sets eof and fail but not bad, so only bad counts as an error
  // here.
  if (in.bad()) {
    error = "cannot read " + path.string();
    return false;
  }
  // gcount is what was actually read: a 10-byte file read with a limit of 4096 shrinks `out` from
  // 4097 bytes to 10.
  out.resize(static_cast<std::size_t>(in.gcount()));
  if (out.size() > limit) {
    error = path.string() + " is larger than " +
            (limit >= 1024 ? std::to_string(limit >> 10) + " KiB" : std::to_string(limit) + " bytes");
    return false;
  }
  return true;
}

// The value ends at the first '\n', or at the end of the file when there is none, and a trailing
// '\r' is dropped, so "secret\r\n" gives "secret". An empty file gives an empty value and still
// succeeds.
bool read_value_file(const fs::path& path, std::string& value, std::string& error) {
  std::string text;
  if (!read_bounded_file(path, kMaxValueFileBytes, text, error)) {
    if (text.size() > kMaxValueFileBytes) error += ": a value file holds one line (a key, an IV, a password)";
    return false;
  }
  value = text.substr(0, text.find('\n'));
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return true;
}

// Opens /dev/tty itself, so the prompt and the answer do not go through standard input or output
// even when they are redirected; O_NOCTTY keeps it from becoming the controlling terminal. Echo is
// switched off with ECHONL kept, so Enter still moves to a new line, and the saved settings are
// put back before the descriptor is closed.
bool read_secret_from_terminal(const std::string& prompt, std::string& value, std::string& error) {
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = "there is no terminal to ask for it on";
    return false;
  }
  termios saved{};
  // When /dev/tty opens but its settings cannot be read, the line is read with echo left as it is
  // and nothing is restored.
  const bool is_terminal = ::tcgetattr(fd, &saved) == 0;
  if (is_terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  (void)!::write(fd, prompt.data(), prompt.size());
  value.clear();
  bool ended = false;
  // Reads one byte at a time so that nothing past the line end is consumed. The size condition
  // ends the loop once the value has grown past kMaxValueFileBytes; EINTR retries the read, while
  // end of input or any other error stops the loop with `ended` still false.
  for (char c = 0; value.size() <= kMaxValueFileBytes;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') {
      ended = true;
      break;
    }
    value.push_back(c);
  }
  if (is_terminal) ::tcsetattr(fd, TCSAFLUSH, &saved);
  ::close(fd);
  // Drops a trailing '\r', as read_value_file does.
  if (!value.empty() && value.back() == '\r') value.pop_back();
  // Without a '\n', whatever was typed is discarded, so a caller never gets a partial secret.
  if (!ended) {
    value.clear();
    error = "the terminal closed before the line ended";
    return false;
  }
  return true;
}

// Splits `message` at each '\n', passes every piece through shown_text and joins the pieces with
// real line breaks, so "a\nb" is printed as two lines.
void report_error(std::string_view command, std::string_view message) {
  // Messages quote names and texts from outside; only the line breaks of the message itself pass.
  std::string shown;
  // The `<=` lets an empty message give one empty piece, and a message ending in '\n' gives a
  // final empty piece after that break.
  for (std::size_t start = 0; start <= message.size();) {
    const std::size_t end = std::min(message.find('\n', start), message.size());
    shown += shown_text(message.substr(start, end - start));
    if (end < message.size()) shown += '\n';
    start = end + 1;
  }
  std::cerr << "nxprint " << command << ": " << shown << "\n";
}

// Only a handle that open succeeded on is still non-null here.
PrinterHandle::~PrinterHandle() {
  if (handle_ != nullptr) ClosePrinter(handle_);
}

// A failed OpenPrinter resets handle_ to null so the destructor does not close it. The spooler's
// own error text is preferred; only when it is empty is the generic message with GetLastError's
// code used.
bool PrinterHandle::open(std::u16string_view name, std::string& error) {
  std::u16string z(name);
  if (!OpenPrinter(z.c_str(), &handle_, nullptr)) {
    handle_ = nullptr;
    const std::string& why = nx::spool::last_spool_error();
    error = why.empty()
                ? "cannot open the printer \"" + to_utf8(name) + "\" (error " +
                      std::to_string(GetLastError()) + "); nxprint printer list shows the installed printers"
                : why;
    return false;
  }
  return true;
}

// True when get_printer finds the name; the summary it fills is discarded.
bool printer_exists(std::u16string_view name) {
  nx::spool::PrinterSummary summary;
  return nx::spool::get_printer(name, summary);
}

// An empty argument selects the default printer; default_printer's failure is reported here and
// its exit code is returned unchanged. A name that is not valid UTF-8 is reported like a printer
// that is not installed, with kExitBadInput.
int printer_from_argument(std::string_view command, const std::string& argument, std::u16string& name) {
  if (argument.empty()) {
    std::string error;
    const int rc = default_printer(name, error);
    if (rc != kExitOk) report_error(command, error);
    return rc;
  }
  if (!utf8_to_utf16(argument, name) || !printer_exists(name)) {
    report_error(command, "there is no printer \"" + shown_text(argument) +
                              "\": nxprint printer list shows the installed printers");
    return kExitBadInput;
  }
  return kExitOk;
}

// Asks for the size first with no buffer, where ERROR_MORE_DATA is the expected answer for a
// non-empty value, then reads exactly that many bytes. A value of zero bytes is returned with its
// type and empty data; the second read's reported size can shrink `data`.
bool read_printer_value(HANDLE printer, std::u16string_view name, nx::spool::PrinterDataValue& out) {
  const std::u16string z(name);
  DWORD type = 0, needed = 0;
  DWORD rc = GetPrinterData(printer, z.c_str(), &type, nullptr, 0, &needed);
  if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return false;
  std::vector<BYTE> data(needed);
  if (needed > 0) {
    rc = GetPrinterData(printer, z.c_str(), &type, data.data(), needed, &needed);
    if (rc != ERROR_SUCCESS) return false;
    data.resize(needed);
  }
  out = nx::spool::PrinterDataValue{z, type, std::move(data)};
  return true;
}

// The comparison ignores case, so "aeskey" also counts as secret.
bool is_secret_value(std::u16string_view name) {
  for (std::u16string_view secret : {u"AESKey", u"AESIV", u"SecPassWord", u"ActPWD"})
    if (u16eq_ci(name, secret)) return true;
  return false;
}

// Built once, on the first call; the views point at string literals, so they stay valid for the
// whole run.
const std::vector<std::u16string_view>& known_value_names() {
  static const std::vector<std::u16string_view> names{
      // the model, as the installation writes it
      u"DriverFeature", u"PrintSpeed", u"Language", u"NetPort", u"ComponentID", u"DriverVersion",
      u"WebAddress", u"CompanyLogo", u"PrinterPhoto", u"PageLogo", u"DataFile", u"DriverPaperFormat",
      u"DriverPaperTray", u"DriverMediaType", u"PrintArea", u"DefaultDM", u"wmIniFile", u"wmAppName",
      u"smAppName", u"NoxDriverUI", u"Job Build", u"AtmMode",
      // what the printer reports about itself
      u"FEATURE", u"ACCESSORY", u"TRAY", u"PAPER", u"MEDIATYPE", u"PPM", u"MARGIN", u"RESOLUTION",
      u"PERSONALITY", u"COLORMODE", u"BITDEPTH", u"LastTime", u"LastQueryTick", u"QueryCapDone",
      u"PDMVersion",
      // the connection
      u"ServerPrinterIP", u"MacAddr", u"UsbVendorId", u"UsbProductId", u"UsbSerial",
      // page encryption and the answers of the secure-print and accounting dialogs
      u"AESKey", u"AESIV", u"SecID", u"SecPassWord", u"SecRemoveFile", u"ActName", u"ActPWD",
      // per-printer state and settings of the drivers
      u"Custom width", u"Custom height", u"ManulDuplex", u"PageCounter", u"CunterEnable", u"JobID",
      u"FaxNumber", u"FaxCancel", u"Permission", u"HNAME", u"HWIDTH", u"HHEIGHT", u"ThreadJBIG", u"mirror",
      // developer switches
      u"DebugLevel", u"WMsg2File", u"Drv", u"UI", u"LM", u"SM", u"DLL32", u"PageMargin", u"DrvBlank",
      u"ApplyHalftone", u"compressMode", u"DummyPattern", u"SaveBmp"};
  return names;
}

// Returns the first candidate that is a regular file; the build-tree path is added only when all
// three build macros are defined. The error message lists every candidate that was tried.
fs::path find_module(Module which, std::string& error) {
  const char* file = which == Module::RenderDriver      ? "renderdrv.so"
                     : which == Module::LanguageMonitor ? "liblangmon.so"
                                                        : "libuidrv.so";
  std::vector<fs::path> candidates;
  // An empty NXPRINT_MODULE_DIR is treated as unset.
  if (const std::string dir = env("NXPRINT_MODULE_DIR"); !dir.empty())
    candidates.push_back(fs::path(dir) / file);
  if (const fs::path here = program_folder(); !here.empty())
    candidates.push_back(here.parent_path() / "lib" / "nxprint" / file);
#if defined(NXPRINT_BUILD_RENDERDRV) && defined(NXPRINT_BUILD_LANGMON) && defined(NXPRINT_BUILD_UIDRV)
  candidates.push_back(which == Module::RenderDriver      ? NXPRINT_BUILD_RENDERDRV
                       : which == Module::LanguageMonitor ? NXPRINT_BUILD_LANGMON
                                                          : NXPRINT_BUILD_UIDRV);
#endif
  std::string searched;
  for (const fs::path& p : candidates) {
    std::error_code ec;
    // The error_code is not examined: a path that cannot be checked counts as absent.
    if (fs::is_regular_file(p, ec)) return p;
    searched += (searched.empty() ? "" : ", ") + p.string();
  }
  error = std::string(which == Module::RenderDriver      ? "the render driver"
                      : which == Module::LanguageMonitor ? "the language monitor"
                                                         : "the user-interface driver") +
          " (" + file + ") is not available yet: it is in none of " + searched +
          "; build it (make build) or point NXPRINT_MODULE_DIR at its folder";
  return {};
}

// The order of the folders is the search order of load_profile, so a profile in
// NXPRINT_PROFILE_DIR hides one of the same name in a later folder.
std::vector<fs::path> profile_folders() {
  std::vector<fs::path> folders;
  if (const std::string dir = env("NXPRINT_PROFILE_DIR"); !dir.empty()) folders.emplace_back(dir);
  if (const fs::path here = program_folder(); !here.empty()) {
    folders.push_back(here.parent_path() / "share" / "nxprint" / "profiles");
    folders.push_back(here / "profiles");
  }
#ifdef NXPRINT_SOURCE_PROFILES
  folders.emplace_back(NXPRINT_SOURCE_PROFILES);
#endif
  return folders;
}

// Tries, in order, the built-in default, a path, then a plain name in each profile folder. A name
// with characters other than letters, digits, '-' and '_' and no path form, such as "my.net", is
// never searched for and goes straight to the error.
bool load_profile(std::string_view name_or_path, nx::profile::PrinterProfile& out, std::string& error) {
  if (name_or_path == nx::profile::kDefaultProfileName) {
    if (!nx::profile::parse_profile(nx::profile::builtin_default_profile(), "built-in default profile", out,
                                    error))
      return false;
    out.name = std::string(nx::profile::kDefaultProfileName);
    return true;
  }
  const bool is_path = name_or_path.find('/') != std::string_view::npos ||
                       (name_or_path.size() > 8 && name_or_path.ends_with(".profile"));
  if (is_path) return load_profile_file(fs::path(name_or_path), out, error);
  const bool plain =
      !name_or_path.empty() && std::all_of(name_or_path.begin(), name_or_path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
      });
  if (plain) {
    // The first folder holding the file wins; if that file fails to parse, the error is returned
    // and no later folder is tried.
    for (const fs::path& folder : profile_folders()) {
      const fs::path p = folder / (std::string(name_or_path) + ".profile");
      std::error_code ec;
      if (fs::is_regular_file(p, ec)) return load_profile_file(p, out, error);
    }
  }
  std::vector<std::string> problems;
  std::string known;
  // The list is built by available_profiles, and the problems it collects are dropped here.
  for (const auto& p : available_profiles(problems)) known += (known.empty() ? "" : ", ") + p.name;
  error = "there is no printer profile \"" + std::string(name_or_path) + "\"; the profiles are: " + known +
          " (nxprint printer profiles describes them), or give the path of a .profile file";
  return false;
}

// Starts with the built-in profile, then takes each folder's .profile files sorted by path. A name
// already found is skipped before parsing, so the built-in profile and earlier folders win; files
// that fail to parse add their error to `problems` without stopping the scan.
std::vector<nx::profile::PrinterProfile> available_profiles(std::vector<std::string>& problems) {
  std::vector<nx::profile::PrinterProfile> found;
  nx::profile::PrinterProfile builtin;
  std::string error;
  if (load_profile(nx::profile::kDefaultProfileName, builtin, error)) found.push_back(std::move(builtin));
  for (const fs::path& folder : profile_folders()) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    std::vector<fs::path> files;
    // With the error_code overload, an unreadable folder gives no entries instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder, ec))
      if (entry.path().extension() == ".profile") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      const std::string name = f.stem().string();
      if (std::any_of(found.begin(), found.end(), [&](const auto& p) { return p.name == name; })) continue;
      nx::profile::PrinterProfile profile;
      if (load_profile_file(f, profile, error)) {
        found.push_back(std::move(profile));
      } else {
        problems.push_back(error);
      }
    }
  }
  return found;
}

}  // namespace nx::cli
