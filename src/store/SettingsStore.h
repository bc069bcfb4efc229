#pragma once
// The load and save of each settings group under "Software\Quorvanta\Vistrelo":
// every value name, type, default and load rule is in SettingsStore.cpp, in
// the order in which the values are read and written.
//
// Error model: every operation returns 1. A key that cannot be opened or
// created (a corrupt or unreadable hive) leaves every field of a load at its
// default and makes a save write nothing; the reason goes to the debug trace.
// Each save is one registry transaction: it writes the whole group or, when
// any write fails, nothing. A caller that must know (vistrelo-reg) passes
// `result`, which gets ERROR_SUCCESS or the registry's error.
// Thread rule: the user-interface thread; the records are the caller's. The
// failure list has a lock of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/CameraSettings.h"
#include "store/RemoteSettings.h"
#include "store/SnapSettings.h"
#include "store/ViscaSettings.h"
#include "store/ZoomSettings.h"
#include "platform/kernel/ErrorCodes.h"

// The password is read into a buffer of this size before its first 19
// characters go into RemoteSettings::password.
inline constexpr std::size_t kPasswordReadSize = 256;

// Port rule on load: below the first -> the first, above the last -> the last.
inline constexpr std::uint32_t kRemotePortLowest = 9000;
inline constexpr std::uint32_t kRemotePortHighest = 65535;

// A group save that did not go through. Every failure is kept, whether its
// caller looked at `result` or not, so that the program can tell at its end
// what was lost.
struct SaveFailure {
    std::string group;  // the key below "...\Vistrelo": "Snap", "Remote", ...
    platform::ErrorCode error;
};
// The failures since the last call, oldest first; the list is empty afterwards.
std::vector<SaveFailure> TakeSaveFailures();

// Where snapshots go until the user picks another folder: a folder named
// after the program in the user's pictures folder (platform/kernel/Paths.h),
// made by the Snapshot dialog when it first saves there. The single image's
// default is kDefaultSingleImageName in it.
std::string DefaultSnapshotFolder();
inline constexpr const char* kDefaultSingleImageName = "mypic.jpg";

int LoadSnapSettings(SnapSettings& settings);
int SaveSnapSettings(const SnapSettings& settings, platform::ErrorCode* result = nullptr);

// The password is stored protected (platform/protect) as the REG_BINARY value
// "password"; a plain REG_SZ "password" of an earlier installation is read as
// the password and replaced by the protected form at the next save.
int LoadRemoteSettings(RemoteSettings& settings);
int SaveRemoteSettings(const RemoteSettings& settings, platform::ErrorCode* result = nullptr);

// Beside the web server's values: "visca" (off by default), "visca_port"
// (1..65535, else the default) and "visca_address" (the loopback when empty).
int LoadViscaSettings(ViscaSettings& settings);
int SaveViscaSettings(const ViscaSettings& settings, platform::ErrorCode* result = nullptr);

int LoadCameraSettings(CameraSettings& settings);
int SaveCameraSettings(const CameraSettings& settings, platform::ErrorCode* result = nullptr);

// The output width and height, the scale-to-output flag and the digital-zoom
// quality (0 low, 1 high), stored as "cx", "cy", "scale" and "zoom_method".
int LoadSplitterSettings(std::int32_t& width, std::int32_t& height, std::int32_t& scale, std::int32_t& quality);
int SaveSplitterSettings(std::int32_t width, std::int32_t height, std::int32_t scale, std::int32_t quality,
                         platform::ErrorCode* result = nullptr);

int LoadZoomSettings(ZoomSettings& settings);
int SaveZoomSettings(const ZoomSettings& settings, platform::ErrorCode* result = nullptr);

// Whether the auto-framing is on (1) or off (0, the default): the REG_DWORD
// "auto_framing" beside the zoom settings, written on its own.
int LoadAutoFraming(std::int32_t& on);
int SaveAutoFraming(std::int32_t on, platform::ErrorCode* result = nullptr);

// Camera presets: one key per owner (a camera or a mount) under "Presets",
// holding REG_SZ values "1".."9", each a preset's text (ptz/PtzPreset.h).
// A preset that was never stored loads as an empty text. A backslash in the
// owner's name would open a deeper key, so it is stored as "/".
inline constexpr int kPresetValueCount = 9;
int LoadPresetTexts(const std::string& owner, std::string (&texts)[kPresetValueCount]);
int SavePresetText(const std::string& owner, int number, const std::string& text,
                   platform::ErrorCode* result = nullptr);

// Global shortcuts: the REG_SZ values of "Shortcuts", one per shortcut, each
// its keys as QKeySequence portable text ("Ctrl+Alt+Right"); an empty text is
// a shortcut the user turned off. `keys` holds (value name, default) on the
// way in and (value name, stored or default) on the way out.
inline constexpr std::size_t kShortcutKeysSize = 64;
int LoadShortcutKeys(std::vector<std::pair<std::string, std::string>>& keys);
int SaveShortcutKeys(const std::vector<std::pair<std::string, std::string>>& keys,
                     platform::ErrorCode* result = nullptr);
