// The status monitor's message table: the default English text of every message code the status
// code list can carry, and the key of its replacement in the status monitor's language file.
#pragma once

#include <array>
#include <string_view>

namespace nx {

struct StatusMessage {
  unsigned code;
  std::string_view key;   // in the language file
  std::string_view text;  // default English text
};

inline constexpr std::array<StatusMessage, 48> kStatusMessages = {{
    {126, "msg001", "Power Off or Cable problem."},
    {1, "msg002", "Service Call."},
    {2, "msg003", "No Cassette."},
    {3, "msg004", "Companent Fail."},
    {5, "msg005", "Front cover open."},
    {6, "msg006", "No Cartridge."},
    {7, "msg007", "No Toner."},
    {32, "msg008", "Paper Empty."},
    {33, "msg009", "Paper Jam."},
    {34, "msg010", "Paper Size Error."},
    {35, "msg011", "Paper Mismatch."},
    {112, "msg012", "Printer is busy for other job."},
    {130, "msg013", "Warm up..."},
    {129, "msg014", "Pause..."},
    {133, "msg015", "Sleep..."},
    {134, "msg016", "Memory is full."},
    {135, "msg017", "Toner low."},
    {80, "msg018", "Please make the printed side face down."},
    {256, "msg019", "MFP error."},
    {257, "msg020", "Duplex modul error."},
    {258, "msg021", "Printer module Error."},
    {259, "msg022", "No fuser."},
    {260, "msg023", "Paper jam."},
    {261, "msg024", "Paper jam."},
    {262, "msg025", "Paper jam."},
    {263, "msg026", "Paper jam ."},
    {264, "msg027", "Paper jam."},
    {265, "msg028", "Rear cover open."},
    {266, "msg029", "Duplex module rear cover open."},
    {267, "msg030", "Manual tray open."},
    {268, "msg031", "Main tray open."},
    {269, "msg032", "Manual tray paper empty."},
    {270, "msg033", "Main tray paper empty."},
    {271, "msg034", "Fuser low."},
    {136, "msg035", "Toner empty."},
    {272, "msg036", "Main unit error."},
    {273, "msg037", "Transfer roller error."},
    {274, "msg038", "Feed roller error."},
    {275, "msg039", "MFP memory full."},
    {276, "msg040", "Store job fail."},
    {277, "msg041", "Store job name change to"},
    {278, "msg042", "Tray 2 Open."},
    {279, "msg043", "Tray 2 paper empty."},
    {65535, "msg044", "Unknow error."},
    {280, "msg045", "Please make the printed side face up."},
    {281, "msg046", "Please make the printed side face up."},
    {282, "msg047", "MFP Paper Mismatch."},
    {283, "msg048", "Paper jam."},
}};

// The entry of a code, or nullptr when the table has none.
constexpr const StatusMessage* status_message(unsigned code) {
  for (const auto& m : kStatusMessages)
    if (m.code == code) return &m;
  return nullptr;
}

}  // namespace nx
