// `vistrelo-reg defaults`: writes every settings group as the program would
// after its first start, so that a user can see and edit them before that.
// Values already stored stay as they are: each group is loaded (taking its
// defaults where a value is missing) and saved back, exactly as the program's
// own load and save do, including the video source tree. The folder defaults
// are those of the program, not of this tool (platform/kernel/Paths.h).
#include <cstdint>
#include <memory>
#include <string>

#include "Commands.h"
#include "store/AppName.h"
#include "store/SettingsStore.h"
#include "platform/registry/RegTransaction.h"
#include "platform/registry/Registry.h"
#include "settings/CSettings.h"

namespace vistrelo_reg {
namespace {

constexpr std::uint32_t kSaveAllOptions = 3;  // the mask the program saves with

}  // namespace

int RunDefaults(const Args&, const Options&) {
    // All groups in one transaction: a read-only or damaged hive fails here
    // with the reason, and a kill or a failure half-way leaves nothing half done.
    std::unique_ptr<platform::RegTransaction> transaction;
    platform::ErrorCode rc = platform::RegTransaction::Begin(transaction);
    if (rc != platform::ERROR_SUCCESS) return HiveFailure("defaults", "cannot write the settings", rc);

    struct Step {
        const char* group;
        platform::ErrorCode rc = platform::ERROR_SUCCESS;
    };
    // The VISCA listener's values live in the Remote key beside the web server's.
    Step steps[] = {{"Snap"}, {"Remote"}, {"Camera"}, {"Splitter"}, {"Zoom"}, {"VideoSource"}, {"Remote"}};

    SnapSettings snap{};
    LoadSnapSettings(snap);
    SaveSnapSettings(snap, &steps[0].rc);

    RemoteSettings remote{};
    LoadRemoteSettings(remote);
    SaveRemoteSettings(remote, &steps[1].rc);

    CameraSettings camera{};
    LoadCameraSettings(camera);
    SaveCameraSettings(camera, &steps[2].rc);

    std::int32_t width = 0, height = 0, scale = 0, quality = 0;
    LoadSplitterSettings(width, height, scale, quality);
    SaveSplitterSettings(width, height, scale, quality, &steps[3].rc);

    ZoomSettings zoom{};
    LoadZoomSettings(zoom);
    SaveZoomSettings(zoom, &steps[4].rc);

    CSettings videoSource;
    videoSource.SetKey(platform::HKEY_CURRENT_USER, AppRegistryKey("\\VideoSource"));
    steps[5].rc = videoSource.Load();
    if (steps[5].rc == platform::ERROR_SUCCESS) steps[5].rc = videoSource.Save(kSaveAllOptions);

    ViscaSettings visca{};
    LoadViscaSettings(visca);
    SaveViscaSettings(visca, &steps[6].rc);

    for (const Step& step : steps) {
        if (step.rc != platform::ERROR_SUCCESS)
            return HiveFailure("defaults", std::string("cannot write the group ") + step.group, step.rc);
    }
    rc = transaction->Commit();
    if (rc != platform::ERROR_SUCCESS) return HiveFailure("defaults", "cannot write the settings", rc);
    return kExitOk;
}

}  // namespace vistrelo_reg
