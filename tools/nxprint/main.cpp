// nxprint: the command-line host of the printing system.
#include <malloc.h>

#include "commands.h"

int main(int argc, char** argv) {
  // The PDF renderer allocates and frees a slice bitmap of several megabytes for every band of
  // every page. Served by mmap, each one costs its page faults again (about 12 ms per 4 MB);
  // from the heap, the same memory is reused page after page.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  CLI::App app{"nxprint: print on and look after the printers of the nxprint printing system"};
  app.require_subcommand(1);
  app.footer(
      "Exit codes: 0 done; 1 the command line is wrong; 2 an input is unusable (file, stream, printer, "
      "setting, port); 3 printing or the spooler failed (also a cancelled job); 130 (143 for SIGTERM) "
      "print was stopped at once by a second Ctrl-C, its job removed.");
  int exit_code = nx::cli::kExitOk;
  nx::cli::add_decode_command(app, exit_code);
  nx::cli::add_printer_commands(app, exit_code);
  nx::cli::add_job_commands(app, exit_code);
  nx::cli::add_print_command(app, exit_code);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version requests end with 0; every other parse error is a usage error.
    return app.exit(e) == 0 ? nx::cli::kExitOk : nx::cli::kExitUsage;
  }
  return exit_code;
}
