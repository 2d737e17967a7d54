// `nxprint decode`: reads a job stream, checks it, and writes each page as PNG plus a JSON summary.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "commands.h"
#include "nx/lasterror.h"
#include "nx/prnt-encrypt.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx/streamreader.h"
#include "nx/strings.h"

namespace nx::cli {

namespace {

namespace fs = std::filesystem;

struct DecodeArgs {
  std::string stream;
  std::string output = ".";
  std::string key;
  std::string iv;
  std::string printer;
};

// Prefixes every message with the command name so it can be told apart from other output on
// standard error.
void fail(const std::string& message) {
  std::cerr << "nxprint decode: " << message << "\n";
}

// Converts the name to UTF-16 for OpenPrinter, reads the key and IV from the opened printer, and
// closes the handle before reporting any read error. Returns false after reporting through fail(),
// so the caller only maps the result to an exit code.
bool key_from_printer(const std::string& name, AesKeyMaterial& out) {
  std::u16string wide;
  if (!utf8_to_utf16(name, wide)) {
    fail("the printer name is not valid UTF-8");
    return false;
  }
  HANDLE h = nullptr;
  if (!OpenPrinter(wide.c_str(), &h, nullptr)) {
    // The spooler's own text is preferred; only when it is empty does the message fall back to the
    // numeric GetLastError code with a hint about the name.
    const std::string why = spool::last_spool_error();
    fail("cannot open the printer \"" + name + "\": " +
         (why.empty() ? "error " + std::to_string(GetLastError()) + "; is it installed under that name?"
                      : why));
    return false;
  }
  std::string error;
  const bool ok = read_aes_key_material(h, out, &error);
  ClosePrinter(h);
  if (!ok) fail("printer \"" + name + "\": " + error);
  return ok;
}

// Writes `bytes` to `path` through a temporary file in the same folder, so a failure leaves no
// half-written file under the final name.
bool write_file(const fs::path& path, const std::string& bytes, std::string& error) {
  fs::path tmp = path;
  tmp += ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      error = "cannot write " + path.string() + ": " + std::strerror(errno);
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    error = "cannot write " + path.string() + ": " + ec.message();
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

// The number is zero-padded to four digits, so page 7 becomes "page-0007.png" and names sort in
// page order; numbers above 9999 simply grow wider.
std::string page_file_name(int number) {
  char name[32];
  std::snprintf(name, sizeof(name), "page-%04d.png", number);
  return name;
}

// Builds the reader options, opens the input and output folder, feeds the stream in 64 KiB chunks
// to a StreamReader whose callback writes each page as it is decoded, then writes summary.json and
// prints totals. Returns kExitOk only when the stream had no errors and every page file was
// written.
int run_decode(const DecodeArgs& args) {
  StreamReaderOptions options;
  // Key and IV given on the command line (or through their environment variables) take precedence
  // over --printer; both must convert, or nothing is decoded.
  if (!args.key.empty() || !args.iv.empty()) {
    AesKeyMaterial material;
    std::string error;
    if (!aes_text_to_bytes(args.key, "the key given with --key", material.key, &error) ||
        !aes_text_to_bytes(args.iv, "the IV given with --iv", material.iv, &error)) {
      fail(error);
      return kExitBadInput;
    }
    options.key = material;
  } else if (!args.printer.empty()) {
    AesKeyMaterial material;
    if (!key_from_printer(args.printer, material)) return kExitBadInput;
    options.key = material;
  }

  std::ifstream file;
  std::istream* in = &std::cin;
  // "-" reads standard input; any other value is opened as a binary file.
  if (args.stream != "-") {
    file.open(args.stream, std::ios::binary);
    if (!file) {
      fail("cannot open the stream " + args.stream + ": " + std::strerror(errno));
      return kExitBadInput;
    }
    in = &file;
  }
  const fs::path out_dir = args.output;
  std::error_code ec;
  // create_directories succeeds without error when the folder already exists; is_directory catches
  // a path that exists as a plain file.
  fs::create_directories(out_dir, ec);
  if (ec || !fs::is_directory(out_dir)) {
    fail("cannot create the output folder " + out_dir.string() + ": " +
         (ec ? ec.message() : "it is not a folder"));
    return kExitBadInput;
  }

  int write_failures = 0;
  // Called once per decoded page. A page that cannot be encoded or written is reported and
  // counted, but decoding of the rest of the stream goes on.
  StreamReader reader(options, [&](const DecodedPage& page) {
    std::string png;
    const fs::path path = out_dir / page_file_name(page.summary.number);
    std::string error;
    const bool encoded = encode_page_png(
        page.bitmap, page.width, page.height, page.line_bytes, [&](std::span<const std::byte> chunk) {
          png.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        });
    if (!encoded) error = "page " + std::to_string(page.summary.number) + " could not be encoded as PNG";
    if (!encoded || !write_file(path, png, error)) {
      fail(error);
      ++write_failures;
      return;
    }
    std::cout << path.string() << "\n";
  });

  std::string buffer(1 << 16, '\0');
  // The last read is usually short and sets eof/fail, but gcount still reports the bytes it got,
  // so they are fed before the loop ends.
  while (*in) {
    in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize got = in->gcount();
    if (got > 0) reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  // bad() separates a real read failure from reaching the end of the stream, which only sets eof
  // and fail.
  if (in->bad()) {
    fail("reading the stream failed: " + std::string(std::strerror(errno)));
    return kExitBadInput;
  }
  // finish() comes after the last feed so that the summary covers the whole stream.
  reader.finish();
  const StreamSummary& summary = reader.summary();

  for (const StreamMessage& m : summary.messages) {
    std::cerr << "nxprint decode: " << (m.severity == Severity::Error ? "error" : "warning") << ": " << m.text
              << "\n";
  }
  std::string error;
  const fs::path json = out_dir / "summary.json";
  // A summary that cannot be written makes the whole run fail, even when every page was written.
  if (!write_file(json, stream_summary_json(summary), error)) {
    fail(error);
    return kExitBadInput;
  }
  int decoded = 0;
  for (const PageSummary& p : summary.pages) decoded += p.decoded ? 1 : 0;
  std::cout << summary.pages.size() << " page records, " << decoded << " decoded, " << summary.errors
            << " errors, " << summary.warnings << " warnings; summary in " << json.string() << "\n";
  // Lost pages are what a reader of this line must not miss, so they are named here too.
  for (std::size_t i = 0; i < summary.jobs.size(); ++i) {
    const PjlJobSummary& j = summary.jobs[i];
    // A missing_first of 0 means no page of this job is missing. With pages 3 to 5 absent, the
    // line ends "missing: pages 3-5"; a single page reads "page 3". An unknown total prints as 0.
    if (j.missing_first == 0) continue;
    std::cout << "job " << i + 1 << ": " << j.page_count << " of " << j.total_pages.value_or(0)
              << " pages; missing: "
              << (j.missing_first == j.missing_last
                      ? "page " + std::to_string(j.missing_first)
                      : "pages " + std::to_string(j.missing_first) + "-" + std::to_string(j.missing_last))
              << "\n";
  }
  return summary.errors == 0 && write_failures == 0 ? kExitOk : kExitBadInput;
}

}  // namespace

void add_decode_command(CLI::App& app, int& exit_code) {
  // The arguments live in a shared_ptr captured by the callback, so they outlive this function
  // until the parser runs the callback; exit_code must outlive the parse as well.
  auto args = std::make_shared<DecodeArgs>();
  CLI::App* cmd = app.add_subcommand(
      "decode", "Check a job stream and write its pages as PNG files and a summary (summary.json)");
  cmd->add_option("STREAM", args->stream, "the job stream file, or - for standard input")->required();
  cmd->add_option("-o,--output", args->output, "folder for the pages and the summary")->capture_default_str();
  CLI::Option* key =
      cmd->add_option("--key", args->key, "AES key of encrypted pages: 16 printable ASCII characters")
          ->envname("NXPRINT_AES_KEY");
  CLI::Option* iv =
      cmd->add_option("--iv", args->iv, "AES initialisation vector: 16 printable ASCII characters")
          ->envname("NXPRINT_AES_IV");
  CLI::Option* printer =
      cmd->add_option("-P,--printer", args->printer, "take the key and IV from this printer's settings");
  // The key and IV are only usable as a pair, and --printer is an alternative source for both, so
  // it cannot be combined with either.
  key->needs(iv);
  iv->needs(key);
  printer->excludes(key);
  printer->excludes(iv);
  cmd->callback([args, &exit_code] { exit_code = run_decode(*args); });
}

}  // namespace nx::cli
