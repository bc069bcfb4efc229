/*
 * Turns short device descriptions into a simulated capture provider for tests that open dialogs.
 * Tests build entries with SimDevice or VirtualCamera and pass them to Install, which joins them
 * into one JSON document, parses it and registers the result. Providers and presenters are shared
 * beyond a single test, so the destructor removes them for the next one.
 */
#pragma once
// A Qt application with the GUI thread's message pump, and simulated capture
// devices described as the simulation file does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/capture/CSimulationProvider.h"
#include "platform/capture/SimulationFile.h"
#include "platform/media/DeviceProviders.h"
#include "platform/message/MessageBox.h"
#include "platform/ui/CMenu.h"
#include "support/QtTestApp.h"

namespace test {

inline constexpr int kDialogWaitMs = 10000;

// One device of the simulation file; `kind` webcam, dv_camcorder or virtual_camera.
inline std::string SimDevice(const std::string& name, const std::string& path, const std::string& kind,
                             const std::string& subtype = "RGB24") {
    // The arguments go into the JSON unescaped, so a quote or backslash in a name would break
    // parsing.
    return R"({"friendly_name": ")" + name + R"(", "device_path": ")" + path + R"(", "kind": ")" + kind +
           R"(", "capabilities": [{"subtype": ")" + subtype +
           R"(", "width": 320, "height": 240, "min_frame_interval": 100000}]})";
}
inline std::string VirtualCamera() { return SimDevice("Vistrelo", "sim:vistrelo", "virtual_camera"); }

class DialogFixture : public ::testing::Test {
protected:
    DialogFixture() { qputenv("QT_FONT_DPI", "96"); }
    ~DialogFixture() override {
        platform::SetMessageBoxPresenter({});
        platform::ui::CMenu::SetPopupPresenter({});
        for (auto& p : platform::DeviceProviders::All()) platform::DeviceProviders::Remove(p);
    }

    void Install(const std::vector<std::string>& devices) {
        std::string json = "{\"devices\": [";
        // No comma goes before the first entry, and an empty list gives a valid empty array.
        for (std::size_t i = 0; i < devices.size(); ++i) json += (i ? "," : "") + devices[i];
        json += "]}";
        std::vector<platform::capture::SimulatedDevice> parsed;
        std::string error;
        // A failed ASSERT leaves only Install; the calling test carries on without the devices.
        ASSERT_TRUE(platform::capture::ParseSimulation(json, &parsed, &error)) << error;
        platform::DeviceProviders::Add(std::make_shared<platform::capture::CSimulationProvider>(std::move(parsed)));
    }

    test::QtTestApp qt;
};

}  // namespace test
