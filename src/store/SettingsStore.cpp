#include "store/SettingsStore.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/AppName.h"
#include "store/CRegistryEx.h"
#include "store/CopyCut.h"
#include "platform/kernel/DebugTrace.h"
#include "platform/kernel/Paths.h"
#include "platform/protect/Protect.h"
#include "platform/registry/RegTransaction.h"
#include "platform/registry/Registry.h"

using namespace platform;

namespace {

constexpr const char* kSnapKey = "\\Snap";
constexpr const char* kRemoteKey = "\\Remote";
constexpr const char* kCameraKey = "\\Camera";
constexpr const char* kSplitterKey = "\\Splitter";
constexpr const char* kZoomKey = "\\Zoom";
constexpr const char* kPresetsKey = "\\Presets\\";
constexpr const char* kShortcutsKey = "\\Shortcuts";
// Room for a preset's text; longer stored values are not ours and load as empty.
constexpr std::size_t kPresetTextSize = 256;  // room for every field, a camera's axes included

constexpr const char* kPasswordValue = "password";

std::mutex g_saveFailuresLock;
std::vector<SaveFailure> g_saveFailures;  // guarded by g_saveFailuresLock

void NoteSaveFailure(const char* suffix, ErrorCode error) {
    std::lock_guard<std::mutex> hold(g_saveFailuresLock);
    g_saveFailures.push_back(SaveFailure{suffix + 1, error});  // without the leading "\"
}

// One group's key, opened with full access and created when it is missing;
// Key() is null when that failed, and then loads take the defaults and saves
// write nothing.
class GroupKey {
public:
    explicit GroupKey(const char* suffix) {
        const std::string path = AppRegistryKey(suffix);
        const ErrorCode result = RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS, &m_key, nullptr);
        if (result != ERROR_SUCCESS) {
            DebugTracef("settings store: cannot open HKEY_CURRENT_USER\\%s: error %d\n", path.c_str(), result);
            m_key = nullptr;
        }
    }
    ~GroupKey() {
        if (m_key) RegCloseKey(m_key);
    }
    GroupKey(const GroupKey&) = delete;
    GroupKey& operator=(const GroupKey&) = delete;

    HKEY Key() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// One group's save: opening the key and every write are one transaction, so a
// crash, a kill or a failed write leaves the whole group as it was. Key() is
// null when the transaction or the key could not be had; then nothing is
// written. Finish commits when every write went through.
class GroupSave {
public:
    explicit GroupSave(const char* suffix) : m_suffix(suffix) {
        m_error = RegTransaction::Begin(m_transaction);
        if (m_error != ERROR_SUCCESS) {
            DebugTracef("settings store: cannot save %s: error %d\n", suffix, m_error);
            return;
        }
        m_key.emplace(suffix);
        if (!m_key->Key()) m_error = ERROR_CANTOPEN;
    }
    GroupSave(const GroupSave&) = delete;
    GroupSave& operator=(const GroupSave&) = delete;

    HKEY Key() const { return m_error == ERROR_SUCCESS ? m_key->Key() : nullptr; }

    // Takes the result of a write in CRegistryEx's manner (0 or E_FAIL).
    void Wrote(std::uint32_t result) {
        if (result != 0 && m_error == ERROR_SUCCESS) m_error = ERROR_CANTWRITE;
    }

    // Commits, or discards everything when anything failed; the outcome goes
    // to `result` when it is given. Returns the group operations' 1.
    int Finish(ErrorCode* result) {
        m_key.reset();  // closed inside the transaction
        if (m_transaction) {
            if (m_error == ERROR_SUCCESS) {
                m_error = m_transaction->Commit();
            } else {
                DebugTracef("settings store: a write failed (error %d); the group stays as it was\n", m_error);
            }
            m_transaction.reset();
        }
        if (m_error != ERROR_SUCCESS) NoteSaveFailure(m_suffix, m_error);
        if (result) *result = m_error;
        return 1;
    }

private:
    const char* m_suffix;
    std::unique_ptr<RegTransaction> m_transaction;
    std::optional<GroupKey> m_key;
    ErrorCode m_error = ERROR_SUCCESS;
};

// Reads one group's values in their fixed order; without a key every value takes its default.
class GroupReader {
public:
    explicit GroupReader(HKEY key) : m_key(key) {}

    void Dword(const char* name, DWORD& value, DWORD defaultValue) const {
        if (m_key) {
            CRegistryEx::ReadDword(m_key, name, value, defaultValue);
        } else {
            value = defaultValue;
        }
    }
    void Int(const char* name, std::int32_t& value, std::int32_t defaultValue) const {
        DWORD bits = 0;
        Dword(name, bits, static_cast<DWORD>(defaultValue));
        value = static_cast<std::int32_t>(bits);
    }
    void Text(const char* name, char* buffer, std::size_t size, const std::string& defaultText) const {
        if (m_key) {
            CRegistryEx::ReadString(m_key, name, buffer, static_cast<DWORD>(size), defaultText.c_str());
        } else {
            std::memset(buffer, 0, size);
            CopyCut(buffer, size, defaultText.c_str(), defaultText.size());
        }
    }

private:
    HKEY m_key;
};

// The password into `buffer` (kPasswordReadSize bytes): a REG_BINARY value is
// a protected blob, anything else is taken as plain text. A blob that does not
// unprotect (tampered, truncated, another user's) gives an empty password.
void ReadPassword(HKEY key, char* buffer) {
    std::memset(buffer, 0, kPasswordReadSize);
    if (!key) return;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueEx(key, kPasswordValue, &type, nullptr, &size) != ERROR_SUCCESS) return;
    if (type != REG_BINARY) {
        CRegistryEx::ReadString(key, kPasswordValue, buffer, kPasswordReadSize, "");
        return;
    }
    std::vector<std::uint8_t> blob(size);
    DWORD capacity = size;
    if (RegQueryValueEx(key, kPasswordValue, nullptr, blob.data(), &capacity) != ERROR_SUCCESS) return;
    blob.resize(capacity);
    std::vector<std::uint8_t> plain;
    const ErrorCode result = UnprotectData(blob, plain);
    if (result != ERROR_SUCCESS) {
        DebugTracef("settings store: the stored password does not unprotect: error %d\n", result);
        return;
    }
    CopyCut(buffer, kPasswordReadSize, reinterpret_cast<const char*>(plain.data()), plain.size());
}

// 0, or E_FAIL when the write failed (a password that cannot be protected is
// left as stored, which is no failure of the group).
std::uint32_t WritePassword(HKEY key, const char (&password)[kRemotePasswordSize]) {
    const std::size_t length = strnlen(password, kRemotePasswordSize - 1);
    const std::vector<std::uint8_t> plain(password, password + length);
    std::vector<std::uint8_t> blob;
    const ErrorCode result = ProtectData(plain, blob);
    if (result != ERROR_SUCCESS) {
        // Never the plain text instead: what is stored stays as it was.
        DebugTracef("settings store: cannot protect the password: error %d; not saved\n", result);
        return 0;
    }
    return RegSetValueEx(key, kPasswordValue, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())) ==
                   ERROR_SUCCESS
               ? 0
               : E_FAIL;
}

}  // namespace

std::vector<SaveFailure> TakeSaveFailures() {
    std::lock_guard<std::mutex> hold(g_saveFailuresLock);
    return std::exchange(g_saveFailures, {});
}

std::string DefaultSnapshotFolder() { return PicturesFolder() + "/" + AppName; }

int LoadSnapSettings(SnapSettings& settings) {
    const GroupKey group(kSnapKey);
    const GroupReader read(group.Key());
    // Never the program's folder: a user may not write there, and the web server serves it.
    const std::string folder = DefaultSnapshotFolder();
    read.Text("UseVistreloSize", settings.UseVistreloSize, sizeof settings.UseVistreloSize, "yes");
    read.Text("IsAuto", settings.IsAuto, sizeof settings.IsAuto, "yes");
    read.Text("AutoFolder", settings.AutoFolder, sizeof settings.AutoFolder, folder);
    read.Text("Prefix", settings.Prefix, sizeof settings.Prefix, "pics");
    read.Text("Index", settings.Index, sizeof settings.Index, "0000");
    read.Text("SingleImage", settings.SingleImage, sizeof settings.SingleImage,
              folder + "/" + kDefaultSingleImageName);
    return 1;
}

int SaveSnapSettings(const SnapSettings& settings, ErrorCode* result) {
    GroupSave group(kSnapKey);
    const HKEY key = group.Key();
    if (!key) return group.Finish(result);
    // The fields are fixed buffers: a full one without a terminator is written as its 259 characters.
    auto text = [](const char (&field)[kSettingsTextSize]) {
        return std::string(field, strnlen(field, kSettingsTextSize - 1));
    };
    group.Wrote(CRegistryEx::WriteString(key, "UseVistreloSize", text(settings.UseVistreloSize).c_str()));
    group.Wrote(CRegistryEx::WriteString(key, "IsAuto", text(settings.IsAuto).c_str()));
    group.Wrote(CRegistryEx::WriteString(key, "AutoFolder", text(settings.AutoFolder).c_str()));
    group.Wrote(CRegistryEx::WriteString(key, "Prefix", text(settings.Prefix).c_str()));
    group.Wrote(CRegistryEx::WriteString(key, "Index", text(settings.Index).c_str()));
    group.Wrote(CRegistryEx::WriteString(key, "SingleImage", text(settings.SingleImage).c_str()));
    return group.Finish(result);
}

int LoadRemoteSettings(RemoteSettings& settings) {
    const GroupKey group(kRemoteKey);
    const GroupReader read(group.Key());
    read.Dword("server", settings.server, 1);
    read.Dword("port", settings.port, kRemotePortLowest);
    if (settings.port < kRemotePortLowest) settings.port = kRemotePortLowest;
    if (settings.port > kRemotePortHighest) settings.port = kRemotePortHighest;
    read.Dword("pan_tilt", settings.pan_tilt, 1);
    read.Dword("zoom", settings.zoom, 1);
    read.Dword("focus", settings.focus, 1);
    read.Dword("rec", settings.rec, 1);
    read.Dword("snap", settings.snap, 1);

    char password[kPasswordReadSize];
    ReadPassword(group.Key(), password);
    std::memset(settings.password, 0, sizeof settings.password);
    if (password[0] != '\0') CopyCut(settings.password, sizeof settings.password, password, sizeof password);
    return 1;
}

int SaveRemoteSettings(const RemoteSettings& settings, ErrorCode* result) {
    GroupSave group(kRemoteKey);
    const HKEY key = group.Key();
    if (!key) return group.Finish(result);
    group.Wrote(CRegistryEx::WriteDword(key, "server", settings.server));
    group.Wrote(CRegistryEx::WriteDword(key, "port", settings.port));
    group.Wrote(CRegistryEx::WriteDword(key, "pan_tilt", settings.pan_tilt));
    group.Wrote(CRegistryEx::WriteDword(key, "zoom", settings.zoom));
    group.Wrote(CRegistryEx::WriteDword(key, "focus", settings.focus));
    group.Wrote(CRegistryEx::WriteDword(key, "rec", settings.rec));
    group.Wrote(CRegistryEx::WriteDword(key, "snap", settings.snap));
    group.Wrote(WritePassword(key, settings.password));
    return group.Finish(result);
}

int LoadViscaSettings(ViscaSettings& settings) {
    const GroupKey group(kRemoteKey);
    const GroupReader read(group.Key());
    read.Dword("visca", settings.on, 0);
    read.Dword("visca_port", settings.port, kViscaDefaultPort);
    if (settings.port == 0 || settings.port > 0xFFFF) settings.port = kViscaDefaultPort;
    read.Text("visca_address", settings.address, sizeof settings.address, kViscaDefaultAddress);
    if (settings.address[0] == '\0')
        CopyCut(settings.address, sizeof settings.address, kViscaDefaultAddress, std::strlen(kViscaDefaultAddress));
    return 1;
}

int SaveViscaSettings(const ViscaSettings& settings, ErrorCode* result) {
    GroupSave group(kRemoteKey);
    const HKEY key = group.Key();
    if (!key) return group.Finish(result);
    group.Wrote(CRegistryEx::WriteDword(key, "visca", settings.on));
    group.Wrote(CRegistryEx::WriteDword(key, "visca_port", settings.port));
    const std::string address(settings.address, strnlen(settings.address, sizeof settings.address));
    group.Wrote(CRegistryEx::WriteString(key, "visca_address", address.c_str()));
    return group.Finish(result);
}

int LoadCameraSettings(CameraSettings& settings) {
    const GroupKey group(kCameraKey);
    const GroupReader read(group.Key());
    read.Text("devname", settings.devname, sizeof settings.devname, "null");
    read.Text("devpath", settings.devpath, sizeof settings.devpath, "null");
    read.Int("devindex", settings.devindex, 0);
    read.Int("type", settings.type, 0);
    read.Int("UnloadedButUsedForZoom", settings.UnloadedButUsedForZoom, 0);
    return 1;
}

int SaveCameraSettings(const CameraSettings& settings, ErrorCode* result) {
    GroupSave group(kCameraKey);
    const HKEY key = group.Key();
    if (!key) return group.Finish(result);
    auto text = [](const char (&field)[kCameraTextSize]) {
        return std::string(field, strnlen(field, kCameraTextSize - 1));
    };
    group.Wrote(CRegistryEx::WriteString(key, "devname", text(settings.devname).c_str()));
    group.Wrote(CRegistryEx::WriteString(key, "devpath", text(settings.devpath).c_str()));
    group.Wrote(CRegistryEx::WriteDword(key, "devindex", static_cast<DWORD>(settings.devindex)));
    group.Wrote(CRegistryEx::WriteDword(key, "type", static_cast<DWORD>(settings.type)));
    group.Wrote(
        CRegistryEx::WriteDword(key, "UnloadedButUsedForZoom", static_cast<DWORD>(settings.UnloadedButUsedForZoom)));
    return group.Finish(result);
}

int LoadSplitterSettings(std::int32_t& width, std::int32_t& height, std::int32_t& scale, std::int32_t& quality) {
    const GroupKey group(kSplitterKey);
    const GroupReader read(group.Key());
    read.Int("cx", width, 320);
    read.Int("cy", height, 240);
    read.Int("scale", scale, 0);
    read.Int("zoom_method", quality, 0);
    return 1;
}

int SaveSplitterSettings(std::int32_t width, std::int32_t height, std::int32_t scale, std::int32_t quality,
                         ErrorCode* result) {
    GroupSave group(kSplitterKey);
    const HKEY key = group.Key();
    if (!key) return group.Finish(result);
    group.Wrote(CRegistryEx::WriteDword(key, "cx", static_cast<DWORD>(width)));
    group.Wrote(CRegistryEx::WriteDword(key, "cy", static_cast<DWORD>(height)));
    group.Wrote(CRegistryEx::WriteDword(key, "scale", static_cast<DWORD>(scale)));
    group.Wrote(CRegistryEx::WriteDword(key, "zoom_method", static_cast<DWORD>(quality)));
    return group.Finish(result);
}

int LoadZoomSettings(ZoomSettings& settings) {
    const GroupKey group(kZoomKey);
    const GroupReader read(group.Key());
    read.Int("zoom_step_digial", settings.digital_step, 1);  // sic: the stored name says "digial"
    read.Int("zoom_step_ieee1394", settings.optical_step, 1);
    read.Int("zoom_method", settings.zoom_method, -1);  // stored as 0xFFFFFFFF: none chosen yet
    return 1;
}

int LoadAutoFraming(std::int32_t& on) {
    const GroupKey group(kZoomKey);
    const GroupReader read(group.Key());
    read.Int("auto_framing", on, 0);
    return 1;
}

int SaveAutoFraming(std::int32_t on, ErrorCode* result) {
    GroupSave group(kZoomKey);
    const HKEY key = group.Key();
    if (!key) return group.Finish(result);
    group.Wrote(CRegistryEx::WriteDword(key, "auto_framing", static_cast<DWORD>(on)));
    return group.Finish(result);
}

int SaveZoomSettings(const ZoomSettings& settings, ErrorCode* result) {
    GroupSave group(kZoomKey);
    const HKEY key = group.Key();
    if (!key) return group.Finish(result);
    group.Wrote(CRegistryEx::WriteDword(key, "zoom_step_digial", static_cast<DWORD>(settings.digital_step)));
    group.Wrote(CRegistryEx::WriteDword(key, "zoom_step_ieee1394", static_cast<DWORD>(settings.optical_step)));
    group.Wrote(CRegistryEx::WriteDword(key, "zoom_method", static_cast<DWORD>(settings.zoom_method)));
    return group.Finish(result);
}

namespace {

std::string PresetKey(const std::string& owner) {
    std::string key = kPresetsKey;
    for (const char c : owner) key += c == '\\' ? '/' : c;
    return key;
}

}  // namespace

int LoadPresetTexts(const std::string& owner, std::string (&texts)[kPresetValueCount]) {
    const std::string suffix = PresetKey(owner);
    const GroupKey group(suffix.c_str());
    const GroupReader read(group.Key());
    for (int i = 0; i < kPresetValueCount; ++i) {
        char buffer[kPresetTextSize] = {};
        read.Text(std::to_string(i + 1).c_str(), buffer, sizeof buffer, "");
        texts[i].assign(buffer, strnlen(buffer, sizeof buffer));
    }
    return 1;
}

int SavePresetText(const std::string& owner, int number, const std::string& text, ErrorCode* result) {
    const std::string suffix = PresetKey(owner);
    GroupSave group(suffix.c_str());
    const HKEY key = group.Key();
    if (!key) return group.Finish(result);
    group.Wrote(CRegistryEx::WriteString(key, std::to_string(number).c_str(), text.c_str()));
    return group.Finish(result);
}

int LoadShortcutKeys(std::vector<std::pair<std::string, std::string>>& keys) {
    const GroupKey group(kShortcutsKey);
    const GroupReader read(group.Key());
    for (auto& [name, text] : keys) {
        char buffer[kShortcutKeysSize] = {};
        read.Text(name.c_str(), buffer, sizeof buffer, text);
        text.assign(buffer, strnlen(buffer, sizeof buffer));
    }
    return 1;
}

int SaveShortcutKeys(const std::vector<std::pair<std::string, std::string>>& keys, ErrorCode* result) {
    GroupSave group(kShortcutsKey);
    const HKEY key = group.Key();
    if (!key) return group.Finish(result);
    for (const auto& [name, text] : keys) group.Wrote(CRegistryEx::WriteString(key, name.c_str(), text.c_str()));
    return group.Finish(result);
}
