// The per-printer last-status file.
#include "nx/last-status.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "nx/root.h"
#include "nx/strings.h"

namespace nx {
namespace {

// Works on the UTF-8 bytes of the printer name: A–Z become lower case, lower-case letters, digits,
// '-', '_' and space stay, and every other byte becomes %XX. A dot is kept only once something
// precedes it, so "Lab/2" gives "lab%2F2.status" and ".." gives "%2E..status".
std::string file_name(std::u16string_view printer) {
  const std::string utf8 = to_utf8(printer);
  std::string out;
  for (unsigned char c : utf8) {
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ' ' ||
               (c == '.' && !out.empty())) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      // Three characters and the terminator exactly fill the four-byte buffer.
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out + ".status";
}

}  // namespace

std::filesystem::path last_status_path(std::u16string_view printer) {
  std::filesystem::path spool;
  // An empty path is the failure signal both callers test for.
  if (!folder_path(Folder::Spool, spool)) return {};
  std::error_code ec;
  const auto dir = spool / "printer-status";
  // A folder that already exists is not an error; only a failure to make it returns empty.
  std::filesystem::create_directories(dir, ec);
  if (ec) return {};
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  return dir / file_name(printer);
}

bool write_last_status(const LastStatusRecord& r, std::string* error) {
  const auto path = last_status_path(r.printer);
  if (path.empty()) {
    if (error) *error = "the root folder's spool folder cannot be made: check NXPRINT_ROOT";
    return false;
  }
  // The process id keeps two writers' temporary files apart, and the rename below puts the whole
  // new file in place of the old one at once.
  const auto temp = path.string() + ".tmp." + std::to_string(::getpid());
  {
    // One line per value: line ends inside a name read by the printer become spaces.
    auto line = [](std::u16string_view v) {
      std::string s = to_utf8(v);
      for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
      return s;
    };
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << "printer=" << line(r.printer) << "\n"
        << "job=" << r.job_id << "\n"
        << "errors=" << r.errors << "\n"
        << "held=" << (r.held ? 1 : 0) << "\n"
        << "status=" << line(r.status) << "\n";
    out.close();
    // Tested after close so a failed flush counts as well as a failed write; the partial temporary
    // file is then removed.
    if (!out) {
      if (error) *error = "cannot write " + temp + ": is the disk full?";
      std::remove(temp.c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    if (error) *error = "cannot replace " + path.string() + ": " + ec.message();
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

bool read_last_status(std::u16string_view printer, LastStatusRecord& out) {
  const auto path = last_status_path(printer);
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Reset first: keys absent from the file keep their default values, and a repeated key keeps its
  // last value.
  out = LastStatusRecord{};
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    any = true;
    if (key == "printer") {
      out.printer = to_utf16(value);
    } else if (key == "job") {
      out.job_id = std::strtoul(value.c_str(), nullptr, 10);
    } else if (key == "errors") {
      out.errors = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
    } else if (key == "held") {
      out.held = value == "1";
    } else if (key == "status") {
      out.status = to_utf16(value);
    }
  }
  // True once any line held '=', even with no known key; an unparsable number reads as 0, and held
  // is true only for exactly "1".
  return any;
}

}  // namespace nx
