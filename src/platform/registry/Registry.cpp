#include "platform/registry/Registry.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/kernel/DebugTrace.h"
#include "platform/registry/Hive.h"

namespace platform {

// Where the last enumeration step of a handle stopped: the row at `index`
// was `row`, and the hive has not changed since `stamp`. The next index (or
// the same again) then continues from that row instead of counting from the
// first, so walking a key is linear.
struct EnumCursor {
    DWORD index = 0;
    std::int64_t row = 0;  // 0: no cursor
    registry_detail::Hive::ChangeStamp stamp;
};

// An open key: the row id of the key and the access it was opened with.
// The cursors are guarded by the hive's mutex.
struct RegKeyTag {
    std::int64_t id;
    REGSAM access;
    EnumCursor values{};
    EnumCursor subKeys{};
};

namespace {

using registry_detail::Hive;
using registry_detail::HiveUse;
using registry_detail::kRootKeyId;
using registry_detail::StatementScope;
using registry_detail::WriteScope;

RegKeyTag g_root{kRootKeyId, KEY_ALL_ACCESS};

// Deleting a key or a tree needs one of the write rights on the parent handle.
constexpr REGSAM kDeleteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// Handles that RegCreateKeyEx/RegOpenKeyEx gave out and that are not closed;
// guarded by the hive's mutex. A stale or foreign pointer is refused, not used.
std::unordered_set<RegKeyTag*>& LiveHandles() {
    static auto* handles = new std::unordered_set<RegKeyTag*>();
    return *handles;
}

bool IsLive(HKEY key) { return key == &g_root || (key && LiveHandles().count(key) != 0); }

// Splits a key path at "\"; empty parts (a leading, doubled or trailing "\")
// are skipped. False when a part is longer than a key name may be.
bool SplitPath(const char* path, std::vector<std::string_view>& parts) {
    parts.clear();
    if (!path) return true;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t cut = rest.find('\\');
        const std::string_view part = rest.substr(0, cut);
        if (part.size() > kMaxKeyNameLength) {
            DebugTracef("registry: key name part of %zu characters is too long\n", part.size());
            return false;
        }
        if (!part.empty()) parts.push_back(part);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return true;
}

bool ValidValueName(const char* name) {
    return !name || std::strlen(name) <= kMaxValueNameLength;
}

const char* NameOrDefault(const char* name) { return name ? name : ""; }

// Steps `sql`, whose only parameter ?1 is the key id `id`, once. A query
// passes `row`, which tells whether it gave a row; any other statement must
// run to its end. Anything else is a failure of the hive, `what` naming the work.
ErrorCode StepForKey(Hive& hive, const char* sql, std::int64_t id, const char* what, bool* row = nullptr) {
    ErrorCode err;
    sqlite3_stmt* stmt = hive.Statement(sql, err);
    if (!stmt) return err;
    StatementScope scope(stmt);
    sqlite3_bind_int64(stmt, 1, id);
    const int rc = sqlite3_step(stmt);
    if (row) {
        *row = rc == SQLITE_ROW;
        if (*row) return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_SUCCESS : hive.Fail(rc, what);
}

// ERROR_SUCCESS when key `id` exists, ERROR_KEY_DELETED when it is gone.
ErrorCode KeyAlive(Hive& hive, std::int64_t id) {
    bool exists = false;
    const ErrorCode err = StepForKey(hive, "SELECT 1 FROM keys WHERE id = ?1", id, "look up a key", &exists);
    if (err != ERROR_SUCCESS) return err;
    return exists ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// The child `name` of key `parent`: its id, or 0 when it does not exist.
ErrorCode FindChild(Hive& hive, std::int64_t parent, std::string_view name, std::int64_t& id) {
    ErrorCode err;
    sqlite3_stmt* stmt = hive.Statement("SELECT id FROM keys WHERE parent = ?1 AND name = ?2", err);
    if (!stmt) return err;
    StatementScope scope(stmt);
    sqlite3_bind_int64(stmt, 1, parent);
    sqlite3_bind_text(stmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    id = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : hive.Fail(rc, "look up a sub-key");
}

ErrorCode AddChild(Hive& hive, std::int64_t parent, std::string_view name, std::int64_t& id) {
    ErrorCode err;
    sqlite3_stmt* stmt = hive.Statement("INSERT INTO keys(parent, name) VALUES(?1, ?2)", err);
    if (!stmt) return err;
    StatementScope scope(stmt);
    sqlite3_bind_int64(stmt, 1, parent);
    sqlite3_bind_text(stmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) return hive.Fail(rc, "create a key");
    id = sqlite3_last_insert_rowid(sqlite3_db_handle(stmt));
    return ERROR_SUCCESS;
}

// Walks `parts` down from `start`. `found` is how many parts exist; `id` is
// the last key that exists on the way.
ErrorCode Walk(Hive& hive, std::int64_t start, const std::vector<std::string_view>& parts, std::size_t& found,
               std::int64_t& id) {
    ErrorCode err = KeyAlive(hive, start);
    if (err != ERROR_SUCCESS) return err;
    id = start;
    for (found = 0; found < parts.size(); ++found) {
        std::int64_t child = 0;
        err = FindChild(hive, id, parts[found], child);
        if (err != ERROR_SUCCESS) return err;
        if (child == 0) break;
        id = child;
    }
    return ERROR_SUCCESS;
}

HKEY NewHandle(std::int64_t id, REGSAM access) {
    auto* key = new RegKeyTag{id, access, {}, {}};
    LiveHandles().insert(key);
    return key;
}

// Gives `out` (a buffer of `capacity` bytes, or null) the blob `bytes`; the
// size rules of RegQueryValueEx.
ErrorCode GiveData(const void* bytes, DWORD length, std::uint8_t* out, DWORD* size) {
    if (!out) {
        if (size) *size = length;
        return ERROR_SUCCESS;
    }
    if (*size < length) {
        *size = length;
        return ERROR_MORE_DATA;
    }
    if (length) std::memcpy(out, bytes, length);
    *size = length;
    return ERROR_SUCCESS;
}

ErrorCode DeleteValuesOf(Hive& hive, std::int64_t id) {
    return StepForKey(hive, "DELETE FROM vals WHERE key = ?1", id, "delete the values of a key");
}

// Deletes every key below `id` with its values (not `id` itself).
ErrorCode DeleteDescendants(Hive& hive, std::int64_t id) {
    static const char* const kSteps[] = {
        "WITH RECURSIVE below(id) AS (SELECT id FROM keys WHERE parent = ?1"
        " UNION ALL SELECT keys.id FROM keys JOIN below ON keys.parent = below.id)"
        " DELETE FROM vals WHERE key IN (SELECT id FROM below)",
        "WITH RECURSIVE below(id) AS (SELECT id FROM keys WHERE parent = ?1"
        " UNION ALL SELECT keys.id FROM keys JOIN below ON keys.parent = below.id)"
        " DELETE FROM keys WHERE id IN (SELECT id FROM below)",
    };
    for (const char* sql : kSteps) {
        const ErrorCode err = StepForKey(hive, sql, id, "delete a tree");
        if (err != ERROR_SUCCESS) return err;
    }
    return ERROR_SUCCESS;
}

ErrorCode DeleteKeyRow(Hive& hive, std::int64_t id) {
    return StepForKey(hive, "DELETE FROM keys WHERE id = ?1", id, "delete a key");
}

// Steps to the row at `index` among the rows of `owner` (values of a key or
// sub-keys of a key, per the two statements), through `cursor` when it still
// holds. `byOffset` counts from the first row; `afterRow` takes the first row
// whose id is at least ?2. Leaves `stmt` on the row (SQLITE_ROW) or at the
// end (SQLITE_DONE), or gives the failure.
int StepToIndex(Hive& hive, EnumCursor& cursor, std::int64_t owner, DWORD index, const char* byOffset,
                const char* afterRow, sqlite3_stmt*& stmt, ErrorCode& err) {
    const Hive::ChangeStamp now = hive.Changes();
    const bool near = cursor.row != 0 && cursor.stamp == now && (index == cursor.index || index == cursor.index + 1);
    stmt = hive.Statement(near ? afterRow : byOffset, err);
    if (!stmt) return SQLITE_ERROR;
    sqlite3_bind_int64(stmt, 1, owner);
    if (near) {
        sqlite3_bind_int64(stmt, 2, index == cursor.index ? cursor.row : cursor.row + 1);
    } else {
        sqlite3_bind_int64(stmt, 2, index);
    }
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        cursor.index = index;
        cursor.row = sqlite3_column_int64(stmt, 0);
        cursor.stamp = now;
    } else {
        cursor.row = 0;
    }
    return rc;
}

// Makes the hive ready for writing and opens `write`'s transaction.
ErrorCode BeginWrite(Hive& hive, WriteScope& write) {
    const ErrorCode err = hive.Use(HiveUse::Write);
    return err != ERROR_SUCCESS ? err : write.Begin();
}

// Resolves `subKey` below `parent` inside a write; FILE_NOT_FOUND when missing.
ErrorCode ResolveExisting(Hive& hive, HKEY parent, const char* subKey, std::int64_t& id) {
    std::vector<std::string_view> parts;
    if (!SplitPath(subKey, parts)) return ERROR_INVALID_PARAMETER;
    std::size_t found = 0;
    const ErrorCode err = Walk(hive, parent->id, parts, found, id);
    if (err != ERROR_SUCCESS) return err;
    return found == parts.size() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

}  // namespace

const HKEY HKEY_CURRENT_USER = &g_root;

ErrorCode RegCreateKeyEx(HKEY parent, const char* subKey, REGSAM access, HKEY* result, DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Hive& hive = Hive::Instance();
    std::lock_guard<std::recursive_mutex> guard(hive.Mutex());
    if (!IsLive(parent)) return ERROR_INVALID_HANDLE;
    std::vector<std::string_view> parts;
    if (!SplitPath(subKey, parts)) return ERROR_INVALID_PARAMETER;

    ErrorCode err = hive.Use(HiveUse::Read);
    if (err != ERROR_SUCCESS) return err;
    std::size_t found = 0;
    std::int64_t id = 0;
    err = Walk(hive, parent->id, parts, found, id);
    if (err != ERROR_SUCCESS) return err;
    if (found == parts.size()) {
        *result = NewHandle(id, access);
        if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }

    // Something is missing: create it, looking again inside the write because
    // another process may have made it meanwhile.
    if (!(parent->access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    WriteScope write(hive);
    err = BeginWrite(hive, write);
    if (err != ERROR_SUCCESS) return err;
    err = Walk(hive, parent->id, parts, found, id);
    if (err != ERROR_SUCCESS) return err;
    const bool created = found < parts.size();
    for (; found < parts.size(); ++found) {
        err = AddChild(hive, id, parts[found], id);
        if (err != ERROR_SUCCESS) return err;
    }
    err = write.Commit();
    if (err != ERROR_SUCCESS) return err;
    *result = NewHandle(id, access);
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

ErrorCode RegOpenKeyEx(HKEY parent, const char* subKey, REGSAM access, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Hive& hive = Hive::Instance();
    std::lock_guard<std::recursive_mutex> guard(hive.Mutex());
    if (!IsLive(parent)) return ERROR_INVALID_HANDLE;
    ErrorCode err = hive.Use(HiveUse::Read);
    if (err != ERROR_SUCCESS) return err;
    std::int64_t id = 0;
    err = ResolveExisting(hive, parent, subKey, id);
    if (err != ERROR_SUCCESS) return err;
    *result = NewHandle(id, access);
    return ERROR_SUCCESS;
}

ErrorCode RegCloseKey(HKEY key) {
    Hive& hive = Hive::Instance();
    std::lock_guard<std::recursive_mutex> guard(hive.Mutex());
    if (key == &g_root) return ERROR_SUCCESS;
    if (!key || LiveHandles().erase(key) == 0) return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

ErrorCode RegQueryValueEx(HKEY key, const char* name, DWORD* type, std::uint8_t* data, DWORD* size) {
    if (data && !size) return ERROR_INVALID_PARAMETER;
    if (!ValidValueName(name)) return ERROR_INVALID_PARAMETER;
    Hive& hive = Hive::Instance();
    std::lock_guard<std::recursive_mutex> guard(hive.Mutex());
    if (!IsLive(key)) return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    ErrorCode err = hive.Use(HiveUse::Read);
    if (err != ERROR_SUCCESS) return err;

    // One statement, so that the key's existence and the value are one read.
    sqlite3_stmt* stmt = hive.Statement(
        "SELECT vals.type, vals.data, vals.id FROM keys LEFT JOIN vals ON vals.key = keys.id AND vals.name = ?2"
        " WHERE keys.id = ?1",
        err);
    if (!stmt) return err;
    StatementScope scope(stmt);
    sqlite3_bind_int64(stmt, 1, key->id);
    sqlite3_bind_text(stmt, 2, NameOrDefault(name), -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return hive.Fail(rc, "read a value");
    if (sqlite3_column_type(stmt, 2) == SQLITE_NULL) return ERROR_FILE_NOT_FOUND;
    if (type) *type = static_cast<DWORD>(sqlite3_column_int64(stmt, 0));
    const void* bytes = sqlite3_column_blob(stmt, 1);
    const DWORD length = static_cast<DWORD>(sqlite3_column_bytes(stmt, 1));
    return GiveData(bytes, length, data, size);
}

ErrorCode RegSetValueEx(HKEY key, const char* name, DWORD type, const std::uint8_t* data, DWORD size) {
    if ((!data && size) || size > kMaxValueDataSize || !ValidValueName(name)) return ERROR_INVALID_PARAMETER;
    Hive& hive = Hive::Instance();
    std::lock_guard<std::recursive_mutex> guard(hive.Mutex());
    if (!IsLive(key)) return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    WriteScope write(hive);
    ErrorCode err = BeginWrite(hive, write);
    if (err != ERROR_SUCCESS) return err;
    err = KeyAlive(hive, key->id);
    if (err != ERROR_SUCCESS) return err;
    {
        // An existing value keeps its row, so its place in the order and its spelling.
        sqlite3_stmt* stmt = hive.Statement(
            "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)"
            " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data",
            err);
        if (!stmt) return err;
        StatementScope scope(stmt);
        sqlite3_bind_int64(stmt, 1, key->id);
        sqlite3_bind_text(stmt, 2, NameOrDefault(name), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 3, type);
        if (size) {
            sqlite3_bind_blob(stmt, 4, data, static_cast<int>(size), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_zeroblob(stmt, 4, 0);  // a null pointer would bind NULL
        }
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE) return hive.Fail(rc, "write a value");
    }
    return write.Commit();
}

ErrorCode RegDeleteValue(HKEY key, const char* name) {
    if (!ValidValueName(name)) return ERROR_INVALID_PARAMETER;
    Hive& hive = Hive::Instance();
    std::lock_guard<std::recursive_mutex> guard(hive.Mutex());
    if (!IsLive(key)) return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    WriteScope write(hive);
    ErrorCode err = BeginWrite(hive, write);
    if (err != ERROR_SUCCESS) return err;
    err = KeyAlive(hive, key->id);
    if (err != ERROR_SUCCESS) return err;
    {
        sqlite3_stmt* stmt = hive.Statement("DELETE FROM vals WHERE key = ?1 AND name = ?2", err);
        if (!stmt) return err;
        StatementScope scope(stmt);
        sqlite3_bind_int64(stmt, 1, key->id);
        sqlite3_bind_text(stmt, 2, NameOrDefault(name), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE) return hive.Fail(rc, "delete a value");
        if (sqlite3_changes(sqlite3_db_handle(stmt)) == 0) return ERROR_FILE_NOT_FOUND;
    }
    return write.Commit();
}

ErrorCode RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameLength, DWORD* type, std::uint8_t* data,
                       DWORD* size) {
    if (!name || !nameLength || (data && !size)) return ERROR_INVALID_PARAMETER;
    Hive& hive = Hive::Instance();
    std::lock_guard<std::recursive_mutex> guard(hive.Mutex());
    if (!IsLive(key)) return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    ErrorCode err = hive.Use(HiveUse::Read);
    if (err != ERROR_SUCCESS) return err;
    err = KeyAlive(hive, key->id);
    if (err != ERROR_SUCCESS) return err;

    sqlite3_stmt* stmt = nullptr;
    const int rc = StepToIndex(
        hive, key->values, key->id, index,
        "SELECT id, name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
        "SELECT id, name, type, data FROM vals WHERE key = ?1 AND id >= ?2 ORDER BY id LIMIT 1", stmt, err);
    if (!stmt) return err;
    StatementScope scope(stmt);
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return hive.Fail(rc, "enumerate values");

    const char* found = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    const DWORD foundLength = static_cast<DWORD>(sqlite3_column_bytes(stmt, 1));
    const void* bytes = sqlite3_column_blob(stmt, 3);
    const DWORD length = static_cast<DWORD>(sqlite3_column_bytes(stmt, 3));
    // Either buffer too small: both sizes are reported and nothing is written.
    const bool nameFits = *nameLength > foundLength;
    const bool dataFits = !data || *size >= length;
    if (type) *type = static_cast<DWORD>(sqlite3_column_int64(stmt, 2));
    if (!nameFits || !dataFits) {
        *nameLength = foundLength;
        if (size) *size = length;
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, found, foundLength);
    name[foundLength] = '\0';
    *nameLength = foundLength;
    return GiveData(bytes, length, data, size);
}

ErrorCode RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameLength) {
    if (!name || !nameLength) return ERROR_INVALID_PARAMETER;
    Hive& hive = Hive::Instance();
    std::lock_guard<std::recursive_mutex> guard(hive.Mutex());
    if (!IsLive(key)) return ERROR_INVALID_HANDLE;
    if (!(key->access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    ErrorCode err = hive.Use(HiveUse::Read);
    if (err != ERROR_SUCCESS) return err;
    err = KeyAlive(hive, key->id);
    if (err != ERROR_SUCCESS) return err;

    sqlite3_stmt* stmt = nullptr;
    const int rc = StepToIndex(hive, key->subKeys, key->id, index,
                               "SELECT id, name FROM keys WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
                               "SELECT id, name FROM keys WHERE parent = ?1 AND id >= ?2 ORDER BY id LIMIT 1", stmt,
                               err);
    if (!stmt) return err;
    StatementScope scope(stmt);
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return hive.Fail(rc, "enumerate sub-keys");
    const char* found = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    const DWORD foundLength = static_cast<DWORD>(sqlite3_column_bytes(stmt, 1));
    if (*nameLength <= foundLength) {
        *nameLength = foundLength;
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, found, foundLength);
    name[foundLength] = '\0';
    *nameLength = foundLength;
    return ERROR_SUCCESS;
}

ErrorCode RegDeleteTree(HKEY parent, const char* subKey) {
    Hive& hive = Hive::Instance();
    std::lock_guard<std::recursive_mutex> guard(hive.Mutex());
    if (!IsLive(parent)) return ERROR_INVALID_HANDLE;
    if (!(parent->access & kDeleteRights)) return ERROR_ACCESS_DENIED;
    std::vector<std::string_view> parts;
    if (!SplitPath(subKey, parts)) return ERROR_INVALID_PARAMETER;
    const bool keepSelf = parts.empty();
    WriteScope write(hive);
    ErrorCode err = BeginWrite(hive, write);
    if (err != ERROR_SUCCESS) return err;
    std::int64_t id = 0;
    err = ResolveExisting(hive, parent, subKey, id);
    if (err != ERROR_SUCCESS) return err;
    err = DeleteDescendants(hive, id);
    if (err == ERROR_SUCCESS) err = DeleteValuesOf(hive, id);
    if (err == ERROR_SUCCESS && !keepSelf) err = DeleteKeyRow(hive, id);
    if (err != ERROR_SUCCESS) return err;
    return write.Commit();
}

ErrorCode RegReleaseHive() {
    Hive& hive = Hive::Instance();
    std::lock_guard<std::recursive_mutex> guard(hive.Mutex());
    if (hive.InTransaction()) return ERROR_ACCESS_DENIED;
    hive.Release();
    return ERROR_SUCCESS;
}

namespace {

struct ErrorText {
    ErrorCode code;
    const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {ERROR_FILE_NOT_FOUND, "not found"},
    {ERROR_ACCESS_DENIED, "access denied (a read-only or unreadable registry file, or a read-only key)"},
    {ERROR_REGISTRY_CORRUPT, "the registry file is damaged"},
    {ERROR_CANTOPEN, "the registry file cannot be opened"},
    {ERROR_CANTREAD, "the registry file cannot be read"},
    {ERROR_CANTWRITE, "the registry file cannot be written"},
    {ERROR_TIMEOUT, "the registry stayed busy"},
    {ERROR_KEY_DELETED, "the key was deleted meanwhile"},
    {ERROR_INVALID_PARAMETER, "a name or the data are too long"},
    {ERROR_NOT_ENOUGH_MEMORY, "out of memory"},
};

}  // namespace

const char* RegistryErrorText(ErrorCode error) {
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == error) return entry.text;
    }
    return "the registry failed";
}

}  // namespace platform
