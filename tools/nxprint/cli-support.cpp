// Messages, printer handles, printer data reads, and the places modules and profiles are found.
#include "cli-support.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "nx/lasterror.h"
#include "nx/strings.h"

namespace nx::cli {
namespace {

namespace fs = std::filesystem;

// The folder of the running program (empty when /proc is not there).
fs::path program_folder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path{} : self.parent_path();
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

bool read_small_file(const fs::path& path, std::string& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  if (in.bad()) {
    error = "cannot read " + path.string();
    return false;
  }
  return true;
}

bool load_profile_file(const fs::path& path, nx::profile::PrinterProfile& out, std::string& error) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (!ec && size > nx::profile::kMaxProfileBytes) {
    error = path.string() + " is larger than " + std::to_string(nx::profile::kMaxProfileBytes >> 10) +
            " KiB; is it a printer profile?";
    return false;
  }
  std::string text;
  if (!read_small_file(path, text, error)) return false;
  if (!nx::profile::parse_profile(text, path.string(), out, error)) return false;
  out.name = path.stem().string();
  return true;
}

}  // namespace

void report_error(std::string_view command, std::string_view message) {
  std::cerr << "nxprint " << command << ": " << message << "\n";
}

PrinterHandle::~PrinterHandle() {
  if (handle_ != nullptr) ClosePrinter(handle_);
}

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

bool printer_exists(std::u16string_view name) {
  nx::spool::PrinterSummary summary;
  return nx::spool::get_printer(name, summary);
}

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

bool is_secret_value(std::u16string_view name) {
  for (std::u16string_view secret : {u"AESKey", u"AESIV", u"SecPassWord", u"ActPWD"})
    if (u16eq_ci(name, secret)) return true;
  return false;
}

const std::vector<std::u16string_view>& known_value_names() {
  static const std::vector<std::u16string_view> names{
      // the model, as the installation writes it
      u"DriverFeature", u"PrintSpeed", u"Language", u"NetPort", u"ComponentID", u"DriverVersion",
      u"WebAddress", u"CompanyLogo", u"PrinterPhoto", u"PageLogo", u"DataFile", u"DriverPaperFormat",
      u"DriverPaperTray", u"DriverMediaType", u"PrintArea", u"DefaultDM", u"wmIniFile", u"wmAppName",
      u"smAppName", u"NoxDriverUI", u"Job Build", u"AtmMode",
      // what the printer reports about itself
      u"FEATURE", u"ACCESSORY", u"TRAY", u"PAPER", u"MEDIATYPE", u"PPM", u"MARGIN", u"RESOLUTION",
      u"PERSONALITY", u"COLORMODE", u"BITDEPTH", u"LastTime", u"QueryCapDone", u"PDMVersion",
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

fs::path find_module(Module which, std::string& error) {
  const char* file = which == Module::RenderDriver ? "renderdrv.so" : "liblangmon.so";
  std::vector<fs::path> candidates;
  if (const std::string dir = env("NXPRINT_MODULE_DIR"); !dir.empty())
    candidates.push_back(fs::path(dir) / file);
  if (const fs::path here = program_folder(); !here.empty())
    candidates.push_back(here.parent_path() / "lib" / "nxprint" / file);
#if defined(NXPRINT_BUILD_RENDERDRV) && defined(NXPRINT_BUILD_LANGMON)
  candidates.push_back(which == Module::RenderDriver ? NXPRINT_BUILD_RENDERDRV : NXPRINT_BUILD_LANGMON);
#endif
  std::string searched;
  for (const fs::path& p : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
    searched += (searched.empty() ? "" : ", ") + p.string();
  }
  error = std::string(which == Module::RenderDriver ? "the render driver" : "the language monitor") + " (" +
          file + ") is not available yet: it is in none of " + searched +
          "; build it (make build) or point NXPRINT_MODULE_DIR at its folder";
  return {};
}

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
    for (const fs::path& folder : profile_folders()) {
      const fs::path p = folder / (std::string(name_or_path) + ".profile");
      std::error_code ec;
      if (fs::is_regular_file(p, ec)) return load_profile_file(p, out, error);
    }
  }
  std::vector<std::string> problems;
  std::string known;
  for (const auto& p : available_profiles(problems)) known += (known.empty() ? "" : ", ") + p.name;
  error = "there is no printer profile \"" + std::string(name_or_path) + "\"; the profiles are: " + known +
          " (nxprint printer profiles describes them), or give the path of a .profile file";
  return false;
}

std::vector<nx::profile::PrinterProfile> available_profiles(std::vector<std::string>& problems) {
  std::vector<nx::profile::PrinterProfile> found;
  nx::profile::PrinterProfile builtin;
  std::string error;
  if (load_profile(nx::profile::kDefaultProfileName, builtin, error)) found.push_back(std::move(builtin));
  for (const fs::path& folder : profile_folders()) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    std::vector<fs::path> files;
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
