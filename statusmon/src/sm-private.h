// Tables and helpers shared by the status monitor's files.
#pragma once

#include <string>

#include "nx/statusmon.h"

namespace nx::statusmon {

struct MessageEntry {
  int code;
  const char16_t* key;   // in section "string" of the language file
  const char16_t* text;  // when the key is missing
};
struct OtherText {
  const char16_t* key;
  const char16_t* text;
};
inline constexpr int kMessageCount = 53;
extern const MessageEntry kMessages[kMessageCount];
extern const OtherText kOtherTexts[3];  // "group", "btn001", "btn002"

void reset_error_points(SM_State& s);
std::u16string read_text(const SM_State& s, const char16_t* key, const char16_t* fallback);

}  // namespace nx::statusmon
