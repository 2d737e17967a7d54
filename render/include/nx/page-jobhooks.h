// Job hooks run by DrvStartDoc before the first page: the pay-print service hand-over, the printer
// preheat request and the secure-print and accounting dialogs of the status monitor.
#pragma once

#include <cstddef>

#include "nx/pdev.h"
#include "nx/wintypes.h"

// Size of each named block of the pay-print exchange ("printInfo", "loginInfo", "orderInfo").
inline constexpr std::size_t ATM_BLOCK_BYTES = 4096;
// Limits of the pay-print answer reader: strings kept, characters per string.
inline constexpr int ATM_JSON_MAX_STRINGS = 50;
inline constexpr std::size_t ATM_JSON_MAX_CHARS = 259;
// How long the pay-print programs may take, ms, unless printer data "AtmWaitTime" says otherwise.
inline constexpr DWORD ATM_WAIT_DEFAULT = 60000;

BOOL Page_ExecuteATM_EXE(PDEV* lpDevice);
BOOL Page_ExecuteATM_BAT(PDEV* lpDevice);
BOOL Page_ExecutePreheat(PDEV* lpDevice);
// FALSE with the last error ERROR_CANCELLED when the status monitor was asked and came back
// without the answers the job needs (the person cancelled the question).
BOOL Page_ExecuteSecDlg(PDEV* lpDevice);
BOOL Page_ExecuteActDlg(PDEV* lpDevice);

// The job information text for "printInfo" into `buffer` of `size` bytes (always terminated).
BOOL Page_CreateJsonInfo2Tollo(PDEV* lpDevice, char* buffer, std::size_t size);
// Reads the pay-print answer: at most `size` bytes of `text` and never more than ATM_BLOCK_BYTES
// (a zero byte ends it earlier). TRUE when both braces were found.
BOOL Page_ParseJason(PDEV* lpDevice, const char* text, std::size_t size);

// The named blocks: a written block stays open in this process (the other program reads it) until
// Page_CloseMemFiles; a read copies ATM_BLOCK_BYTES bytes into `buffer`.
BOOL Page_WriteMsgToMemFile(LPCWSTR name, const void* data, std::size_t length);
BOOL Page_ReadMsgFromMemFile(LPCWSTR name, char* buffer);
void Page_CloseMemFiles();

// Clears the clear-text passwords of the job from the context (after the job's last header).
void Page_WipeJobSecrets(PDEV* lpDevice);
