// nxprint: the command-line host of the printing system.
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "cli-support.h"
#include "commands.h"
#include "nx/root.h"

int main(int argc, char** argv) {
  // The PDF renderer allocates and frees a slice bitmap of several megabytes for every band of
  // every page. Served by mmap, each one costs its page faults again (about 12 ms per 4 MB);
  // from the heap, the same memory is reused page after page.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  CLI::App app{"nxprint: print on and look after the printers of the nxprint printing system"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "nxprint " NXPRINT_VERSION);
  app.footer(
      "Exit codes: 0 done; 1 the command line is wrong; 2 an input is unusable (file, stream, printer, "
      "setting, port); 3 printing or the spooler failed (also a cancelled job); 130 (143 for SIGTERM) "
      "print was stopped at once by a second Ctrl-C, its job removed.");
  int exit_code = nx::cli::kExitOk;
  nx::cli::add_decode_command(app, exit_code);
  nx::cli::add_printer_commands(app, exit_code);
  nx::cli::add_job_commands(app, exit_code);
  nx::cli::add_print_command(app, exit_code);
  nx::cli::add_options_command(app, exit_code);
  nx::cli::add_status_command(app, exit_code);
  nx::cli::add_watermark_commands(app, exit_code);
  nx::cli::add_settings_command(app, exit_code);
  nx::cli::add_fax_commands(app, exit_code);
  // A mistyped command would otherwise be reported as a missing one.
  if (argc > 1 && argv[1][0] != '-') {
    const std::string_view word = argv[1];
    std::string known;
    bool found = false;
    for (const CLI::App* sub : app.get_subcommands({})) {
      known += (known.empty() ? "" : ", ") + sub->get_name();
      found = found || sub->check_name(std::string(word));
    }
    if (!found) {
      std::cerr << "nxprint: there is no command \"" << nx::cli::shown_text(word) << "\"; the commands are "
                << known << " (nxprint --help tells more)\n";
      return nx::cli::kExitUsage;
    }
    // Every command but decode keeps its printers and jobs in the state folder: one that cannot be
    // used is said once, here, in its own words (not as a bad printer name later).
    const bool wants_help = std::any_of(argv + 1, argv + argc, [](const char* a) {
      return std::string_view(a) == "--help" || std::string_view(a) == "-h";
    });
    std::string error;
    std::filesystem::path spool;
    if (word != "decode" && !wants_help && !nx::folder_path(nx::Folder::Spool, spool, &error)) {
      std::cerr << "nxprint: the state folder cannot be used: " << error << "\n";
      return nx::cli::kExitBadInput;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version requests end with 0; every other parse error is a usage error.
    return app.exit(e) == 0 ? nx::cli::kExitOk : nx::cli::kExitUsage;
  }
  return exit_code;
}
