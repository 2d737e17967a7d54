// The Windows memory families the deliverables use, over MemAlloc/MemFree (nx/alloc.h) so that
// tests can make any of them fail.
//
// - LocalAlloc/LocalFree: fixed blocks; also frees what CommandLineToArgvW and CryptProtectData
//   hand out. LMEM_ZEROINIT is always honoured (every block is zero-filled).
// - GlobalAlloc/GlobalLock/GlobalUnlock/GlobalFree/GlobalSize: "moveable" blocks as handles.
//   Blocks never move here, so GlobalLock of a valid handle never fails; the lock count is kept
//   so that GlobalUnlock answers as on Windows.
// - HeapCreate/HeapAlloc/HeapFree/HeapDestroy: a private heap whose destruction frees every block
//   still allocated from it. The initial and maximum sizes are ignored (the heap grows).
// Handles and heaps are checked: a foreign or freed one fails with ERROR_INVALID_HANDLE instead
// of corrupting memory.
#pragma once

#include "nx/wintypes.h"

using HLOCAL = void*;
using HGLOBAL = void*;

inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
inline constexpr DWORD ERROR_NOT_LOCKED = 158;

// nullptr when memory is short (ERROR_NOT_ENOUGH_MEMORY).
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
// nullptr on success, as on Windows; the block itself when it is not one of ours.
HLOCAL LocalFree(HLOCAL hMem);

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
LPVOID GlobalLock(HGLOBAL hMem);
// TRUE while the block is still locked; FALSE with ERROR_SUCCESS when this unlocked it.
BOOL GlobalUnlock(HGLOBAL hMem);
// nullptr on success.
HGLOBAL GlobalFree(HGLOBAL hMem);
SIZE_T GlobalSize(HGLOBAL hMem);

HANDLE HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize);
LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
BOOL HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
// Frees the heap and every block still allocated from it.
BOOL HeapDestroy(HANDLE hHeap);
