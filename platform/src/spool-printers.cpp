// Printers: installation, handles, printer information and status.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "nx/lasterror.h"
#include "nx/root.h"
#include "nx/strings.h"
#include "spool-private.h"

namespace nx::spool::detail {
namespace {

// Keeps a process-wide table from opaque HANDLE values to shared PrinterHandle objects, and
// installs, removes, reads and changes printers kept as per-printer folders that each hold a
// record store and a data store. A printer counts as installed only when its record loads and is
// nonempty, which is why installation writes the data store before the record. OpenPrinter,
// ClosePrinter, GetPrinter and SetPrinter resolve handles through the table, then reload the
// record under the handle's installed name, so they see changes made elsewhere. Failures go
// through spool_fail, which sets the last error and this thread's message; the nx::spool functions
// also copy the message into the optional `error` string.
std::mutex handles_mutex;  // guards handles
// Keyed by the PrinterHandle's own address; the map's shared_ptr keeps each handle alive until it
// is unregistered.
std::unordered_map<HANDLE, std::shared_ptr<PrinterHandle>> handles;

}  // namespace

// Returns a shared copy, so a caller can keep using the handle while another thread closes it. An
// unknown handle sets only the last error and leaves this thread's spool message unchanged.
std::shared_ptr<PrinterHandle> find_handle(HANDLE h) {
  std::lock_guard lock(handles_mutex);
  auto it = handles.find(h);
  if (it == handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

namespace {

// The object's address is unique for as long as the map owns the object, so emplace cannot meet an
// existing key for a live registration.
HANDLE register_handle(std::shared_ptr<PrinterHandle> h) {
  HANDLE key = h.get();
  std::lock_guard lock(handles_mutex);
  handles.emplace(key, std::move(h));
  return key;
}

// Moves ownership out and erases the entry, so later lookups fail while the caller finishes the
// handle. A second close of the same value returns nullptr.
std::shared_ptr<PrinterHandle> unregister_handle(HANDLE h) {
  std::lock_guard lock(handles_mutex);
  auto it = handles.find(h);
  if (it == handles.end()) return nullptr;
  auto p = std::move(it->second);
  handles.erase(it);
  return p;
}

// Returns false so callers can write `return fail_msg(...)`; the message goes both to the caller's
// string, when given, and to spool_fail.
bool fail_msg(std::string* error, DWORD code, const std::string& message) {
  if (error) *error = message;
  spool_fail(code, message);
  return false;
}

// Applies `change` to an installed printer's record.
bool update_printer(std::u16string_view name, const std::function<void(KvMap&)>& change, std::string* error) {
  std::string folder_error;
  auto dir = printer_dir(name, &folder_error);
  // printer_dir returns nullopt both for a bad name and for an unusable printers folder; only the
  // latter fills folder_error, and that choice picks the error code.
  if (!dir && !folder_error.empty()) return fail_msg(error, ERROR_PATH_NOT_FOUND, folder_error);
  if (!dir)
    return fail_msg(error, ERROR_INVALID_PRINTER_NAME, "\"" + to_utf8(name) + "\" cannot be a printer name");
  KvStore store = printer_store(*dir, name);
  // KvMissing::Fail and the empty-map check make an update of a printer with no record fail as
  // NotFound, so `change` never creates a printer.
  KvStatus s = store.update(
      [&](KvMap& map) {
        if (map.empty()) return KvStatus::NotFound;
        change(map);
        return KvStatus::Ok;
      },
      KvMissing::Fail);
  if (s == KvStatus::NotFound)
    return fail_msg(error, ERROR_INVALID_PRINTER_NAME, "there is no printer \"" + to_utf8(name) + "\"");
  if (s != KvStatus::Ok) return fail_msg(error, store.win32_error(s), store.error());
  return true;
}

// Values missing from the record come out as empty text or 0, through sz_of and dword_of.
PrinterSummary summary_of(const KvMap& record) {
  PrinterSummary p;
  p.definition.name = sz_of(record, u"Name");
  p.definition.port = sz_of(record, u"Port");
  p.definition.driver = sz_of(record, u"Driver");
  p.definition.language_monitor = sz_of(record, u"LanguageMonitor");
  p.definition.comment = sz_of(record, u"Comment");
  p.definition.location = sz_of(record, u"Location");
  p.definition.profile = sz_of(record, u"Profile");
  p.definition.attributes = dword_of(record, u"Attributes");
  p.status = dword_of(record, u"Status");
  // Jobs on their way to the printer: one kept after a failure or an interruption waits for a
  // person, not for the printer.
  const auto jobs = list_jobs(p.definition.name);
  // list_jobs matches the printer name case-insensitively. With three jobs, one of them carrying
  // JOB_STATUS_ERROR, cJobs is 2.
  p.jobs = static_cast<DWORD>(std::count_if(
      jobs.begin(), jobs.end(), [](const JobRecord& j) { return !(j.status & JOB_STATUS_ERROR); }));
  return p;
}

}  // namespace
}  // namespace nx::spool::detail

namespace nx::spool {

using namespace detail;

// Steps run in order: check the name, make the folder, refuse an existing record, write the data,
// and then create the record with a second existence check inside the update.
bool add_printer(const PrinterDefinition& printer, std::string* error) {
  std::string folder_error;
  auto dir = printer_dir(printer.name, &folder_error);
  if (!dir && !folder_error.empty()) return fail_msg(error, ERROR_PATH_NOT_FOUND, folder_error);
  if (!dir)
    return fail_msg(
        error, ERROR_INVALID_PRINTER_NAME,
        "\"" + to_utf8(printer.name) +
            "\" cannot be a printer name: it must have 1 to 220 characters and not start with a comma");
  // EEXIST is accepted because a folder can exist without a record, and because names that differ
  // only in ASCII case share one folder: after "Office" is installed, adding "office" reaches the
  // record check and fails as already installed.
  if (::mkdir(dir->c_str(), 0700) != 0 && errno != EEXIST)
    return fail_msg(error, ERROR_ACCESS_DENIED,
                    "cannot create the printer folder " + dir->string() + ": " + std::strerror(errno));
  KvStore record_store = printer_store(*dir, printer.name);
  // A quick rejection only. The check that decides a concurrent install is the one inside the
  // record update below.
  if (record_store.exists())
    return fail_msg(
        error, ERROR_PRINTER_ALREADY_EXISTS,
        "a printer named \"" + to_utf8(printer.name) + "\" is already installed; delete it first");
  // The printer data is complete before the record makes the printer visible to OpenPrinter.
  KvStore data = data_store(*dir, printer.name);
  // Clearing first means the data store ends up holding only printer.data, whatever values it held
  // before.
  KvStatus s = data.update([&](KvMap& map) {
    map.clear();
    for (const auto& v : printer.data) map.set(v.name, v.type, v.data);
    return KvStatus::Ok;
  });
  if (s != KvStatus::Ok) return fail_msg(error, data.win32_error(s), data.error());
  bool existed = false;
  // A nonempty map here means another installer wrote the record after the exists() check. The
  // lambda then refuses with NotFound rather than overwriting it.
  s = record_store.update([&](KvMap& map) {
    if (!map.empty()) {
      existed = true;
      return KvStatus::NotFound;
    }
    set_sz(map, u"Name", printer.name);
    set_sz(map, u"Port", printer.port);
    set_sz(map, u"Driver", printer.driver);
    set_sz(map, u"LanguageMonitor", printer.language_monitor);
    set_sz(map, u"Comment", printer.comment);
    set_sz(map, u"Location", printer.location);
    // Profile is left out when empty; sz_of reads a missing value as empty, so readers see the
    // same text either way.
    if (!printer.profile.empty()) set_sz(map, u"Profile", printer.profile);
    set_dword(map, u"Attributes", printer.attributes);
    set_dword(map, u"Status", 0);
    return KvStatus::Ok;
  });
  // Tested before `s`, because in this case `s` is NotFound and would otherwise report the store's
  // error.
  if (existed)
    return fail_msg(error, ERROR_PRINTER_ALREADY_EXISTS,
                    "a printer named \"" + to_utf8(printer.name) + "\" was installed at the same time");
  if (s != KvStatus::Ok) return fail_msg(error, record_store.win32_error(s), record_store.error());
  return true;
}

// Store names use the record's spelling of the name. Each job is flagged as deleting, but its
// files are removed only when no process holds the flock on its data file; an owned job keeps its
// files and only gets the flag.
bool delete_printer(std::u16string_view name, std::string* error) {
  KvMap record;
  std::filesystem::path dir;
  std::string why;
  if (!load_printer(name, record, dir, why)) return fail_msg(error, GetLastError(), why);
  std::u16string installed = sz_of(record, u"Name");
  for (const auto& job : list_jobs(installed)) {
    (void)change_job_status(job.id, JOB_STATUS_DELETING, 0);
    (void)remove_job_if_unowned(job.id);
  }
  KvStore rec = printer_store(dir, installed);
  KvStatus s = rec.destroy();
  // NotFound is accepted because the record may already be gone. Once the record is gone, the
  // printer no longer loads, so failures of the later cleanup steps are ignored.
  if (s != KvStatus::Ok && s != KvStatus::NotFound) return fail_msg(error, rec.win32_error(s), rec.error());
  KvStore data = data_store(dir, installed);
  (void)data.destroy();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);  // damaged copies and leftovers go with the printer
  return true;
}

bool get_printer(std::u16string_view name, PrinterSummary& out, std::string* error) {
  KvMap record;
  std::filesystem::path dir;
  std::string why;
  if (!load_printer(name, record, dir, why)) return fail_msg(error, GetLastError(), why);
  out = summary_of(record);
  return true;
}

// Reports whether the data store holds any values and lists its damaged copies, newest first.
bool printer_data_health(std::u16string_view name, PrinterDataHealth& out, std::string* error) {
  KvMap record;
  std::filesystem::path dir;
  std::string why;
  if (!load_printer(name, record, dir, why)) return fail_msg(error, GetLastError(), why);
  out = PrinterDataHealth{};
  KvStore data = data_store(dir, sz_of(record, u"Name"));
  KvMap values;
  // A Damaged status is not a failure here; the report then rests on whatever the load placed in
  // `values`.
  if (KvStatus s = data.load(values); s != KvStatus::Ok && s != KvStatus::Damaged)
    return fail_msg(error, data.win32_error(s), data.error());
  out.empty = values.empty();
  std::error_code ec;
  // "data.kv.damaged", then ".damaged.1", ".damaged.2", ...: the highest number is the newest.
  std::vector<std::pair<unsigned long, std::filesystem::path>> copies;
  constexpr std::string_view kCopy = "data.kv.damaged";
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string file = entry.path().filename().string();
    if (!file.starts_with(kCopy)) continue;
    // The suffix is taken after the dot. "data.kv.damaged.3" (17 characters, prefix 15) gives "3",
    // ranked 4, while "data.kv.damaged" has no suffix and ranks 0, so it sorts last.
    const std::string number = file.size() > kCopy.size() + 1 ? file.substr(kCopy.size() + 1) : "";
    copies.emplace_back(number.empty() ? 0 : std::strtoul(number.c_str(), nullptr, 10) + 1, entry.path());
  }
  // Sorts descending, so the highest rank, the newest copy, comes first. A folder that cannot be
  // listed leaves `copies` empty.
  std::sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& c : copies) out.damaged_copies.push_back(std::move(c.second));
  return true;
}

// Folders whose record cannot be loaded or is empty are skipped, not reported.
std::vector<PrinterSummary> list_printers() {
  std::vector<PrinterSummary> out;
  std::filesystem::path printers = folder(Folder::Spool) / "printers";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(printers, ec)) {
    if (!entry.is_directory(ec)) continue;
    // Folder names are encoded, and the printer's name is known only after its record has been
    // read, so the store is built from the path rather than through printer_store.
    KvStore store(entry.path() / "printer.kv", "printer record in " + entry.path().string());
    KvMap record;
    if (store.load(record) != KvStatus::Ok || record.empty()) continue;
    out.push_back(summary_of(record));
  }
  std::sort(out.begin(), out.end(), [](const PrinterSummary& a, const PrinterSummary& b) {
    return u16cmp_ci(a.definition.name, b.definition.name) < 0;
  });
  return out;
}

// Like the two setters below, this fails with ERROR_INVALID_PRINTER_NAME when the printer is not
// installed.
bool set_port(std::u16string_view name, std::u16string_view port, std::string* error) {
  return update_printer(
      name, [&](KvMap& m) { set_sz(m, u"Port", port); }, error);
}

bool set_attributes(std::u16string_view name, DWORD attributes, std::string* error) {
  return update_printer(
      name, [&](KvMap& m) { set_dword(m, u"Attributes", attributes); }, error);
}

bool set_language_monitor(std::u16string_view name, std::u16string_view path, std::string* error) {
  return update_printer(
      name, [&](KvMap& m) { set_sz(m, u"LanguageMonitor", path); }, error);
}

}  // namespace nx::spool

using namespace nx::spool::detail;

BOOL OpenPrinter(LPCWSTR pPrinterName, HANDLE* phPrinter, const PRINTER_DEFAULTS* pDefault) {
  // Once phPrinter is known to be valid, it is set to null at once, so every later failure leaves
  // it null.
  if (!phPrinter) return spool_fail(ERROR_INVALID_PARAMETER, "OpenPrinter needs a place for the handle");
  *phPrinter = nullptr;
  std::u16string_view name = nx::u16view(pPrinterName);
  if (name.empty()) return spool_fail(ERROR_INVALID_PRINTER_NAME, "OpenPrinter needs a printer name");
  nx::KvMap record;
  std::filesystem::path dir;
  std::string why;
  if (!load_printer(name, record, dir, why)) return spool_fail(GetLastError(), why);
  // Without defaults the handle gets PRINTER_ACCESS_USE only.
  DWORD access = pDefault ? pDefault->DesiredAccess : PRINTER_ACCESS_USE;
  // Administer access is granted only when the calling user can write to the printer's folder.
  if ((access & PRINTER_ACCESS_ADMINISTER) && ::access(dir.c_str(), W_OK) != 0)
    return spool_fail(ERROR_ACCESS_DENIED, "this user may not change the printer \"" + nx::to_utf8(name) +
                                               "\" (its folder " + dir.string() + " is not writable)");
  auto h = std::make_shared<PrinterHandle>();
  // Keeps the installed spelling, so "office" opened for a printer installed as "Office" reports
  // and stores "Office".
  h->name = sz_of(record, u"Name");
  h->dir = dir;
  h->access = access;
  *phPrinter = register_handle(std::move(h));
  return TRUE;
}

BOOL ClosePrinter(HANDLE hPrinter) {
  // Unregistering first stops new lookups. Under the handle's mutex, a document that was started
  // but not ended is aborted.
  auto h = unregister_handle(hPrinter);
  if (!h) return spool_fail(ERROR_INVALID_HANDLE, "ClosePrinter: not an open printer handle");
  std::lock_guard lock(h->mutex);
  if (h->job_id) abort_job_locked(*h);
  return TRUE;
}

BOOL GetPrinter(HANDLE hPrinter, DWORD Level, BYTE* pPrinter, DWORD cbBuf, DWORD* pcbNeeded) {
  auto h = find_handle(hPrinter);
  if (!h) return FALSE;
  if (!pcbNeeded) return spool_fail(ERROR_INVALID_PARAMETER, "GetPrinter needs pcbNeeded");
  *pcbNeeded = 0;
  if (Level != 2) return spool_fail(ERROR_INVALID_LEVEL, "GetPrinter supports level 2 only");
  nx::KvMap record;
  std::filesystem::path dir;
  std::string why;
  // Reloads the record by the installed name, so the reply shows the current state rather than the
  // state at open time.
  if (!load_printer(h->name, record, dir, why)) return spool_fail(GetLastError(), why);
  nx::spool::PrinterSummary p = summary_of(record);
  const nx::spool::PrinterDefinition& d = p.definition;
  const std::u16string_view empty = u"", processor = u"winprint", datatype = u"RAW";
  // Must list exactly the strings packed below, in the same order; `needed` is computed from this
  // array and the packing does no bounds check.
  const std::u16string_view strings[] = {empty,      d.name, empty,     d.port,   d.driver, d.comment,
                                         d.location, empty,  processor, datatype, empty};
  // The fixed record comes first, then each string at (length + 1) * 2 bytes: the name "P1" adds 6
  // bytes and each empty string adds 2.
  size_t needed = sizeof(PRINTER_INFO_2);
  for (auto s : strings) needed += sz_size(s);
  *pcbNeeded = static_cast<DWORD>(needed);
  if (!pPrinter || cbBuf < needed) {
    // The size probe sets the last error but keeps the thread's spool message as it was.
    if (!pPrinter && cbBuf == 0) {  // a size probe: no message to outlive it
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    return spool_fail(ERROR_INSUFFICIENT_BUFFER,
                      "GetPrinter: the buffer needs " + std::to_string(needed) + " bytes");
  }
  PRINTER_INFO_2 info{};
  // Strings are packed right after the fixed record, so the returned pointers point into the
  // caller's buffer.
  size_t at = sizeof(PRINTER_INFO_2);
  info.pServerName = pack_sz(pPrinter, at, empty);
  info.pPrinterName = pack_sz(pPrinter, at, d.name);
  info.pShareName = pack_sz(pPrinter, at, empty);
  info.pPortName = pack_sz(pPrinter, at, d.port);
  info.pDriverName = pack_sz(pPrinter, at, d.driver);
  info.pComment = pack_sz(pPrinter, at, d.comment);
  info.pLocation = pack_sz(pPrinter, at, d.location);
  info.pDevMode = nullptr;
  info.pSepFile = pack_sz(pPrinter, at, empty);
  info.pPrintProcessor = pack_sz(pPrinter, at, processor);
  info.pDatatype = pack_sz(pPrinter, at, datatype);
  info.pParameters = pack_sz(pPrinter, at, empty);
  info.pSecurityDescriptor = nullptr;
  info.Attributes = d.attributes;
  info.Priority = 1;
  info.DefaultPriority = 1;
  info.Status = p.status;
  info.cJobs = p.jobs;
  std::memcpy(pPrinter, &info, sizeof info);  // the caller's buffer need not be aligned
  return TRUE;
}

BOOL SetPrinter(HANDLE hPrinter, DWORD Level, BYTE* pPrinter, DWORD Command) {
  auto h = find_handle(hPrinter);
  if (!h) return FALSE;
  // Level 7 is accepted and changes nothing.
  if (Level == 7) return TRUE;
  if (Level != 0 || Command != PRINTER_CONTROL_SET_STATUS)
    return spool_fail(ERROR_INVALID_LEVEL,
                      "SetPrinter supports level 0 with PRINTER_CONTROL_SET_STATUS and level 7");
  // With level 0 and PRINTER_CONTROL_SET_STATUS, the new status is the pointer's own value;
  // nothing is read through it.
  DWORD status = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pPrinter));
  std::string error;
  // update_printer has already set the last error and the thread's message; the local `error`
  // string is not used further.
  if (!update_printer(
          h->name, [&](nx::KvMap& m) { set_dword(m, u"Status", status); }, &error))
    return FALSE;
  return TRUE;
}
