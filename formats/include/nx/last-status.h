// The printer's last status as the language monitor saw it, kept in a small text file per printer
// so that `nxprint status` and the tests can read it from another process.
//
// The file is <root>/spool/printer-status/<printer>.status, the name being the printer's name in
// UTF-8 with ASCII letters folded to lower case (printer names are case-insensitive) and every
// byte other than a letter, a digit, '-', '_', '.' and ' ' written "%XX". Lines "key=value":
//
//   printer=<name, UTF-8>
//   job=<spooler job id of the document that took the status step, 0 outside a document>
//   errors=<number of codes in the list>
//   held=<1 while an element waits for the condition to clear, else 0>
//   status=<the status code list, UTF-8: "%4d|" tokens and "StoreName|<name>|" tokens>
//
// It is replaced atomically (a temporary file renamed over it), so a reader sees a whole record.
// The status monitor's own signalling (the shared status file) is separate: this file is what is
// left after the monitor's last status step.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nx {

struct LastStatusRecord {
  std::u16string printer;
  unsigned long job_id = 0;
  int errors = 0;
  bool held = false;
  std::u16string status;
};

// The file of `printer` (the folder is made when missing); empty when the root is unusable.
std::filesystem::path last_status_path(std::u16string_view printer);
// Writes the record of `r.printer`; false with `error` set when the file cannot be written.
[[nodiscard]] bool write_last_status(const LastStatusRecord& r, std::string* error = nullptr);
// Reads the record of `printer`; false when there is none yet or it cannot be read.
[[nodiscard]] bool read_last_status(std::u16string_view printer, LastStatusRecord& out);

}  // namespace nx
