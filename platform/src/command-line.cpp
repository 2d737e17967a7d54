/*
 * Splits command lines into arguments by the Windows rules and builds the block that
 * CommandLineToArgvW returns. split_command_line reads the program name with its own rule: quotes
 * delimit it, and backslashes are kept as they are. It then hands the rest to split_arguments,
 * which applies the backslash and quote rules. split_parameters applies those rules from the first
 * character.
 */
#include <unistd.h>

#include <cstring>
#include <new>

#include "nx/lasterror.h"
#include "nx/memory.h"
#include "nx/process.h"
#include "nx/strings.h"

namespace nx {
namespace {

bool is_blank(char16_t c) {
  return c == u' ' || c == u'\t';
}

// Appends the arguments found from position i on.
void split_arguments(std::u16string_view s, std::size_t i, std::vector<std::u16string>& out) {
  const std::size_t n = s.size();
  for (;;) {
    while (i < n && is_blank(s[i])) ++i;
    if (i >= n) return;
    std::u16string arg;
    bool quoted = false;
    while (i < n && (quoted || !is_blank(s[i]))) {
      char16_t c = s[i];
      // A run of backslashes before a quote yields half as many backslashes. An odd run also
      // yields a literal quote, so \\\" gives \", while an even run leaves the quote to toggle
      // quoting. A run that is not followed by a quote stays as it is.
      if (c == u'\\') {
        std::size_t k = 0;
        while (i < n && s[i] == u'\\') ++k, ++i;
        if (i < n && s[i] == u'"') {
          arg.append(k / 2, u'\\');
          if (k % 2 == 1) {
            arg += u'"';
            ++i;
          }
        } else {
          arg.append(k, u'\\');
        }
      } else if (c == u'"') {
        // Inside quotes, "" yields a literal quote and quoting goes on.
        if (quoted && i + 1 < n && s[i + 1] == u'"') {
          arg += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += c;
        ++i;
      }
    }
    // Pushed even when empty, so "" alone gives an empty argument.
    out.push_back(std::move(arg));
  }
}

}  // namespace

std::vector<std::u16string> split_parameters(std::u16string_view parameters) {
  std::vector<std::u16string> out;
  split_arguments(parameters, 0, out);
  return out;
}

std::vector<std::u16string> split_command_line(std::u16string_view s) {
  std::vector<std::u16string> out;
  std::size_t i = 0;
  // A quoted program name ends at the next quote with no escapes; without a closing quote it takes
  // the rest of the line.
  if (!s.empty() && s[0] == u'"') {
    std::size_t close = s.find(u'"', 1);
    out.emplace_back(s.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1));
    i = close == std::u16string_view::npos ? s.size() : close + 1;
  } else {
    while (i < s.size() && !is_blank(s[i])) ++i;
    out.emplace_back(s.substr(0, i));
  }
  split_arguments(s, i, out);
  return out;
}

}  // namespace nx

LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
  if (!pNumArgs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::u16string> args;
  try {
    if (!lpCmdLine || !*lpCmdLine) {
      char exe[4096];
      // readlink does not terminate the buffer, so the returned length is used; a failure gives an
      // empty name.
      ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
      args.push_back(nx::to_utf16(std::string_view(exe, n > 0 ? static_cast<std::size_t>(n) : 0)));
    } else {
      args = nx::split_command_line(nx::u16view(lpCmdLine));
    }
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // One block: the pointer array, then the terminated strings, as Windows hands it out.
  std::size_t chars = 0;
  for (const auto& a : args) chars += a.size() + 1;
  std::size_t table = (args.size() + 1) * sizeof(LPWSTR);
  // Two arguments "a" and "bc" need three pointer slots and 2 + 3 = 5 characters; LPTR makes the
  // block start zeroed.
  auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, table + chars * sizeof(WCHAR)));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto** argv = reinterpret_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<WCHAR*>(block + table);
  for (std::size_t k = 0; k < args.size(); ++k) {
    argv[k] = text;
    std::memcpy(text, args[k].data(), args[k].size() * sizeof(WCHAR));
    text[args[k].size()] = 0;
    text += args[k].size() + 1;
  }
  argv[args.size()] = nullptr;
  *pNumArgs = static_cast<int>(args.size());
  return argv;
}
