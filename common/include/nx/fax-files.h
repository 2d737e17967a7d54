// The fax files of the common documents folder, shared by the fax pages, the command line, the
// render driver's job header and the status monitor's cover page:
//   "str.ini"    the destination list ("Edit Number", "Edit Recipient<i>"), the entry being added
//                ("Edit Recipient"), the sender ("SenderInformation"), the cover-page labels
//                ("SMTextOut"), "ErrMsg", and what the cover page is drawn for ("DataForSM");
//   "WabGet.ini" the address book exported for selection (nx/fax-wab.h);
//   "cover.ini"  the cover-page message: FF FE and at most 500 UTF-16 characters, no terminator.
// Every operation checks all of its rules before it writes anything, so a refused operation
// leaves "str.ini" as it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nx/wintypes.h"

namespace nx::fax {

inline constexpr int kMaxRecipients = 100;
inline constexpr std::size_t kMaxNumberLength = 64;  // destination numbers
inline constexpr std::size_t kMaxCompanyLength = 64, kMaxDepartmentLength = 64, kMaxRecipientLength = 32;
inline constexpr std::size_t kMaxSenderNameLength = 32, kMaxSenderTelLength = 20, kMaxSenderFaxLength = 20;
inline constexpr std::size_t kMaxMessageLength = 500;

// The fax pages' messages (shown under the title "Warning!").
inline constexpr std::string_view kMsgEmptyNumber = "Empty Fax Number!";              // 2519
inline constexpr std::string_view kMsgLoadHarlow = "Load Harlow fail !";              // 2520
inline constexpr std::string_view kMsgMaxRecipients = "Maximum Recipients = 100!";    // 2521
inline constexpr std::string_view kMsgMaxLength = "Maximum Fax Number Length = 64!";  // 2522
inline constexpr std::string_view kMsgInvalidWab = "Invalid WAB File !";              // 2523
inline constexpr std::string_view kMsgChooseOne = "Choose 1 Recipient!";              // 2524
inline constexpr std::string_view kMsgInvalidFormat = "Invalid Format!";              // 2526

// Where a number came from decides its characters: typed (digits "!#*Pp") or taken from the
// address book (digits "!,").
enum class NumberSource { typed, address_book };

// One destination: the keys "FaxNum", "Com", "Dep", "Recipient", and where its number came from
// (which decides the characters it may hold).
struct Recipient {
  std::u16string number, company, department, name;
  NumberSource source = NumberSource::typed;
};

enum class FaxResult {
  ok,
  empty_number,     // "Empty Fax Number!"
  too_many,         // "Maximum Recipients = 100!"
  number_too_long,  // "Maximum Fax Number Length = 64!"
  invalid_format,   // "Invalid Format!"
  field_too_long,   // a company, department or name beyond its limit
  duplicate,        // the number is in the list: offered for overwrite
  no_such_entry,
  file_error,  // "str.ini" could not be read or written
};

// The message of a result: the system's own text where it has one.
std::string result_text(FaxResult r);
// Which rule a number breaks (FaxResult::ok when none), with the rule said in words in *rule.
FaxResult check_number(std::u16string_view number, NumberSource source, std::string* rule = nullptr);

// The three files ("str.ini" 0, "WabGet.ini" 1, "cover.ini" 2); empty when the common documents
// folder cannot be used.
std::u16string file_path(int kind);

// Makes "str.ini" an FF FE file when it cannot be read, so the profile functions keep it UTF-16.
bool ensure_str_ini(const std::u16string& ini);

// "Number" of "Edit Number", held to 0..100 (the file is shared and may have been edited).
int recipient_count(const std::u16string& ini);
std::vector<Recipient> read_recipients(const std::u16string& ini);

// Index of the entry whose "FaxNum" equals the first 64 characters of `number`, or -1.
int CompareFaxNum(const std::u16string& ini, std::u16string_view number);

// Adds a destination after checking every rule; a number already in the list is refused with
// `duplicate` (its index in *index) unless `overwrite`, which replaces that entry's four values.
// Missing company, department and name are stored as "Wrong", as the pages do.
FaxResult add_recipient(const std::u16string& ini, const Recipient& r, NumberSource source, bool overwrite,
                        int* index = nullptr);
// Removes entry `index`, moving the later ones down by one.
FaxResult DelReciInVersIni(const std::u16string& ini, int index);
FaxResult delete_all_recipients(const std::u16string& ini);
// Replaces the whole destination list (checked as a whole first, each number by its source).
FaxResult set_recipients(const std::u16string& ini, const std::vector<Recipient>& list,
                         std::string* detail = nullptr);

// The sender ("SenderInformation": "Com", "Dep", "Name", "Tel", "FaxNum").
struct Sender {
  std::u16string company, department, name, tel, number;
};
Sender read_sender(const std::u16string& ini);
FaxResult write_sender(const std::u16string& ini, const Sender& s, std::string* detail = nullptr);

// "SMTextOut" (the cover page's labels) and "ErrMsg", in English.
bool SetSMTextOutIni(const std::u16string& ini);

// What the status monitor draws: section "DataForSM".
struct CoverRequest {
  int paper = 0, xres = 0, yres = 0, orientation = 0;
  int enableCoverPage = 0;  // 1 the cover page, 2 the "From:" line
};
bool write_data_for_sm(const std::u16string& ini, const CoverRequest& request);

// "cover.ini": the message; at most 500 characters (longer is refused, nothing written).
bool write_cover_message(const std::u16string& path, std::u16string_view message);
// The message as stored (at most 500 characters; a missing file is created with FF FE).
std::u16string read_cover_message(const std::u16string& path);

}  // namespace nx::fax
