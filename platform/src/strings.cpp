/*
 * Converts text between UTF-16, UTF-8 and Windows code pages, and builds the Windows-named GetACP,
 * MultiByteToWideChar and WideCharToMultiByte on top of that. UTF-8 is encoded and decoded by
 * hand. The strict variants fail on malformed input, and the lenient ones substitute U+FFFD. Every
 * other code page goes through iconv, using UTF-16LE and the charset name CP<n>, and the five
 * unassigned cp1252 bytes are passed through as C1 controls. The ANSI code page is read from the
 * registry value ANSICodePage and cached per root folder until reset_ansi_code_page clears it.
 * Small helpers handle null-terminated WCHAR strings, ASCII-only case-insensitive compares and
 * truncating copies into fixed buffers.
 */
#include "nx/strings.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "nx/lasterror.h"
#include "nx/registry.h"
#include "nx/root.h"

namespace nx {
namespace {

// Written in place of each malformed unit in lenient mode.
constexpr char32_t kReplacement = 0xFFFD;
// Used whenever the registry holds no usable ANSICodePage.
constexpr UINT kDefaultAnsiCodePage = 1252;

bool is_high(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// Example: U+00E9 gives 0xC3 0xA9, since 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Example: U+1F600 minus 0x10000 is 0xF600, which gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200
// = 0xDE00.
void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Returns false at the first unpaired surrogate when strict; else replaces it.
bool encode_utf8(std::u16string_view in, std::string& out, bool strict) {
  out.clear();
  // Each unit yields at least one byte, so the input size is a lower bound.
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char16_t c = in[i];
    // A high surrogate combines only with a low surrogate right after it. For example, 0xD83D
    // 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (is_high(c) && i + 1 < in.size() && is_low(in[i + 1])) {
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (in[i + 1] - 0xDC00));
      ++i;
    } else if (is_high(c) || is_low(c)) {
      if (strict) {
        // Cleared on strict failure, so callers never see a partial result.
        out.clear();
        return false;
      }
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, c);
    }
  }
  return true;
}

// Decodes one UTF-8 sequence at `i`; returns its length, 0 when malformed (no overlongs, no
// encoded surrogates, nothing above U+10FFFF).
size_t decode_one(std::string_view in, size_t i, char32_t& cp) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(in[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input is malformed.
  if (in.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Example: C0 80 decodes to 0, which is below min 0x80, so the overlong form of NUL is rejected.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool decode_utf8(std::string_view in, std::u16string& out, bool strict) {
  out.clear();
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    char32_t cp = 0;
    size_t n = decode_one(in, i, cp);
    if (n == 0) {
      if (strict) {
        out.clear();
        return false;
      }
      // Each bad byte becomes one U+FFFD and decoding resumes at the next byte. So E2 82 at the
      // end of the input gives two replacements: E2 is cut short, and 82 is not a lead byte.
      out += static_cast<char16_t>(kReplacement);
      ++i;
      continue;
    }
    append_utf16(out, cp);
    i += n;
  }
  return true;
}

// Windows-1252 leaves five bytes unassigned; Windows maps them to the C1 controls of the same
// value, glibc's iconv refuses them.
bool cp1252_gap(unsigned v) {
  return v == 0x81 || v == 0x8D || v == 0x8F || v == 0x90 || v == 0x9D;
}

std::string iconv_name(UINT cp) {
  // Example: 1252 becomes "CP1252".
  return cp == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(cp);
}

// Owns one iconv descriptor. ok() is false when iconv_open failed, and then nothing is closed.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) ::iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Sets the last error and returns false, so a return can end in `|| fail(...)`.
bool fail(DWORD code) {
  SetLastError(code);
  return false;
}

bool to_codepage(UINT cp, std::u16string_view in, std::string& out) {
  out.clear();
  if (cp == CP_UTF8) return encode_utf8(in, out, true) || fail(ERROR_NO_UNICODE_TRANSLATION);
  // The input is handed to iconv as little-endian bytes built by hand below, whatever the host
  // byte order.
  Iconv cd(iconv_name(cp).c_str(), "UTF-16LE");
  if (!cd.ok()) return fail(ERROR_INVALID_PARAMETER);
  std::vector<char> src(in.size() * 2);
  for (size_t i = 0; i < in.size(); ++i) {
    src[2 * i] = static_cast<char>(in[i] & 0xFF);
    src[2 * i + 1] = static_cast<char>(in[i] >> 8);
  }
  char* ip = src.data();
  size_t il = src.size();
  // Sized for four bytes per unit plus slack. If it still fills up, E2BIG loops, reusing the
  // buffer after its contents are appended.
  std::vector<char> buf(in.size() * 4 + 16);
  while (il > 0) {
    char* op = buf.data();
    size_t ol = buf.size();
    size_t r = ::iconv(cd.get(), &ip, &il, &op, &ol);
    out.append(buf.data(), static_cast<size_t>(op - buf.data()));
    // Any result other than -1 means all input was converted.
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // In cp1252, an unmappable unit that is one of the five gap values, with high byte 0, is
    // written as its own byte, as Windows does.
    if (errno == EILSEQ && cp == 1252 && il >= 2 && static_cast<unsigned char>(ip[1]) == 0 &&
        cp1252_gap(static_cast<unsigned char>(ip[0]))) {
      out += ip[0];
      ip += 2;
      il -= 2;
      continue;
    }
    // Any other error fails with no partial output.
    out.clear();
    return fail(ERROR_NO_UNICODE_TRANSLATION);
  }
  // Flush any shift state (stateful code pages).
  char* op = buf.data();
  size_t ol = buf.size();
  ::iconv(cd.get(), nullptr, nullptr, &op, &ol);
  out.append(buf.data(), static_cast<size_t>(op - buf.data()));
  return true;
}

bool from_codepage(UINT cp, std::string_view in, std::u16string& out) {
  out.clear();
  if (cp == CP_UTF8) return decode_utf8(in, out, true) || fail(ERROR_NO_UNICODE_TRANSLATION);
  Iconv cd("UTF-16LE", iconv_name(cp).c_str());
  if (!cd.ok()) return fail(ERROR_INVALID_PARAMETER);
  // Copied because iconv takes a non-const input pointer.
  std::vector<char> src(in.begin(), in.end());
  char* ip = src.data();
  size_t il = src.size();
  std::vector<char> buf(in.size() * 4 + 16);
  // Turns little-endian byte pairs from buf up to end into UTF-16 units; a trailing odd byte is
  // dropped.
  auto take = [&](const char* end) {
    for (const char* p = buf.data(); p + 1 < end; p += 2)
      out +=
          static_cast<char16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
  };
  while (il > 0) {
    char* op = buf.data();
    size_t ol = buf.size();
    size_t r = ::iconv(cd.get(), &ip, &il, &op, &ol);
    take(op);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // The reverse of the cp1252 gap pass-through: the byte becomes the code unit of the same
    // value.
    if (errno == EILSEQ && cp == 1252 && cp1252_gap(static_cast<unsigned char>(ip[0]))) {
      out += static_cast<char16_t>(static_cast<unsigned char>(ip[0]));
      ++ip;
      --il;
      continue;
    }
    out.clear();
    return fail(ERROR_NO_UNICODE_TRANSLATION);
  }
  return true;
}

std::mutex acp_mutex;  // guards acp_root, acp_value
std::string acp_root;
// 0 means not loaded yet; every value stored here is nonzero.
UINT acp_value = 0;

// Accepts a REG_DWORD of exactly four bytes or a REG_SZ of decimal digits. Zero, any non-digit, a
// missing key or any other type yields 1252.
UINT read_ansi_code_page() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"software\\nxprint", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return kDefaultAnsiCodePage;
  BYTE data[64] = {};
  DWORD type = 0;
  DWORD size = sizeof(data);
  LONG r = RegQueryValueEx(key, u"ANSICodePage", nullptr, &type, data, &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS) return kDefaultAnsiCodePage;
  UINT cp = 0;
  if ((type == REG_DWORD && size == 4)) {
    cp = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<UINT>(data[3]) << 24);
  } else if (type == REG_SZ) {
    // The string is read as UTF-16LE units up to the first NUL, so "65001" gives 65001. The cp >
    // 100000 test before each digit rejects long digit strings before the value can overflow.
    for (DWORD i = 0; i + 1 < size; i += 2) {
      char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
      if (c == 0) break;
      if (c < u'0' || c > u'9' || cp > 100000) return kDefaultAnsiCodePage;
      cp = cp * 10 + (c - u'0');
    }
  }
  return cp ? cp : kDefaultAnsiCodePage;
}

}  // namespace

// Strict: malformed input returns false with the output cleared, and unlike the code-page paths it
// sets no last error.
bool utf16_to_utf8(std::u16string_view in, std::string& out) {
  return encode_utf8(in, out, true);
}
bool utf8_to_utf16(std::string_view in, std::u16string& out) {
  return decode_utf8(in, out, true);
}

// Lenient: never fails, and bad units become U+FFFD.
std::string to_utf8(std::u16string_view in) {
  std::string out;
  encode_utf8(in, out, false);
  return out;
}
std::string to_utf8(const WCHAR* in) {
  return to_utf8(u16view(in));
}

std::u16string to_utf16(std::string_view in) {
  std::u16string out;
  decode_utf8(in, out, false);
  return out;
}

// CP_ACP resolves to the cached ANSI code page.
bool utf16_to_codepage(UINT code_page, std::u16string_view in, std::string& out) {
  return to_codepage(code_page == CP_ACP ? ansi_code_page() : code_page, in, out);
}
bool codepage_to_utf16(UINT code_page, std::string_view in, std::u16string& out) {
  return from_codepage(code_page == CP_ACP ? ansi_code_page() : code_page, in, out);
}
bool utf16_to_ansi(std::u16string_view in, std::string& out) {
  return to_codepage(ansi_code_page(), in, out);
}
bool ansi_to_utf16(std::string_view in, std::u16string& out) {
  return from_codepage(ansi_code_page(), in, out);
}

UINT ansi_code_page() {
  // Keyed on the root so that a test (or a host) that points NXPRINT_ROOT elsewhere reads the
  // setting of that root.
  std::string root = folder(Folder::Root).string();
  {
    std::lock_guard lock(acp_mutex);
    if (acp_value != 0 && acp_root == root) return acp_value;
  }
  // The registry calls may change the last error, so it is saved and restored. The lock is not
  // held during the read, so two threads may both read, and the later store wins.
  DWORD saved = GetLastError();
  UINT cp = read_ansi_code_page();
  SetLastError(saved);
  std::lock_guard lock(acp_mutex);
  acp_root = root;
  acp_value = cp;
  return cp;
}

// Makes the next ansi_code_page read the registry again.
void reset_ansi_code_page() {
  std::lock_guard lock(acp_mutex);
  acp_value = 0;
  acp_root.clear();
}

// A null pointer counts as length 0.
size_t u16len(const WCHAR* s) {
  if (!s) return 0;
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

std::u16string_view u16view(const WCHAR* s) {
  return s ? std::u16string_view(s, u16len(s)) : std::u16string_view();
}

int u16cmp_ci(std::u16string_view a, std::u16string_view b) {
  // Only ASCII A-Z fold; all other units compare by value. Example: "abc" against "ABD" gives -1.
  auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool u16eq_ci(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && u16cmp_ci(a, b) == 0;
}

bool u16starts_with_ci(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && u16cmp_ci(s.substr(0, prefix.size()), prefix) == 0;
}

// Copies at most capacity - 1 units and always terminates. It returns false when truncated, or
// when dst is null or capacity is 0. Example: capacity 3 with "a" plus a surrogate pair first gets
// n = 2, then drops the lone high unit, giving "a".
bool copy_to_field(WCHAR* dst, size_t capacity, std::u16string_view src) {
  if (!dst || capacity == 0) return false;
  size_t n = std::min(src.size(), capacity - 1);
  if (n < src.size() && n > 0 && is_high(src[n - 1])) --n;  // keep a surrogate pair whole
  std::copy(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(n), dst);
  dst[n] = u'\0';
  return n == src.size();
}

// Byte version: truncation can split a multibyte UTF-8 sequence.
bool copy_to_field(char* dst, size_t capacity, std::string_view src) {
  if (!dst || capacity == 0) return false;
  size_t n = std::min(src.size(), capacity - 1);
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
  return n == src.size();
}

}  // namespace nx

namespace {

// Shared tail of the two Windows-named calls: copies `converted` (units of T) to the caller's
// buffer with the size protocol.
template <typename T, typename S>
int deliver(const S& converted, T* out, int out_size) {
  if (converted.size() > static_cast<size_t>(INT32_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int n = static_cast<int>(converted.size());
  // A size of 0 is a query: the needed count is returned and nothing is written.
  if (out_size == 0) return n;
  if (!out || out_size < n) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(converted.begin(), converted.end(), out);
  return n;
}

}  // namespace

UINT GetACP() {
  return nx::ansi_code_page();
}

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  // A count of -1 means null-terminated, and the terminator is then converted and counted too.
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t len = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  std::string_view in(lpMultiByteStr, len);
  UINT cp = CodePage == CP_ACP ? nx::ansi_code_page() : CodePage;
  std::u16string out;
  // UTF-8 is lenient unless MB_ERR_INVALID_CHARS is set; strict UTF-8 and every other code page
  // fail on bad input.
  if (cp == CP_UTF8 && !(dwFlags & MB_ERR_INVALID_CHARS)) {
    out = nx::to_utf16(in);
  } else if (!nx::codepage_to_utf16(cp, in, out)) {
    return 0;
  }
  return deliver(out, lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR, BOOL* lpUsedDefaultChar) {
  // The default-character argument is unnamed and ignored. Unmappable text makes the call fail
  // instead, so *lpUsedDefaultChar is always left FALSE.
  if (lpUsedDefaultChar) *lpUsedDefaultChar = FALSE;
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t len = cchWideChar == -1 ? nx::u16len(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  std::u16string_view in(lpWideCharStr, len);
  UINT cp = CodePage == CP_ACP ? nx::ansi_code_page() : CodePage;
  std::string out;
  // UTF-8 is lenient unless WC_ERR_INVALID_CHARS is set, so lone surrogates then become U+FFFD.
  if (cp == CP_UTF8 && !(dwFlags & WC_ERR_INVALID_CHARS)) {
    out = nx::to_utf8(in);
  } else if (!nx::utf16_to_codepage(cp, in, out)) {
    return 0;
  }
  return deliver(out, lpMultiByteStr, cbMultiByte);
}
