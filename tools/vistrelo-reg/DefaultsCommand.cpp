// `vistrelo-reg defaults`: writes every settings group as the program would
// after its first start, so that a user can see and edit them before that.
// Values already stored stay as they are: each group is loaded (taking its
// defaults where a value is missing) and saved back, exactly as the program's
// own load and save do, including the video source tree.
#include <cstdint>
#include <cstdio>

#include "Commands.h"
#include "app/store/AppName.h"
#include "app/store/SettingsStore.h"
#include "platform/registry/Registry.h"
#include "settings/CSettings.h"

namespace vistrelo_reg {
namespace {

constexpr std::uint32_t kSaveAllOptions = 3;  // the mask the program saves with

}  // namespace

int RunDefaults(const Args&) {
    SnapSettings snap{};
    LoadSnapSettings(snap);
    SaveSnapSettings(snap);

    RemoteSettings remote{};
    LoadRemoteSettings(remote);
    SaveRemoteSettings(remote);

    CameraSettings camera{};
    LoadCameraSettings(camera);
    SaveCameraSettings(camera);

    std::int32_t width = 0, height = 0, scale = 0, quality = 0;
    LoadSplitterSettings(width, height, scale, quality);
    SaveSplitterSettings(width, height, scale, quality);

    ZoomSettings zoom{};
    LoadZoomSettings(zoom);
    SaveZoomSettings(zoom);

    // The group saves report nothing, so the video source tree, whose load and
    // save do report, tells whether the hive could be written at all.
    CSettings videoSource;
    videoSource.SetKey(platform::HKEY_CURRENT_USER, AppRegistryKey("\\VideoSource"));
    platform::ErrorCode rc = videoSource.Load();
    if (rc == platform::ERROR_SUCCESS) rc = videoSource.Save(kSaveAllOptions);
    if (rc != platform::ERROR_SUCCESS) {
        std::fprintf(stderr, "vistrelo-reg: defaults: the registry failed (error %d)\n", rc);
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace vistrelo_reg
