// Helpers of the store and spooler tests: a test printer, fixed-size reads, and running a piece of
// a test in another process (fork, so the child shares nothing with the parent but the files).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nx/spool-admin.h"
#include "nx/spool.h"

namespace spooltest {

inline void install_printer(const std::u16string& name, const std::u16string& port = u"NUL:",
                            std::vector<nx::spool::PrinterDataValue> data = {}) {
  nx::spool::PrinterDefinition def;
  def.name = name;
  def.port = port;
  def.driver = u"NX Laser GDI";
  def.attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_ENABLE_BIDI;
  def.language_monitor = u"/opt/nx/liblangmon.so";
  def.data = std::move(data);
  std::string error;
  ASSERT_TRUE(nx::spool::add_printer(def, &error)) << error;
}

// Opens a printer; nullptr on failure (the test then fails on its own checks).
inline HANDLE open_printer(const std::u16string& name, DWORD access = PRINTER_ACCESS_USE) {
  PRINTER_DEFAULTS defaults{nullptr, nullptr, access};
  HANDLE h = nullptr;
  if (!OpenPrinter(name.c_str(), &h, &defaults)) return nullptr;
  return h;
}

inline DWORD set_dword(HANDLE h, const char16_t* name, DWORD v) {
  return SetPrinterData(h, name, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

inline DWORD get_dword(HANDLE h, const char16_t* name, DWORD fallback = 0xDEADBEEF) {
  DWORD v = 0, type = 0, needed = 0;
  if (GetPrinterData(h, name, &type, reinterpret_cast<BYTE*>(&v), sizeof v, &needed) != ERROR_SUCCESS)
    return fallback;
  return v;
}

inline std::vector<BYTE> read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Starts `body` in a child process; returns its pid. The child's result is its exit code.
template <typename F>
pid_t start_child(F body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 99;
    rc = body();
    ::_exit(rc);
  }
  return pid;
}

// Waits for a child; its exit code, or -1 when it did not exit normally.
inline int wait_child(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

template <typename F>
int run_in_child(F body) {
  return wait_child(start_child(body));
}

}  // namespace spooltest
