// nxprint printer caps: what a printer can do, as its user-interface driver answers applications.
#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli-support.h"
#include "commands.h"
#include "nx/strings.h"
#include "uidrv-host.h"

namespace nx::cli {
namespace {

// Options of `printer caps`, filled by CLI11 as it parses the command line and read by run_caps
// from the callback.
struct CapsArgs {
  std::string name;
  bool json = false;
  bool query = false;
};

// The items the printer reports about itself, as the printer data holds them.
constexpr std::array<std::u16string_view, 11> kItems{
    u"MARGIN",   u"TRAY",  u"ACCESSORY", u"RESOLUTION", u"PERSONALITY", u"COLORMODE",
    u"BITDEPTH", u"PAPER", u"MEDIATYPE", u"FEATURE",    u"PPM"};

// An item's text with the padding of its "%4d|" fields taken out; "(none)" when it is missing.
std::string item_text(HANDLE h, std::u16string_view name) {
  // Reads the REG_SZ value as UTF-16, cuts it at the first zero, drops every space, turns each '|'
  // into a space and any non-ASCII character into '?', then trims trailing spaces: "   1|  12|"
  // becomes "1 12". A missing value or another type gives "(none)"; nothing left gives "(empty)".
  nx::spool::PrinterDataValue v;
  if (!read_printer_value(h, name, v) || v.type != REG_SZ) return "(none)";
  std::u16string text(reinterpret_cast<const char16_t*>(v.data.data()), v.data.size() / 2);
  text.resize(std::min(text.find(u'\0'), text.size()));
  std::string out;
  for (const char16_t c : text)
    if (c != u' ') out += c == u'|' ? ' ' : static_cast<char>(c < 0x80 ? c : '?');
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out.empty() ? "(empty)" : out;
}

// Asks the printer now, through the user-interface driver as its property pages do, with the
// gates' memory cleared so the question is really asked. Prints what changed.
int query_printer(const UiDriver& d, HANDLE h, std::u16string_view printer, const std::string& name,
                  bool json) {
  // Saves every item's text, deletes the three values, calls document_properties with DM_COPY,
  // then compares the items again. Whether the printer answered is judged only by QueryCapDone
  // afterwards, not by the call's result.
  std::array<std::string, kItems.size()> before;
  for (std::size_t i = 0; i < kItems.size(); ++i) before[i] = item_text(h, kItems[i]);
  // Failures to delete are ignored, so a value that is already absent does not stop the query.
  for (const char16_t* v : {u"LastTime", u"LastQueryTick", u"QueryCapDone"}) (void)DeletePrinterData(h, v);
  // A 64 KiB buffer receives the record; its contents are not used.
  std::vector<BYTE> record(64 * 1024);
  if (d.document_properties(h, printer, reinterpret_cast<DEVMODEW*>(record.data()), nullptr, DM_COPY) < 0) {
    report_error("printer caps", "the user-interface driver could not read the printer \"" + name + "\"");
    return kExitFailure;
  }
  nx::spool::PrinterDataValue done;
  // Only the first of the four bytes is tested against 1.
  if (!read_printer_value(h, u"QueryCapDone", done) || done.data.size() != 4 || done.data[0] != 1) {
    report_error("printer caps",
                 "the printer \"" + name +
                     "\" did not answer the capability query: is it switched on and connected? A USB printer "
                     "needs its UsbVendorId/UsbProductId printer data; a network printer needs the SNMP "
                     "settings in the registry key software\\nxprint\\SNMP (EnterpriseNumber, ReadCommunity, "
                     "Port) to match it");
    return kExitFailure;
  }
  std::ostringstream o;
  o << "asked the printer \"" << name << "\"\n";
  for (std::size_t i = 0; i < kItems.size(); ++i) {
    const std::string now = item_text(h, kItems[i]);
    o << "  " << to_utf8(std::u16string(kItems[i])) << ": "
      << (now == before[i] ? now + " (unchanged)" : before[i] + " -> " + now) << "\n";
  }
  // Scripts reading --json get the JSON alone on standard output.
  (json ? std::cerr : std::cout) << o.str();
  return kExitOk;
}

// One paper, bin or media type; `width` and `length` are set only for papers and stay 0 for the
// others.
struct Named {
  long code = 0;
  std::string name;
  double width = 0, length = 0;  // mm (papers)
};

// What ask gathers; sizes are in mm, converted from the driver's tenths of a millimetre.
struct Caps {
  std::vector<Named> papers, bins, media;
  std::vector<std::pair<LONG, LONG>> resolutions;
  DWORD copies = 0, speed = 0;
  bool duplex = false, collate = false;
  double min_width = 0, min_length = 0, max_width = 0, max_length = 0;  // mm
};

// The driver writes `count` slots of `width` characters, each ending at its first zero; a name
// that fills its slot has no zero and is taken at full width. The extra element keeps the buffer
// zero-terminated.
std::vector<std::string> names(const UiDriver& d, HANDLE h, std::u16string_view printer, WORD index,
                               std::size_t width, DWORD count) {
  std::vector<WCHAR> buffer(count * width + 1, 0);
  d.capabilities(h, printer, index, buffer.data());
  std::vector<std::string> out;
  for (DWORD i = 0; i < count; ++i) {
    std::u16string n(buffer.data() + i * width, width);
    n.resize(n.find(u'\0') == std::u16string::npos ? width : n.find(u'\0'));
    out.push_back(to_utf8(n));
  }
  return out;
}

// Each list is asked for twice: once with a null buffer for its count, then to fill it. A count of
// 0xFFFFFFFF or 0 leaves the list empty. DC_PAPERSIZE gives pairs in tenths of a millimetre, so
// 2100 and 2970 become 210.0 x 297.0.
Caps ask(const UiDriver& d, HANDLE h, std::u16string_view printer) {
  Caps c;
  const DWORD papers = d.capabilities(h, printer, DC_PAPERS, nullptr);
  if (papers != 0xFFFFFFFF && papers > 0) {
    std::vector<WORD> codes(papers);
    std::vector<LONG> sizes(2 * papers);
    d.capabilities(h, printer, DC_PAPERS, codes.data());
    d.capabilities(h, printer, DC_PAPERSIZE, sizes.data());
    const auto n = names(d, h, printer, DC_PAPERNAMES, CCHPAPERNAME, papers);
    // Codes, sizes and names are joined by index, so each list must come back in the same order.
    for (DWORD i = 0; i < papers; ++i)
      c.papers.push_back({codes[i], n[i], sizes[2 * i] / 10.0, sizes[2 * i + 1] / 10.0});
  }
  const DWORD bins = d.capabilities(h, printer, DC_BINS, nullptr);
  if (bins != 0xFFFFFFFF && bins > 0) {
    std::vector<WORD> codes(bins);
    d.capabilities(h, printer, DC_BINS, codes.data());
    const auto n = names(d, h, printer, DC_BINNAMES, CCHBINNAME, bins);
    for (DWORD i = 0; i < bins; ++i) c.bins.push_back({codes[i], n[i]});
  }
  const DWORD media = d.capabilities(h, printer, DC_MEDIATYPES, nullptr);
  if (media != 0xFFFFFFFF && media > 0) {
    std::vector<DWORD> codes(media);
    d.capabilities(h, printer, DC_MEDIATYPES, codes.data());
    const auto n = names(d, h, printer, DC_MEDIATYPENAMES, CCHPAPERNAME, media);
    for (DWORD i = 0; i < media; ++i) c.media.push_back({static_cast<long>(codes[i]), n[i]});
  }
  const DWORD res = d.capabilities(h, printer, DC_ENUMRESOLUTIONS, nullptr);
  if (res != 0xFFFFFFFF && res > 0) {
    std::vector<LONG> pairs(2 * res);
    d.capabilities(h, printer, DC_ENUMRESOLUTIONS, pairs.data());
    for (DWORD i = 0; i < res; ++i) c.resolutions.emplace_back(pairs[2 * i], pairs[2 * i + 1]);
  }
  // These two are stored as the driver answers, its error value 0xFFFFFFFF included.
  c.copies = d.capabilities(h, printer, DC_COPIES, nullptr);
  c.speed = d.capabilities(h, printer, DC_PRINTRATEPPM, nullptr);
  // Only an answer of exactly 1 counts as yes; 0xFFFFFFFF counts as no.
  c.duplex = d.capabilities(h, printer, DC_DUPLEX, nullptr) == 1;
  c.collate = d.capabilities(h, printer, DC_COLLATE, nullptr) == 1;
  // The low 16 bits hold the width and the high 16 bits the length, in tenths of a millimetre:
  // 0x0BB80320 gives 800 and 3000, that is 80.0 x 300.0 mm. On 0xFFFFFFFF both stay 0.
  if (const DWORD e = d.capabilities(h, printer, DC_MINEXTENT, nullptr); e != 0xFFFFFFFF) {
    c.min_width = (e & 0xFFFF) / 10.0;
    c.min_length = (e >> 16) / 10.0;
  }
  if (const DWORD e = d.capabilities(h, printer, DC_MAXEXTENT, nullptr); e != 0xFFFFFFFF) {
    c.max_width = (e & 0xFFFF) / 10.0;
    c.max_length = (e >> 16) / 10.0;
  }
  return c;
}

// One decimal place: 297 is written as "297.0".
std::string mm(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

// Names may come from the spooler's forms database, which any program fills.
std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (const unsigned char ch : s) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", ch);
      out += b;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

// Builds the whole document in memory and writes it in one piece; codes, counts and sizes are bare
// JSON numbers, the sizes with one decimal.
void print_json(const std::string& printer, const Caps& c) {
  std::ostringstream o;
  o << "{\n  \"printer\": " << json_text(printer) << ",\n  \"papers\": [";
  for (std::size_t i = 0; i < c.papers.size(); ++i)
    o << (i ? ", " : "") << "{\"code\": " << c.papers[i].code << ", \"name\": " << json_text(c.papers[i].name)
      << ", \"width_mm\": " << mm(c.papers[i].width) << ", \"length_mm\": " << mm(c.papers[i].length) << "}";
  o << "],\n  \"custom_size_mm\": {\"min_width\": " << mm(c.min_width)
    << ", \"min_length\": " << mm(c.min_length) << ", \"max_width\": " << mm(c.max_width)
    << ", \"max_length\": " << mm(c.max_length) << "},\n  \"bins\": [";
  for (std::size_t i = 0; i < c.bins.size(); ++i)
    o << (i ? ", " : "") << "{\"code\": " << c.bins[i].code << ", \"name\": " << json_text(c.bins[i].name)
      << "}";
  o << "],\n  \"resolutions\": [";
  for (std::size_t i = 0; i < c.resolutions.size(); ++i)
    o << (i ? ", " : "") << "{\"x\": " << c.resolutions[i].first << ", \"y\": " << c.resolutions[i].second
      << "}";
  o << "],\n  \"media_types\": [";
  for (std::size_t i = 0; i < c.media.size(); ++i)
    o << (i ? ", " : "") << "{\"code\": " << c.media[i].code << ", \"name\": " << json_text(c.media[i].name)
      << "}";
  o << "],\n  \"copies\": " << c.copies << ",\n  \"duplex\": " << (c.duplex ? "true" : "false")
    << ",\n  \"collate\": " << (c.collate ? "true" : "false") << ",\n  \"speed_ppm\": " << c.speed << "\n}\n";
  std::cout << o.str();
}

// Lists appear in the order ask gathered them, with sizes in mm to one decimal.
void print_text(const std::string& printer, const Caps& c) {
  std::ostringstream o;
  o << "printer      " << printer << "\npapers\n";
  for (const Named& p : c.papers)
    o << "  " << p.code << "\t" << p.name << "\t" << mm(p.width) << " x " << mm(p.length) << " mm\n";
  o << "custom sizes " << mm(c.min_width) << " x " << mm(c.min_length) << " mm to " << mm(c.max_width)
    << " x " << mm(c.max_length) << " mm\nbins\n";
  for (const Named& b : c.bins) o << "  " << b.code << "\t" << b.name << "\n";
  o << "resolutions ";
  for (std::size_t i = 0; i < c.resolutions.size(); ++i)
    o << (i ? ", " : " ") << c.resolutions[i].first << " x " << c.resolutions[i].second << " dpi";
  o << "\nmedia types\n";
  for (const Named& m : c.media) o << "  " << m.code << "\t" << m.name << "\n";
  o << "copies       up to " << c.copies << "\nduplex       " << (c.duplex ? "yes" : "no")
    << "\ncollation    " << (c.collate ? "yes" : "no") << "\nspeed        " << c.speed
    << " pages per minute\n";
  std::cout << o.str();
}

// Checks that the printer exists, opens it, loads the user-interface driver, runs the query when
// asked, then gathers and prints the capabilities; each failure is reported and ends the command
// with its exit code.
int run_caps(const CapsArgs& args) {
  std::string error;
  std::u16string wide;
  // A name that is not valid UTF-8 is reported like a printer that is not installed.
  if (!utf8_to_utf16(args.name, wide) || !printer_exists(wide)) {
    report_error("printer caps", "there is no printer \"" + args.name +
                                     "\": nxprint printer list shows the installed printers");
    return kExitBadInput;
  }
  PrinterHandle handle;
  if (!handle.open(wide, error)) {
    report_error("printer caps", error);
    return kExitFailure;
  }
  const std::unique_ptr<UiDriver> driver = UiDriver::load(error);
  if (driver == nullptr) {
    report_error("printer caps", error);
    return kExitFailure;
  }
  // A failed query ends the command before any capabilities are printed.
  if (args.query)
    if (const int rc = query_printer(*driver, handle.get(), wide, args.name, args.json); rc != kExitOk)
      return rc;
  const Caps caps = ask(*driver, handle.get(), wide);
  if (args.json)
    print_json(args.name, caps);
  else
    print_text(args.name, caps);
  return kExitOk;
}

}  // namespace

// Runs the same DM_COPY call as query_printer, but the three stored values are not deleted first
// and the call's result is ignored; only QueryCapDone decides. `said` holds the load or open
// error, the paper and tray summary, or "no answer".
bool ask_new_printer(std::u16string_view printer, std::string& said) {
  std::string error;
  PrinterHandle handle;
  const std::unique_ptr<UiDriver> driver = UiDriver::load(error);
  if (driver == nullptr || !handle.open(printer, error)) {
    said = error;
    return false;
  }
  std::vector<BYTE> record(64 * 1024);
  (void)driver->document_properties(handle.get(), printer, reinterpret_cast<DEVMODEW*>(record.data()),
                                    nullptr, DM_COPY);
  nx::spool::PrinterDataValue done;
  const bool answered =
      read_printer_value(handle.get(), u"QueryCapDone", done) && done.data.size() == 4 && done.data[0] == 1;
  said = answered
             ? "papers " + item_text(handle.get(), u"PAPER") + "; trays " + item_text(handle.get(), u"TRAY")
             : "no answer";
  return answered;
}

// The callback shares ownership of `args`, so the options outlive this function; `exit_code` is
// captured by reference and must outlive the parse.
void add_printer_caps_command(CLI::App& printer, int& exit_code) {
  auto args = std::make_shared<CapsArgs>();
  CLI::App* caps =
      printer.add_subcommand("caps", "Show what a printer can do, as its driver tells applications");
  caps->add_option("NAME", args->name, "printer")->required();
  caps->add_flag("--json", args->json, "print the answers as JSON, for scripts");
  caps->add_flag("--query", args->query,
                 "ask the printer now (USB or network) what it has, store its answers and show what changed");
  caps->callback([args, &exit_code] { exit_code = run_caps(*args); });
}

}  // namespace nx::cli
