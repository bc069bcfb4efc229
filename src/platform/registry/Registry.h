#pragma once
// The per-user registry.
//
// One SQLite database per user, $XDG_CONFIG_HOME/Quorvanta/registry.db, holds
// the hive that HKEY_CURRENT_USER names. Key paths use "\" between their
// parts; key and value names compare case-insensitively (ASCII) and keep the
// spelling they were created with. Values and sub-keys enumerate in creation
// order. Every write is one transaction, and several processes may use the
// hive at once.
//
// Error model: every call returns an ErrorCode (platform/kernel/ErrorCodes.h),
// ERROR_SUCCESS on success. A hive that cannot be opened or read gives
// ERROR_CANTOPEN / ERROR_CANTREAD, a corrupt one (or a database that is not a
// hive) ERROR_REGISTRY_CORRUPT, an unreadable one ERROR_ACCESS_DENIED, a
// read-only one ERROR_ACCESS_DENIED on writes while reads work; the file's
// own mode bits decide read-only (owner write bit clear) and unreadable (owner
// read bit clear), also for root. A hive that another process keeps busy for
// longer than the busy timeout gives ERROR_TIMEOUT. A handle whose key was
// deleted meanwhile gives ERROR_KEY_DELETED; a closed or unknown handle
// ERROR_INVALID_HANDLE. The details go to the debug trace. Nothing here throws.
//
// Access: reading values needs KEY_QUERY_VALUE, listing sub-keys
// KEY_ENUMERATE_SUB_KEYS, setting or deleting values KEY_SET_VALUE, creating a
// missing sub-key KEY_CREATE_SUB_KEY (opening an existing one needs nothing of
// the parent), deleting a key or tree KEY_SET_VALUE or KEY_CREATE_SUB_KEY on
// the parent handle; otherwise ERROR_ACCESS_DENIED. HKEY_CURRENT_USER itself
// is never deleted. Empty parts of a key path ("A\\B", a leading or trailing "\")
// are skipped; a part longer than kMaxKeyNameLength is ERROR_INVALID_PARAMETER.
//
// Many writes as one transaction: platform/registry/RegTransaction.h.
//
// Thread rule: every function may be called from any thread (calls are
// serialised on one connection); a key handle may be shared, but closing it
// while another thread uses it is the caller's fault. A fork waits for a
// running call; the child opens its own connection on first use.
#include <cstdint>
#include <string>

#include "platform/kernel/ErrorCodes.h"

namespace platform {

struct RegKeyTag;
using HKEY = RegKeyTag*;
using DWORD = std::uint32_t;
using REGSAM = std::uint32_t;

// The root of the per-user hive; never closed.
extern const HKEY HKEY_CURRENT_USER;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types. Other numbers are kept as they are given.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Dispositions of RegCreateKeyEx.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Limits of names and data.
constexpr DWORD kMaxKeyNameLength = 255;     // one path component
constexpr DWORD kMaxValueNameLength = 16383;
constexpr DWORD kMaxValueDataSize = 1u << 20;

// Opens `subKey` below `parent` (an empty or null subKey reopens `parent`),
// creating every missing part. `disposition` may be null.
ErrorCode RegCreateKeyEx(HKEY parent, const char* subKey, REGSAM access, HKEY* result, DWORD* disposition);

// Opens an existing key; ERROR_FILE_NOT_FOUND when it is missing.
ErrorCode RegOpenKeyEx(HKEY parent, const char* subKey, REGSAM access, HKEY* result);

ErrorCode RegCloseKey(HKEY key);

// Reads a value. `type`, `data` may be null. On entry *size is the capacity of
// `data`; on return it is the value's size. With data null only the size is
// reported. When the capacity is too small: ERROR_MORE_DATA, *size = the size
// needed, nothing written. A value that does not exist: ERROR_FILE_NOT_FOUND.
// A null or empty name reads the key's default value.
ErrorCode RegQueryValueEx(HKEY key, const char* name, DWORD* type, std::uint8_t* data, DWORD* size);

// Creates or replaces a value (a replaced value keeps its place in the order).
ErrorCode RegSetValueEx(HKEY key, const char* name, DWORD type, const std::uint8_t* data, DWORD size);

ErrorCode RegDeleteValue(HKEY key, const char* name);

// The value at `index` in creation order. *nameLength is the capacity of `name`
// in characters including the terminator on entry and the name's length
// without it on return; data and size behave as in RegQueryValueEx (a name or
// data buffer that is too small gives ERROR_MORE_DATA). Past the last value:
// ERROR_NO_MORE_ITEMS. On ERROR_MORE_DATA nothing is written and both
// *nameLength and *size tell what is needed.
ErrorCode RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD* type,
                       std::uint8_t* data, DWORD* size);

// The sub-key at `index` in creation order; *nameLength as for RegEnumValue.
ErrorCode RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameLength);


// Deletes a key with all its sub-keys and values (an empty subKey deletes what
// is below `parent`, keeping `parent` itself).
ErrorCode RegDeleteTree(HKEY parent, const char* subKey);

// The file that holds the hive; empty when there is no configuration folder.
std::string RegistryFilePath();

// What an error of this layer means, in words for a user's message.
const char* RegistryErrorText(ErrorCode error);

// Closes this process's connection to the hive file; the next call opens it
// again, and key handles stay valid. For a process that goes on to wait a
// long time (for a person at a dialog) and should not keep the file open
// meanwhile. ERROR_ACCESS_DENIED inside a RegTransaction.
ErrorCode RegReleaseHive();

}  // namespace platform
