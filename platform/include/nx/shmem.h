// Named shared memory (file mappings backed by the paging file).
//
// A mapping named N is the POSIX shared memory object nx::shm_object_name(N):
// "/nxprint-<uid>-<root>-<N encoded>" with the user id, a hash of the root folder (so that
// systems with different roots, such as parallel tests, never meet) and the name with "Global\"
// and "Local\" dropped and every byte outside [A-Za-z0-9._-] written as %XX. Created with mode
// 0600: only the same user's processes can open it. An outside program that exchanges data with
// the deliverables (the pay-print program) opens the same object name.
//
// Honoured: CreateFileMapping with INVALID_HANDLE_VALUE creates the object with the given size
// or opens an existing one (last error ERROR_ALREADY_EXISTS; an existing object smaller than the
// size asked for is grown); OpenFileMapping opens an existing one (ERROR_FILE_NOT_FOUND
// otherwise); MapViewOfFile maps it (bytes 0 = all of it, offset must be 0 or a multiple of
// the page size); UnmapViewOfFile; CloseHandle. The object lives while a handle or a view of any
// process holds it: the last holder that lets go removes the name. A process that ends without
// closing leaves the object in place until another holder closes it (its contents are kept).
// Not honoured: mappings of files (hFile other than INVALID_HANDLE_VALUE: ERROR_NOT_SUPPORTED),
// copy-on-write views, security attributes, sizes above 4 GiB.
#pragma once

#include <string>
#include <string_view>

#include "nx/handle.h"
#include "nx/wintypes.h"

inline constexpr DWORD ERROR_INVALID_ADDRESS = 487;
inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

HANDLE CreateFileMapping(HANDLE hFile, void* lpFileMappingAttributes, DWORD flProtect,
                         DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCWSTR lpName);
HANDLE OpenFileMapping(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);

namespace nx {

// The POSIX shared memory name of the mapping `name` (see above).
std::string shm_object_name(std::u16string_view name);

}  // namespace nx
