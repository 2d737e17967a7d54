// The subcommands of nxprint. Each lives in its own cmd-*.cpp and registers itself on the app; its
// callback stores the program's exit code.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace nx::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;     // the command line is wrong
inline constexpr int kExitBadInput = 2;  // the input (stream, key, printer, files) is unusable
inline constexpr int kExitFailure = 3;   // printing or the spooler failed
// Stopped at once by a second interrupt: 128 + the signal (130 for Ctrl-C, 143 for SIGTERM), as a
// shell reports a program that a signal ended.
inline constexpr int kExitSignalBase = 128;

// `nxprint decode STREAM [-o dir] [--key K --iv V | -P printer]`
void add_decode_command(CLI::App& app, int& exit_code);

// `nxprint printer add|list|show|set|delete|profiles`
void add_printer_commands(CLI::App& app, int& exit_code);
// printer caps, under the printer command.
void add_printer_caps_command(CLI::App& printer, int& exit_code);
// Asks a newly added printer once what it has (its capability items); `said` tells what it answered
// or why not. False when it did not answer.
bool ask_new_printer(std::u16string_view printer, std::string& said);
// `nxprint jobs [-P printer]`, `nxprint cancel JOB...` and `nxprint continue JOB`
void add_job_commands(CLI::App& app, int& exit_code);
// `nxprint print FILE... [-P printer] [-o file] [--set FIELD=VALUE]... [--title T]`
void add_print_command(CLI::App& app, int& exit_code);

// Prints `files` on `printer` as `nxprint print` does, with the settings FIELD=VALUE; the exit code.
int print_files(const std::vector<std::string>& files, const std::string& printer,
                const std::vector<std::string>& sets, const std::string& title, const std::string& output,
                bool quiet);

// `nxprint fax FILE... -P printer --to NUMBER...`, `nxprint fax recipients|sender|addressbook ...`
void add_fax_commands(CLI::App& app, int& exit_code);

// `nxprint options [-P printer]`
void add_options_command(CLI::App& app, int& exit_code);
void add_settings_command(CLI::App& app, int& exit_code);

// `nxprint watermark list|show|add-text|add-image|delete [-P printer]`
void add_watermark_commands(CLI::App& app, int& exit_code);

// `nxprint status [-P printer] [--watch]`
void add_status_command(CLI::App& app, int& exit_code);

}  // namespace nx::cli
