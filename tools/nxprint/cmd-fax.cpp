// `nxprint fax`: sends documents as a PC fax through a printer of the fax class, and keeps the fax
// files the fax pages keep: the destination list, the sender and the cover-page message ("str.ini",
// "cover.ini" in the common documents folder) and the address book export ("WabGet.ini").
//
// The destination list in "str.ini" is what the driver sends the fax to, as on the fax pages: a
// fax with --to or --from-addressbook makes those numbers the list; a fax without them goes to the
// list as it stands. Every number is checked before anything is written or sent.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli-support.h"
#include "commands.h"
#include "nx/fax-files.h"
#include "nx/fax-wab.h"
#include "nx/feature.h"
#include "nx/handle.h"
#include "nx/misc-printerdata.h"
#include "nx/process.h"
#include "nx/strings.h"
#include "nx/sync.h"

namespace nx::cli {
namespace {

namespace fs = std::filesystem;
using nx::fax::FaxResult;
using nx::fax::NumberSource;
using nx::fax::Recipient;

// Used as the command name in every error reported from this file.
constexpr std::string_view kCmd = "fax";

// Filled by the parser for a plain `nxprint fax`; cover stays unset unless --cover is given, which
// tells an empty message apart from no message.
struct FaxArgs {
  std::vector<std::string> files, to, from_book, book_files;
  std::string printer, output, title, paper;
  std::optional<std::string> cover;
  bool no_cover = false, quiet = false;
  std::string send_at;
};

// Shared by `recipients add` (number, details, from_book, book_files, overwrite) and `recipients
// delete` (which, all).
struct RecipientArgs {
  std::string number, company, department, name, from_book;
  std::vector<std::string> book_files;
  bool overwrite = false;
  std::vector<std::string> which;
  bool all = false;
};

// An unset field keeps the value already stored in str.ini; a set one replaces it.
struct SenderArgs {
  std::optional<std::string> name, company, department, tel, number;
};

// Reports and returns kExitBadInput, so a caller can write `return bad(...)`.
int bad(const std::string& message) {
  report_error(kCmd, message);
  return kExitBadInput;
}

bool utf16_of(const std::string& s, std::u16string& out) {
  return nx::utf8_to_utf16(s, out);
}

// Builds "the fax number "N" is refused: <result> (<rule>)", where rule is the text that
// check_number filled in.
std::string number_error(const std::u16string& number, FaxResult r, const std::string& rule) {
  return "the fax number \"" + shown_text(nx::to_utf8(number)) + "\" is refused: " + nx::fax::result_text(r) +
         " (" + rule + ")";
}

// The str.ini path, made if missing; empty (reported) when the common documents folder is unusable.
std::u16string str_ini() {
  // file_path(0) is the str.ini location; index 1 is used for WabGet.ini and 2 for cover.ini
  // elsewhere in this file.
  std::u16string ini = nx::fax::file_path(0);
  if (ini.empty() || !nx::fax::ensure_str_ini(ini)) {
    report_error(kCmd, "the fax settings file str.ini cannot be made in the common documents folder");
    return {};
  }
  return ini;
}

std::vector<fs::path> paths_of(const std::vector<std::string>& files) {
  return {files.begin(), files.end()};
}

// The address book's destinations named `name` (case-insensitive): a person's business number, else
// the home number; a group gives every member's. Each is checked with the address book's rule.
bool from_address_book(const std::vector<std::string>& names, const std::vector<std::string>& files,
                       std::vector<Recipient>& out, std::string& error) {
  // Nothing named means nothing to add, and the address book is not loaded or exported.
  if (names.empty()) return true;
  const nx::fax::AddressBook book =
      nx::fax::load_address_book(nx::fax::address_book_folder(), paths_of(files));
  // The export is what the fax pages select from: it is kept up to date here as well.
  if (!nx::fax::write_wabget(nx::fax::file_path(1), book))
    return error = "WabGet.ini cannot be written", false;
  // Only ASCII A-Z are folded to lower case; any other character, including non-ASCII letters,
  // must match exactly.
  const auto same = [](const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
             const auto low = [](char16_t c) {
               return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
             };
             return low(x) == low(y);
           });
  };
  for (const std::string& name : names) {
    std::u16string wanted;
    // Each `return error = ..., false` stores the message and returns false through the comma
    // operator.
    if (!utf16_of(name, wanted)) return error = "an address-book name is not valid UTF-8", false;
    // The first entry whose name matches is used, even if later entries share the name.
    const auto it = std::find_if(book.entries.begin(), book.entries.end(),
                                 [&](const nx::fax::BookEntry& e) { return same(e.name, wanted); });
    if (it == book.entries.end())
      return error = "the address book has no entry \"" + shown_text(name) +
                     "\" (nxprint fax addressbook list shows it)",
             false;
    std::vector<const nx::fax::BookEntry*> people;
    if (it->group)
      for (const std::size_t m : it->members) people.push_back(&book.entries[m]);
    else
      people.push_back(&*it);
    if (people.empty())
      return error = "the group \"" + shown_text(name) + "\" has no members with entries", false;
    for (const nx::fax::BookEntry* p : people) {
      // The business fax is used when present, else the home fax; if both are empty, the empty
      // number goes to check_number and is refused there.
      const std::u16string& number = p->business_fax.empty() ? p->home_fax : p->business_fax;
      std::string rule;
      if (const FaxResult r = nx::fax::check_number(number, NumberSource::address_book, &rule);
          r != FaxResult::ok)
        return error = "address-book entry \"" + shown_text(nx::to_utf8(p->name)) +
                       "\": " + number_error(number, r, rule),
               false;
      out.push_back(Recipient{number, p->company, p->department, p->name, NumberSource::address_book});
    }
  }
  return true;
}

// "HH:MM" of the delayed transmission.
bool parse_time(const std::string& text, int& hour, int& minute) {
  // Exactly five characters with a colon in the middle: "9:30" and "09:30:00" are refused. For
  // "09:30", hour is 9 and minute is 30.
  if (text.size() != 5 || text[2] != ':') return false;
  for (const int i : {0, 1, 3, 4})
    if (text[static_cast<std::size_t>(i)] < '0' || text[static_cast<std::size_t>(i)] > '9') return false;
  hour = (text[0] - '0') * 10 + (text[1] - '0');
  minute = (text[3] - '0') * 10 + (text[4] - '0');
  return hour <= 23 && minute <= 59;
}

// Every check (option conflict, printer, files, numbers, cover text, time) runs before str_ini is
// touched, so refused input writes nothing. The order of writes afterwards is destination list,
// cover labels, cover message, then the job is printed with the collected settings.
int run_fax(const FaxArgs& args) {
  if (args.cover && args.no_cover) {
    report_error(kCmd, "--cover and --no-cover exclude each other");
    return kExitUsage;
  }
  std::u16string printer_name;
  if (int rc = printer_from_argument(kCmd, args.printer, printer_name); rc != kExitOk) return rc;
  {
    // The handle is scoped to this block and closed before any file is checked or written.
    PrinterHandle printer;
    std::string error;
    if (!printer.open(printer_name, error)) return bad(error);
    // A cancel request left standing cancels the fax at its first page; the driver clears it then.
    if (MISC_GetPrinterDataDWORD(printer.get(), u"FaxCancel", 0) == 1)
      std::cerr
          << "nxprint fax: the printer's FaxCancel is 1, so the driver cancels this fax (and clears it)\n";
    // Only printers whose driver reports the fax feature can send; any other printer is refused
    // before the documents are examined.
    if (!(nx::read_driver_feature(printer.get()) & nx::drv_feature::kFAX))
      return bad(
          "the printer \"" + nx::to_utf8(printer_name) +
          "\" does not send faxes: add a printer of the fax profile (nxprint printer add NAME --port ... "
          "--profile fax)");
  }
  for (const std::string& f : args.files) {
    std::error_code ec;
    if (!fs::is_regular_file(f, ec)) return bad("cannot fax " + f + ": there is no such file");
  }
  // The recipients: every number checked before anything is written.
  std::vector<Recipient> list;
  for (const std::string& typed : args.to) {
    std::u16string number;
    if (!utf16_of(typed, number)) return bad("a fax number is not valid UTF-8");
    std::string rule;
    if (const FaxResult r = nx::fax::check_number(number, NumberSource::typed, &rule); r != FaxResult::ok)
      return bad(number_error(number, r, rule));
    // Typed numbers carry no company, department or name.
    list.push_back(Recipient{number, {}, {}, {}});
  }
  std::string error;
  if (!from_address_book(args.from_book, args.book_files, list, error)) return bad(error);
  // A number given twice is sent once.
  std::vector<Recipient> unique;
  for (const Recipient& r : list)
    if (std::none_of(unique.begin(), unique.end(), [&](const Recipient& u) { return u.number == r.number; }))
      unique.push_back(r);
  if (unique.size() > static_cast<std::size_t>(nx::fax::kMaxRecipients))
    return bad("a fax goes to at most 100 numbers (" + nx::fax::result_text(FaxResult::too_many) +
               "), this one to " + std::to_string(unique.size()));
  std::u16string cover_text;
  if (args.cover) {
    std::u16string text;
    if (!utf16_of(*args.cover, text)) return bad("the cover-page message is not valid UTF-8");
    // Lines of the message end with CR LF.
    for (const char16_t c : text) {
      // A lone "\n" becomes "\r\n", while an existing "\r\n" is left as it is. For example, "a\nb"
      // (3 characters) becomes "a\r\nb" (4). The length limit is checked after this conversion.
      if (c == u'\n' && (cover_text.empty() || cover_text.back() != u'\r')) cover_text += u'\r';
      cover_text += c;
    }
    if (cover_text.size() > nx::fax::kMaxMessageLength)
      return bad("the cover-page message has " + std::to_string(cover_text.size()) +
                 " characters (line ends count as two); at most 500 are sent");
  }
  std::vector<std::string> sets;
  if (!args.send_at.empty()) {
    int hour = 0, minute = 0;
    if (!parse_time(args.send_at, hour, minute))
      return bad("--send-at " + shown_text(args.send_at) + ": give the time as HH:MM, 00:00 to 23:59");
    // For --send-at 09:30 the settings are enableDelayTime=1, DelayTimeHour=9, DelayTimeMin=30 and
    // DelayTime=34200, the seconds since midnight.
    sets.push_back("enableDelayTime=1");
    sets.push_back("DelayTimeHour=" + std::to_string(hour));
    sets.push_back("DelayTimeMin=" + std::to_string(minute));
    sets.push_back("DelayTime=" + std::to_string(hour * 3600 + minute * 60));
  }
  if (!args.paper.empty()) sets.push_back("dmFormName=" + args.paper);
  // Value 1 asks for a cover page and 2 for none. Giving neither option adds no setting, so the
  // printer's own setting applies.
  if (args.cover) sets.push_back("enableCoverPage=1");
  if (args.no_cover) sets.push_back("enableCoverPage=2");

  const std::u16string ini = str_ini();
  if (ini.empty()) return kExitFailure;
  // A fax without new numbers needs the stored list to hold at least one.
  if (unique.empty() && nx::fax::recipient_count(ini) == 0)
    return bad(
        "No Recipient , Job Fail!: give --to NUMBER or --from-addressbook NAME, or add numbers with nxprint "
        "fax recipients add");
  // New numbers replace the stored list as a whole; without them the list is sent as it stands.
  if (!unique.empty()) {
    std::string detail;
    if (const FaxResult r = nx::fax::set_recipients(ini, unique, &detail); r != FaxResult::ok)
      return bad("the destination list cannot be set: " + nx::fax::result_text(r) + " " + detail);
  }
  if (!nx::fax::SetSMTextOutIni(ini)) return bad("the cover-page labels cannot be written to str.ini");
  if (args.cover && !nx::fax::write_cover_message(nx::fax::file_path(2), cover_text))
    return bad("the cover-page message cannot be written to cover.ini");
  // files is never empty here, because the fax callback refuses an empty list before calling this
  // function.
  std::string title = args.title.empty() ? fs::path(args.files.front()).filename().string() : args.title;
  return print_files(args.files, nx::to_utf8(printer_name), sets, title, args.output, args.quiet);
}

int run_recipients_list() {
  const std::u16string ini = str_ini();
  if (ini.empty()) return kExitFailure;
  const auto list = nx::fax::read_recipients(ini);
  // The index printed first is the one `recipients delete` accepts.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Recipient& r = list[i];
    std::cout << i << "\t" << nx::to_utf8(r.number) << "\t" << nx::to_utf8(r.company) << "\t"
              << nx::to_utf8(r.department) << "\t" << nx::to_utf8(r.name) << "\n";
  }
  // The last line shows the count and the room left, kMaxRecipients minus the count.
  std::cout << list.size() << " Items / Remaining " << nx::fax::kMaxRecipients - static_cast<int>(list.size())
            << " Items\n";
  return kExitOk;
}

int run_recipients_add(const RecipientArgs& args) {
  std::vector<Recipient> wanted;
  NumberSource source = NumberSource::typed;
  // A NUMBER and --from-addressbook are mutually exclusive. A group name can add several
  // recipients at once.
  if (!args.from_book.empty()) {
    std::string error;
    if (!args.number.empty()) return bad("give a NUMBER or --from-addressbook NAME, not both");
    if (!from_address_book({args.from_book}, args.book_files, wanted, error)) return bad(error);
    // The source decides which rule check_number and add_recipient apply.
    source = NumberSource::address_book;
  } else {
    Recipient r;
    if (!utf16_of(args.number, r.number) || !utf16_of(args.company, r.company) ||
        !utf16_of(args.department, r.department) || !utf16_of(args.name, r.name))
      return bad("the recipient's details are not valid UTF-8");
    wanted.push_back(r);
  }
  // Every number is checked before the file is touched (it is made on first use).
  for (const Recipient& r : wanted) {
    std::string rule;
    if (const FaxResult checked = nx::fax::check_number(r.number, source, &rule); checked != FaxResult::ok)
      return bad(number_error(r.number, checked, rule));
  }
  const std::u16string ini = str_ini();
  if (ini.empty()) return kExitFailure;
  // Entries added before a refused one stay in the list.
  for (const Recipient& r : wanted) {
    int index = -1;
    std::string rule;
    const FaxResult added = nx::fax::add_recipient(ini, r, source, args.overwrite, &index);
    // For a duplicate, index is the entry that already holds the number, and it is shown to the
    // user.
    if (added == FaxResult::duplicate)
      return bad(
          "the fax number \"" + shown_text(nx::to_utf8(r.number)) + "\" is entry " + std::to_string(index) +
          " of the destination list already; add it again with --overwrite to replace that entry's details");
    if (added == FaxResult::field_too_long)
      return bad("the company and department take at most 64 characters, the recipient's name 32");
    if (added == FaxResult::too_many)
      return bad(nx::fax::result_text(added) +
                 ": the destination list is full; nxprint fax recipients delete makes room");
    if (added != FaxResult::ok) return bad(number_error(r.number, added, rule));
  }
  return kExitOk;
}

int run_recipients_delete(const RecipientArgs& args) {
  const std::u16string ini = str_ini();
  if (ini.empty()) return kExitFailure;
  // --all clears the list without looking at the ENTRY arguments.
  if (args.all) return nx::fax::delete_all_recipients(ini) == FaxResult::ok ? kExitOk : kExitFailure;
  if (args.which.empty()) return bad("name the entries to delete by number or index, or give --all");
  // Indexes are resolved first, then removed from the last one, so that each names what was listed.
  std::vector<int> indexes;
  const auto list = nx::fax::read_recipients(ini);
  for (const std::string& w : args.which) {
    std::u16string text;
    if (!utf16_of(w, text)) return bad("an entry is not valid UTF-8");
    // A match by fax number comes first. Only when none is found are one to three digits read as
    // an index, so a listed number "12" is deleted as that number, not as entry 12.
    int index = nx::fax::CompareFaxNum(ini, text);
    if (index < 0 && !w.empty() && w.size() <= 3 && std::all_of(w.begin(), w.end(), ::isdigit)) {
      const int n = std::stoi(w);
      // An index that is not below the list size is left at -1 and reported as not found.
      if (n < static_cast<int>(list.size())) index = n;
    }
    if (index < 0) return bad("the destination list has no entry \"" + shown_text(w) + "\"");
    indexes.push_back(index);
  }
  // Duplicates are dropped and removal runs from the highest index down, so earlier removals do
  // not shift the entries still to go. For example, 5 is removed before 2.
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
    if (nx::fax::DelReciInVersIni(ini, *it) != FaxResult::ok) return bad("str.ini cannot be written");
  return kExitOk;
}

int run_sender(const SenderArgs& args) {
  const std::u16string ini = str_ini();
  if (ini.empty()) return kExitFailure;
  nx::fax::Sender s = nx::fax::read_sender(ini);
  // With no option given, the stored sender is only shown.
  const bool change = args.name || args.company || args.department || args.tel || args.number;
  if (!change) {
    std::cout << "Name: " << nx::to_utf8(s.name) << "\nCompany: " << nx::to_utf8(s.company)
              << "\nDepartment: " << nx::to_utf8(s.department) << "\nTelephone: " << nx::to_utf8(s.tel)
              << "\nFax: " << nx::to_utf8(s.number) << "\n";
    return kExitOk;
  }
  const auto take = [](const std::optional<std::string>& v, std::u16string& field) {
    // An unset option leaves the field untouched; a set one must convert to UTF-16.
    return !v || utf16_of(*v, field);
  };
  if (!take(args.name, s.name) || !take(args.company, s.company) || !take(args.department, s.department) ||
      !take(args.tel, s.tel) || !take(args.number, s.number))
    return bad("the sender's details are not valid UTF-8");
  std::string detail;
  if (nx::fax::write_sender(ini, s, &detail) != FaxResult::ok) return bad("the sender is refused: " + detail);
  return kExitOk;
}

int run_book_list(const std::vector<std::string>& files) {
  const nx::fax::AddressBook book =
      nx::fax::load_address_book(nx::fax::address_book_folder(), paths_of(files));
  // Notes from loading the vCard files go to standard error so the listing on standard output
  // stays tab-separated.
  for (const std::string& note : book.notes) std::cerr << "nxprint fax: " << note << "\n";
  if (!nx::fax::write_wabget(nx::fax::file_path(1), book)) return bad("WabGet.ini cannot be written");
  for (const nx::fax::BookEntry& e : book.entries) {
    // A group shows "group" in the business-fax column.
    std::cout << nx::to_utf8(e.name) << "\t" << (e.group ? "group" : nx::to_utf8(e.business_fax)) << "\t"
              << nx::to_utf8(e.home_fax) << "\t" << nx::to_utf8(e.company) << "\t"
              << nx::to_utf8(e.department) << "\n";
  }
  return kExitOk;
}

int run_book_edit(const std::string& file) {
  // Without FILE, the address-book folder is opened and created first if it is missing; a named
  // file is opened as given.
  const fs::path target = file.empty() ? nx::fax::address_book_folder() : fs::path(file);
  std::error_code ec;
  if (file.empty()) fs::create_directories(target, ec);
  const std::vector<std::string> argv = nx::fax::edit_command(target);
  std::string error;
  HANDLE process = nx::start_process(argv[0], {argv.begin() + 1, argv.end()}, &error);
  if (process == nullptr)
    return bad(std::string(nx::fax::kMsgLoadHarlow) +
               " the address book cannot be opened with xdg-open: " + error);
  // xdg-open hands the folder to the desktop's program and ends; its failure is said here.
  DWORD code = 1;
  // The exit code is only checked when xdg-open ends within 30 seconds. A process still running
  // after that is treated as success.
  const bool ended =
      WaitForSingleObject(process, 30000) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
  CloseHandle(process);
  if (ended && code != 0)
    return bad(std::string(nx::fax::kMsgLoadHarlow) + " xdg-open could not open " + target.string() +
               " (exit code " + std::to_string(code) + ")");
  return kExitOk;
}

}  // namespace

void add_fax_commands(CLI::App& app, int& exit_code) {
  // Each subcommand's arguments live in a shared_ptr captured by its callback. The `add` and
  // `delete` callbacks share one RecipientArgs.
  auto args = std::make_shared<FaxArgs>();
  CLI::App* fax =
      app.add_subcommand("fax", "Send documents as a fax; keep the destination list and the sender");
  fax->add_option("FILE", args->files, "documents to fax, as one job");
  fax->add_option("-P,--printer", args->printer, "a printer of the fax profile");
  fax->add_option("--to", args->to, "a fax number (digits and ! # * P p; repeat for more)")
      ->allow_extra_args(false);
  fax->add_option("--from-addressbook", args->from_book, "a person or group of the address book (repeatable)")
      ->allow_extra_args(false);
  fax->add_option("--addressbook-file", args->book_files, "a vCard file read besides the address-book folder")
      ->allow_extra_args(false);
  fax->add_option("--cover", args->cover, "send a cover page with this message first");
  fax->add_flag("--no-cover", args->no_cover, "no cover page: a \"From:\" line on every page");
  fax->add_option("--send-at", args->send_at, "send at this time of day, HH:MM");
  fax->add_option("--paper", args->paper, "the paper of the fax original (A4, A3, B4, Letter, ...)");
  fax->add_option("--output", args->output,
                  "write the job stream to this file instead of the printer's port");
  fax->add_option("--title", args->title, "the job's document name");
  fax->add_flag("-q,--quiet", args->quiet, "no progress line");

  auto rec = std::make_shared<RecipientArgs>();
  CLI::App* recipients = fax->add_subcommand("recipients", "The destination list (str.ini)");
  recipients->require_subcommand(1);
  recipients->add_subcommand("list", "List the destinations")->callback([&exit_code] {
    exit_code = run_recipients_list();
  });
  CLI::App* add = recipients->add_subcommand("add", "Add a destination");
  add->add_option("NUMBER", rec->number, "the fax number (digits and ! # * P p)");
  add->add_option("--company", rec->company, "company, up to 64 characters");
  add->add_option("--department", rec->department, "department, up to 64 characters");
  add->add_option("--name", rec->name, "recipient, up to 32 characters");
  add->add_option("--from-addressbook", rec->from_book, "take the destination(s) from the address book");
  add->add_option("--addressbook-file", rec->book_files, "a vCard file read besides the address-book folder")
      ->allow_extra_args(false);
  add->add_flag("--overwrite", rec->overwrite, "replace the details of a number that is listed already");
  add->callback([rec, &exit_code] { exit_code = run_recipients_add(*rec); });
  CLI::App* del = recipients->add_subcommand("delete", "Delete destinations by number or index");
  del->add_option("ENTRY", rec->which, "fax number or index (as listed)");
  del->add_flag("--all", rec->all, "delete every destination");
  del->callback([rec, &exit_code] { exit_code = run_recipients_delete(*rec); });

  auto sender = std::make_shared<SenderArgs>();
  CLI::App* snd = fax->add_subcommand("sender", "Show or set the sender's details of the cover page");
  snd->add_option("--name", sender->name, "up to 32 characters");
  snd->add_option("--company", sender->company, "up to 64 characters");
  snd->add_option("--department", sender->department, "up to 64 characters");
  snd->add_option("--tel", sender->tel, "telephone, up to 20 characters");
  snd->add_option("--fax", sender->number, "fax number, up to 20 characters");
  snd->callback([sender, &exit_code] { exit_code = run_sender(*sender); });

  auto book_files = std::make_shared<std::vector<std::string>>();
  auto edit_file = std::make_shared<std::string>();
  CLI::App* book = fax->add_subcommand("addressbook", "The address book (vCard files)");
  book->require_subcommand(1);
  CLI::App* blist = book->add_subcommand("list", "List the entries (and refresh WabGet.ini)");
  blist->add_option("--addressbook-file", *book_files, "a vCard file read besides the folder")
      ->allow_extra_args(false);
  blist->callback([book_files, &exit_code] { exit_code = run_book_list(*book_files); });
  CLI::App* bedit =
      book->add_subcommand("edit", "Open the address-book folder (or a file) with the desktop's program");
  bedit->add_option("FILE", *edit_file, "a vCard file to open instead of the folder");
  bedit->callback([edit_file, &exit_code] { exit_code = run_book_edit(*edit_file); });
  auto folder = std::make_shared<std::string>();
  CLI::App* bfolder = book->add_subcommand("folder", "Show or set the address-book folder");
  bfolder->add_option("PATH", *folder, "the folder of the vCard files");
  bfolder->callback([folder, &exit_code] {
    if (folder->empty()) {
      std::cout << nx::fax::address_book_folder().string() << "\n";
      exit_code = kExitOk;
    } else {
      // A relative PATH is made absolute before it is stored, so later runs from another folder
      // find the same place.
      exit_code = nx::fax::set_address_book_folder(fs::absolute(*folder))
                      ? kExitOk
                      : bad("the folder cannot be stored");
    }
  });

  fax->callback([args, fax, &exit_code] {
    // When a subcommand such as recipients, sender or addressbook was chosen, its own callback set
    // the exit code and no fax is sent.
    if (!fax->get_subcommands().empty()) return;
    if (args->files.empty()) {
      report_error(kCmd, "name the documents to fax (or one of: recipients, sender, addressbook)");
      exit_code = kExitUsage;
      return;
    }
    exit_code = run_fax(*args);
  });
}

}  // namespace nx::cli
