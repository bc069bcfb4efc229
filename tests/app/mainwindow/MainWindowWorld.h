#pragma once
// What a main window under test finds around it: the virtual camera
// installed, the web server off (tests run side by side and would race for
// its port), and every message box answered with OK and noted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/message/MessageBox.h"
#include "platform/vcam/VcamInstall.h"
#include "platform/vcam/filter/CVcamDeviceProvider.h"
#include "support/RegistryProbe.h"
#include "video/VirtualDriver.h"

namespace test {

inline void PrepareMainWindowWorld(std::vector<std::string>* boxes) {
    UseVirtualDriverLink();
    platform::vcam::InstallVcamDeviceProvider();
    ASSERT_EQ(platform::vcam::InstallVirtualCamera(), platform::vcam::VcamError::None);
    regprobe::OpenKey remote("Software\\Quorvanta\\Vistrelo\\Remote");
    regprobe::Write(remote.get(), "server", platform::REG_DWORD, regprobe::Le32(0));
    platform::SetMessageBoxPresenter([boxes](const platform::MessageBoxRequest& box) {
        boxes->push_back(box.caption + ": " + box.text);
        return platform::IDOK;
    });
}

}  // namespace test
