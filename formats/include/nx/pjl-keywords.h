// The PJL commands of the job header and trailer, in one table used by the writer and by every
// reader of the job stream, so the two cannot drift apart.
//
// A command is a line prefix and a kind of value: the writer appends the value (in double quotes
// for quoted values) and CR LF; the reader matches a line against the prefixes and takes the
// value back out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nx {

// Escape sequences between the lines.
inline constexpr std::string_view kEscE =
    "\x1b"
    "E";                                                  // printer reset
inline constexpr std::string_view kUel = "\x1b%-12345X";  // universal exit language
inline constexpr std::string_view kPjlLineEnd = "\r\n";

enum class PjlValue : std::uint8_t {
  None,    // the line is the prefix alone
  Number,  // decimal number
  Word,    // a bare word (ON, OFF, PORTRAIT, ...)
  Quoted,  // text in double quotes
  Text,    // the rest of the line as it is
};

enum class PjlCommand : std::uint8_t {
  Pjl,            // "@PJL" alone
  Cancel,         // clears a job pending in the printer
  Eoj,            // end of job without type
  EojTyped,       // end of job with "TYPE=..."
  FaxEoj,         // end of a fax job
  Job,            // start of a print job: NAME="..." and/or TYPE=...
  FaxJob,         // start of a fax job
  Comment,        // free text
  EnterLanguage,  // switch to the page records
  Timeout,
  FAuthCode,
  OrderNo,
  AppIp,
  AppPort,
  NotifyUrl,
  CheckAuthCodeUrl,
  UserName,
  AcctPass,
  HoldType,
  Hold,
  HoldKey,
  HoldLimit,
  JobName,
  EconoMode,
  Density,
  AutoSelect,
  Duplex,
  DuplexType,
  Resolution,
  Ret,
  BitsPerPixel,
  Qty,
  Encryption,
  Copies,
  MediaSource,
  Justified,
  Mirror,
  Margins,
  Impr,
  BidiComm,
  Orientation,
  FaxDelay,
  FaxResX,
  FaxResY,
  FaxPhone,
};

struct PjlCommandInfo {
  PjlCommand id;
  std::string_view prefix;  // the line up to its value
  PjlValue value;
  std::string_view name;  // the setting's name as readers report it
};

inline constexpr std::array<PjlCommandInfo, 45> kPjlCommands = {{
    {PjlCommand::Pjl, "@PJL", PjlValue::None, "PJL"},
    {PjlCommand::Cancel, "@PJL CANCEL", PjlValue::None, "CANCEL"},
    {PjlCommand::Eoj, "@PJL EOJ", PjlValue::None, "EOJ"},
    {PjlCommand::EojTyped, "@PJL EOJ ", PjlValue::Text, "EOJ"},
    {PjlCommand::FaxEoj, "@PJL EOJ TYPE =  PCFAX", PjlValue::None, "EOJ"},
    {PjlCommand::Job, "@PJL JOB ", PjlValue::Text, "JOB"},
    {PjlCommand::FaxJob, "@PJL JOB TYPE =PCFAX", PjlValue::None, "JOB"},
    {PjlCommand::Comment, "@PJL COMMENT ", PjlValue::Text, "COMMENT"},
    {PjlCommand::EnterLanguage, "@PJL ENTER LANGUAGE=NXGDI", PjlValue::None, "LANGUAGE"},
    {PjlCommand::Timeout, "@PJL SET TIMEOUT=", PjlValue::Number, "TIMEOUT"},
    {PjlCommand::FAuthCode, "@PJL SET FAUTHCODE=", PjlValue::Word, "FAUTHCODE"},
    {PjlCommand::OrderNo, "@PJL SET ORDERNO=", PjlValue::Word, "ORDERNO"},
    {PjlCommand::AppIp, "@PJL SET APPIP=", PjlValue::Quoted, "APPIP"},
    {PjlCommand::AppPort, "@PJL SET APPPORT=", PjlValue::Word, "APPPORT"},
    {PjlCommand::NotifyUrl, "@PJL SET NOTIFYURL=", PjlValue::Quoted, "NOTIFYURL"},
    {PjlCommand::CheckAuthCodeUrl, "@PJL SET CHECKAUTHCODEURL=", PjlValue::Quoted, "CHECKAUTHCODEURL"},
    {PjlCommand::UserName, "@PJL SET USERNAME=", PjlValue::Quoted, "USERNAME"},
    {PjlCommand::AcctPass, "@PJL SET ACCTPASS=", PjlValue::Quoted, "ACCTPASS"},
    {PjlCommand::HoldType, "@PJL SET HOLDTYPE=", PjlValue::Word, "HOLDTYPE"},
    {PjlCommand::Hold, "@PJL SET HOLD=", PjlValue::Word, "HOLD"},
    {PjlCommand::HoldKey, "@PJL SET HOLDKEY=", PjlValue::Quoted, "HOLDKEY"},
    {PjlCommand::HoldLimit, "@PJL SET HOLDLIMIT=", PjlValue::Number, "HOLDLIMIT"},
    {PjlCommand::JobName, "@PJL SET JOBNAME=", PjlValue::Quoted, "JOBNAME"},
    {PjlCommand::EconoMode, "@PJL SET ECONOMODE=", PjlValue::Word, "ECONOMODE"},
    {PjlCommand::Density, "@PJL SET DENSITY=", PjlValue::Number, "DENSITY"},
    {PjlCommand::AutoSelect, "@PJL SET AUTOSELECT=", PjlValue::Word, "AUTOSELECT"},
    {PjlCommand::Duplex, "@PJL SET DUPLEX=", PjlValue::Word, "DUPLEX"},
    {PjlCommand::DuplexType, "@PJL SET DUPLEXTYPE=", PjlValue::Word, "DUPLEXTYPE"},
    {PjlCommand::Resolution, "@PJL SET RESOLUTION=", PjlValue::Number, "RESOLUTION"},
    {PjlCommand::Ret, "@PJL SET RET=", PjlValue::Word, "RET"},
    {PjlCommand::BitsPerPixel, "@PJL SET BITSPERPIXEL=", PjlValue::Number, "BITSPERPIXEL"},
    {PjlCommand::Qty, "@PJL SET QTY=", PjlValue::Number, "QTY"},
    {PjlCommand::Encryption, "@PJL SET ENCRYPTION = ", PjlValue::Word, "ENCRYPTION"},
    {PjlCommand::Copies, "@PJL SET COPIES=", PjlValue::Number, "COPIES"},
    {PjlCommand::MediaSource, "@PJL SET MEDIASOURCE=", PjlValue::Word, "MEDIASOURCE"},
    {PjlCommand::Justified, "@PJL SET JUSTIFIED=", PjlValue::Word, "JUSTIFIED"},
    {PjlCommand::Mirror, "@PJL SET MIRROR=", PjlValue::Word, "MIRROR"},
    {PjlCommand::Margins, "@PJL SET MARGINS=", PjlValue::Word, "MARGINS"},
    {PjlCommand::Impr, "@PJL SET IMPR=", PjlValue::Number, "IMPR"},
    {PjlCommand::BidiComm, "@PJL SET BIDICOMM=", PjlValue::Word, "BIDICOMM"},
    {PjlCommand::Orientation, "@PJL SET ORIENTATION=", PjlValue::Word, "ORIENTATION"},
    {PjlCommand::FaxDelay, "@PJL SET FAXDELAY=", PjlValue::Number, "FAXDELAY"},
    {PjlCommand::FaxResX, "@PJL SET FAXRESX=", PjlValue::Number, "FAXRESX"},
    {PjlCommand::FaxResY, "@PJL SET FAXRESY=", PjlValue::Number, "FAXRESY"},
    {PjlCommand::FaxPhone, "@PJL SET FAXPHONE=", PjlValue::Quoted, "FAXPHONE"},
}};

constexpr bool pjl_table_in_enum_order() {
  for (std::size_t i = 0; i < kPjlCommands.size(); ++i) {
    if (static_cast<std::size_t>(kPjlCommands[i].id) != i) return false;
  }
  return true;
}
static_assert(pjl_table_in_enum_order());

constexpr const PjlCommandInfo& pjl_command_info(PjlCommand id) {
  return kPjlCommands[static_cast<std::size_t>(id)];
}

// Values that the header and trailer put after a prefix.
inline constexpr std::string_view kPjlJobTypePrint = "TYPE=PCPRN";
inline constexpr std::string_view kPjlJobTypeStore = "TYPE=STOREPRN";
inline constexpr std::string_view kPjlEojTypePrint = "TYPE=PCPRN   ";  // the printer expects the blanks
inline constexpr std::string_view kPjlEojTypeStore = "TYPE=STOREPRN";
inline constexpr std::string_view kPjlEncryptionSsl = "SSL";
inline constexpr std::string_view kPjlAlignmentComment = "DATA ALIGNMENT 512";
// A job never ends on a multiple of this length (the trailer gets the alignment comment instead).
inline constexpr std::size_t kPjlJobAlignment = 512;

// One line with its CR LF. The value overloads fit the command's kind: Number takes the number,
// Word and Text take the text as it is, Quoted puts it in double quotes.
std::string pjl_line(PjlCommand id);
std::string pjl_line(PjlCommand id, std::string_view value);
std::string pjl_line(PjlCommand id, long long number);

// The cancel sequence: printer reset, UEL, CANCEL, EOJ, UEL (clears a job pending in the printer).
std::string pjl_cancel_sequence();

// A line as a reader sees it (without CR LF).
struct PjlParsedLine {
  PjlCommand id = PjlCommand::Pjl;
  std::string value;    // quotes removed for quoted values
  bool quoted = false;  // the value was in double quotes
};

// Matches a line (CR LF already removed; leading ESC "E" and UEL sequences removed) against the table:
// the command whose prefix is the longest that fits. nullopt when the line is not one of ours
// (readers report "@PJL SET" lines of unknown name on their own).
std::optional<PjlParsedLine> pjl_parse_line(std::string_view line);

// Structured comments of the header and trailer.
std::string pjl_comment_jbig(int order, int options);  // "JBIG,%02d,%02d"
std::string pjl_comment_copies(int copies);            // "Copies,%d"
std::string pjl_comment_total(int pages);              // "TOTAL,%d,PAGES"
bool pjl_parse_comment_jbig(std::string_view text, int& order, int& options);
bool pjl_parse_comment_copies(std::string_view text, int& copies);
bool pjl_parse_comment_total(std::string_view text, int& pages);

}  // namespace nx
