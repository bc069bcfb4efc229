// Starts the real vistrelo binary in headless mode, in this test's private
// user folders, beside a private tools/swivelrig-service and a simulated
// camera, and checks how it starts, refuses to start, loads, loses and
// remembers its camera, and ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mount/SwivelrigServiceProcess.h"
#include "platform/registry/Registry.h"
#include "platform/vcam/VcamInstall.h"
#include "platform/vcam/VcamSegment.h"
#include "support/ChildProcess.h"
#include "support/ProgramProcess.h"
#include "support/RegistryProbe.h"
#include "support/TempDir.h"

using namespace platform::vcam;

namespace {

// Sets the scene a start will find, runs the binary, then judges it by its printed text, its exit
// code and the values it leaves in the registry. SetUp writes the camera description and the web
// server setting; a test then starts the service, installs the virtual camera and, where needed,
// edits the driver's shared control block or the remembered camera, before calling Run. That order
// matters, because the program meets these conditions while starting. Runs within one test share
// the registry, service and virtual camera, so what one run saves is what the next one loads.
// Saved values are read after WaitExit, since the program writes them on its way out.
constexpr int kStartLimitMs = 30000;
constexpr int kExitLimitMs = 30000;

constexpr const char* kSimulation = R"({"devices": [
  {"friendly_name": "Desk Cam", "device_path": "sim:desk", "kind": "webcam",
   "capabilities": [{"subtype": "RGB24", "width": 320, "height": 240, "min_frame_interval": 333333}]},
  {"friendly_name": "Hall DV", "device_path": "sim:hall-dv", "kind": "dv_camcorder",
   "capabilities": [{"subtype": "YUY2", "width": 720, "height": 480, "min_frame_interval": 333667}],
   "camcorder": {"zoom_capability": true, "zoom": {"min": 0, "max": 1000, "position": 0, "speed": 500},
                 "focus": {"min": 0, "max": 1000, "position": 500, "speed": 250}, "auto_focus": true,
                 "transport_mode": "stop", "magnification": 4.0}},
  {"friendly_name": "Flaky Cam", "device_path": "sim:flaky", "kind": "webcam", "disappear_after_ms": 1500,
   "capabilities": [{"subtype": "RGB24", "width": 320, "height": 240, "min_frame_interval": 333333}]},
  {"friendly_name": "Replug Cam", "device_path": "sim:replug", "kind": "webcam", "disappear_after_ms": 500,
   "reappear_after_ms": 500,
   "capabilities": [{"subtype": "RGB24", "width": 320, "height": 240, "min_frame_interval": 333333}]},
  {"friendly_name": "Late Cam", "device_path": "sim:late", "kind": "webcam", "appear_after_ms": 3000,
   "capabilities": [{"subtype": "RGB24", "width": 320, "height": 240, "min_frame_interval": 333333}]}]})";

class VistreloProgram : public ::testing::Test {
protected:
    void SetUp() override {
        m_simulation = m_dir.str() + "/simulation.json";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a program can read it.
        std::ofstream(m_simulation) << kSimulation;
        // The web server stays off: tests run side by side and would race for its port.
        regprobe::OpenKey remote("Software\\Quorvanta\\Vistrelo\\Remote");
        regprobe::Write(remote.get(), "server", platform::REG_DWORD, regprobe::Le32(0));
    }
    // The mount argument is handle, version and description, joined by colons: here handle 0,
    // version 1.8.
    void StartService() { ASSERT_TRUE(m_service.Start({"--mount", "0:1.8:Test rig"})); }
    void InstallCamera() { ASSERT_EQ(InstallVirtualCamera(), VcamError::None); }
    // Needs InstallCamera first, because the segment is found through the installed camera's
    // record. An empty holder clears an earlier one: strncpy fills the rest of its count with
    // zeros, so nothing of "somebody-else" remains.
    void SetDriver(const std::string& holder, std::uint32_t version) {
        InstalledCamera installed;
        ASSERT_TRUE(FindVirtualCamera(&installed));
        std::unique_ptr<VcamSegment> segment;
        ASSERT_EQ(VcamSegment::Open(installed.segmentName, &segment), VcamError::None);
        // Declared after the segment, so the lock is released before the segment it refers to is
        // destroyed.
        VcamSegment::ControlLock hold(*segment);
        ASSERT_TRUE(hold.Held());
        std::strncpy(segment->Control()->holder, holder.c_str(), sizeof segment->Control()->holder - 1);
        segment->Control()->driverVersion = version;
    }
    // Gives the value as text, or a marker beginning with "<" when the key or value is absent;
    // callers that only care whether something was saved test that first character.
    std::string Stored(const char* key, const char* value) {
        regprobe::OpenKey open(std::string("Software\\Quorvanta\\Vistrelo\\") + key, false);
        if (!open.get()) return "<no key>";
        const auto stored = regprobe::Read(open.get(), value);
        if (stored.result != platform::ERROR_SUCCESS) return "<no value>";
        // Going through c_str() cuts the text at the first zero byte, dropping a stored
        // terminator. A number comes out as raw bytes, so a DWORD of 0 becomes an empty string,
        // which still differs from the "<" markers.
        return std::string(stored.bytes.begin(), stored.bytes.end()).c_str();
    }
    // One run of the program, killed at the end if it still runs.
    std::unique_ptr<test::ProgramProcess> Run(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{VISTRELO_PATH, "--headless"};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<test::ProgramProcess>(argv,
                                                      std::vector<std::string>{"VISTRELO_SIMULATION=" + m_simulation});
    }

    // Members are destroyed in reverse order, so the service goes before the directory. The
    // programs are locals of the test bodies and are gone before either.
    test::TempDir m_dir{"vistrelo-program"};
    std::string m_simulation;
    test::SwivelrigServiceProcess m_service;
};

}  // namespace

// Removes one obstacle at a time, so that each run gets as far as the next refusal: service,
// virtual camera, holder, driver version. Reordering the steps would let an earlier refusal hide
// the one being checked.
TEST_F(VistreloProgram, RefusedStartsSayWhyWithTheirCaptions) {
    // No service: the "ERROR" box and no window.
    {
        auto program = Run();
        // The virtual camera is absent here as well, so this also pins down that the service is
        // the one reported.
        EXPECT_EQ(program->WaitExit(kExitLimitMs), 1);
        EXPECT_NE(program->Output().find("[ERROR] Unable to register client- 'Quorvanta Swivelrig Service' is not "
                                         "running? Try to run the setup again or restart the computer."),
                  std::string::npos)
            << program->Output();
    }
    StartService();
    // No virtual camera; the remembered camera and the remote settings survive the refused start.
    {
        // The inner block closes both keys before the program starts.
        regprobe::OpenKey camera("Software\\Quorvanta\\Vistrelo\\Camera");
        regprobe::Write(camera.get(), "devname", platform::REG_SZ, regprobe::Bytes("Desk Cam"));
        regprobe::Write(camera.get(), "devpath", platform::REG_SZ, regprobe::Bytes("sim:desk"));
        regprobe::OpenKey remote("Software\\Quorvanta\\Vistrelo\\Remote");
        regprobe::Write(remote.get(), "port", platform::REG_DWORD, regprobe::Le32(9123));
    }
    {
        auto program = Run();
        EXPECT_EQ(program->WaitExit(kExitLimitMs), 1);
        EXPECT_NE(program->Output().find("[Vistrelo] You don't have Vistrelo camera driver installed on your system"),
                  std::string::npos)
            << program->Output();
    }
    EXPECT_EQ(Stored("Camera", "devname"), "Desk Cam");
    {
        regprobe::OpenKey remote("Software\\Quorvanta\\Vistrelo\\Remote", false);
        const auto port = regprobe::Read(remote.get(), "port");
        ASSERT_EQ(port.bytes.size(), 4u);
        // The number is stored low byte first: 9123 is 163 + 35 * 256, so the bytes are 163, 35,
        // 0, 0. The size check above keeps the indexing in range.
        EXPECT_EQ(port.bytes[0] | port.bytes[1] << 8, 9123);
    }
    InstallCamera();
    // Held by another user.
    SetDriver("somebody-else", 150);
    {
        // Version 150 is above the accepted minimum, which leaves the holder as the only reason to
        // refuse.
        auto program = Run();
        EXPECT_EQ(program->WaitExit(kExitLimitMs), 1);
        EXPECT_NE(program->Output().find("[Vistrelo] Vistrelo is currently being used by another user : \n"
                                         "somebody-else\n"),
                  std::string::npos)
            << program->Output();
    }
    // An old driver: 139 refuses, 140 passes.
    SetDriver("", 139);
    {
        // The holder is empty again, so only the version can stop this start.
        auto program = Run();
        EXPECT_EQ(program->WaitExit(kExitLimitMs), 1);
        EXPECT_NE(program->Output().find("[Vistrelo] Vistrelo detected an old version of Vistrelo video capture "
                                         "driver\ninstalled on your system."),
                  std::string::npos)
            << program->Output();
    }
    SetDriver("", 140);
    {
        auto program = Run();
        EXPECT_TRUE(program->WaitFor("vistrelo: running", kStartLimitMs)) << program->Output();
        // A run ended by a signal exits with 0, while a refused start exits with 1.
        program->Signal(SIGTERM);
        EXPECT_EQ(program->WaitExit(kExitLimitMs), 0);
    }
}

TEST_F(VistreloProgram, FirstStartListsCamerasAndASecondInstanceEndsSilently) {
    StartService();
    InstallCamera();
    // The first instance must have reported that it is running before the second starts, or either
    // could be the one to give way.
    auto first = Run();
    ASSERT_TRUE(first->WaitFor("vistrelo: running", kStartLimitMs)) << first->Output();
    const std::string out = first->Output();
    EXPECT_NE(out.find("no camera is remembered"), std::string::npos) << out;
    EXPECT_NE(out.find("  Desk Cam\n"), std::string::npos) << out;
    // The two leading spaces and the line end match a whole list entry, so the program's name
    // elsewhere in the output does not count.
    EXPECT_EQ(out.find("  Vistrelo\n"), std::string::npos) << out;  // the virtual camera is no choice
    auto second = Run();
    EXPECT_EQ(second->WaitExit(kExitLimitMs), 1);
    // Exit code 1 alone would also fit a refused start; the empty output tells the two apart.
    EXPECT_EQ(second->Output(), "");
    EXPECT_FALSE(first->Exited());
    first->Signal(SIGTERM);
    EXPECT_EQ(first->WaitExit(kExitLimitMs), 0);
}

TEST_F(VistreloProgram, ChosenCameraIsRememberedAndLoadsByItselfNextTime) {
    StartService();
    InstallCamera();
    {
        auto program = Run({"--camera", "Desk Cam"});
        ASSERT_TRUE(program->WaitFor("camera 'Desk Cam' loaded", kStartLimitMs)) << program->Output();
        program->Signal(SIGTERM);
        EXPECT_EQ(program->WaitExit(kExitLimitMs), 0) << program->Output();
    }
    // Every group the program saves on its way out.
    EXPECT_EQ(Stored("Camera", "devname"), "Desk Cam");
    EXPECT_EQ(Stored("Camera", "devpath"), "sim:desk");
    EXPECT_NE(Stored("Remote", "port").substr(0, 1), "<");
    // Nothing in the test writes this value, so "pics" is the program's own default being saved.
    EXPECT_EQ(Stored("Snap", "Prefix"), "pics");
    EXPECT_NE(Stored("Zoom", "zoom_method").substr(0, 1), "<");
    {
        // No --camera this time: the name and path saved by the first run are the only source of
        // the choice.
        auto program = Run();
        ASSERT_TRUE(program->WaitFor("camera 'Desk Cam' loaded", kStartLimitMs)) << program->Output();
        EXPECT_EQ(program->Output().find("no camera is remembered"), std::string::npos);
        // SIGINT here, where the first run used SIGTERM: both must end the program with 0.
        program->Signal(SIGINT);
        EXPECT_EQ(program->WaitExit(kExitLimitMs), 0);
    }
}

// A camera that is merely unplugged stays remembered: the run without it says
// so once (no box), writes it back unchanged, and the next start with it
// plugged in loads it. A --camera NAME that names no camera forgets nothing either.
TEST_F(VistreloProgram, RememberedCameraThatIsMissingStaysRememberedAndLoadsWhenBack) {
    StartService();
    InstallCamera();
    {
        regprobe::OpenKey camera("Software\\Quorvanta\\Vistrelo\\Camera");
        regprobe::Write(camera.get(), "devname", platform::REG_SZ, regprobe::Bytes("Gone Cam"));
        regprobe::Write(camera.get(), "devpath", platform::REG_SZ, regprobe::Bytes("sim:gone"));
        regprobe::Write(camera.get(), "devindex", platform::REG_DWORD, regprobe::Le32(3));
    }
    const std::string missing = "the remembered camera 'Gone Cam' is not plugged in";
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--camera", "No Such Cam"}}) {
        auto program = Run(args);
        ASSERT_TRUE(program->WaitFor("vistrelo: running", kStartLimitMs)) << program->Output();
        program->Signal(SIGTERM);
        EXPECT_EQ(program->WaitExit(kExitLimitMs), 0);
        const std::string out = program->Output();
        EXPECT_EQ(out.find("' loaded"), std::string::npos) << out;
        EXPECT_EQ(out.find("["), std::string::npos) << out;  // no message box
        if (args.empty()) {
            const std::size_t said = out.find(missing);
            EXPECT_NE(said, std::string::npos) << out;
            EXPECT_EQ(out.find(missing, said + 1), std::string::npos) << out;  // once
        }
        EXPECT_EQ(Stored("Camera", "devname"), "Gone Cam");
        EXPECT_EQ(Stored("Camera", "devpath"), "sim:gone");
        regprobe::OpenKey camera("Software\\Quorvanta\\Vistrelo\\Camera", false);
        EXPECT_EQ(regprobe::Read(camera.get(), "devindex").bytes, regprobe::Le32(3));
    }
    // Plugged in again.
    std::ofstream(m_simulation) << R"({"devices": [
      {"friendly_name": "Gone Cam", "device_path": "sim:gone", "kind": "webcam",
       "capabilities": [{"subtype": "RGB24", "width": 320, "height": 240, "min_frame_interval": 333333}]}]})";
    auto program = Run();
    ASSERT_TRUE(program->WaitFor("camera 'Gone Cam' loaded", kStartLimitMs)) << program->Output();
    EXPECT_EQ(program->Output().find(missing), std::string::npos);
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitExit(kExitLimitMs), 0);
    EXPECT_EQ(Stored("Camera", "devname"), "Gone Cam");
}

// Settings that cannot be saved at the end (a read-only or a cut database)
// are named with the reason, and the headless run's exit status tells.
TEST_F(VistreloProgram, SettingsThatCannotBeSavedAtExitSaySoAndFailTheRun) {
    StartService();
    InstallCamera();
    const std::string hive = platform::RegistryFilePath();
    struct Damage {
        const char* name;
        std::function<void()> apply;
        const char* reason;
    };
    const Damage damages[] = {
        {"read-only", [&] { ASSERT_EQ(chmod(hive.c_str(), 0400), 0); }, "access denied"},
        {"cut", [&] { ASSERT_EQ(truncate(hive.c_str(), 1000), 0); }, "the registry file is damaged"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        auto program = Run({"--camera", "Desk Cam"});
        ASSERT_TRUE(program->WaitFor("camera 'Desk Cam' loaded", kStartLimitMs)) << program->Output();
        damage.apply();
        program->Signal(SIGTERM);
        EXPECT_EQ(program->WaitExit(kExitLimitMs), 3) << program->Output();
        const std::string out = program->Output();
        const std::string said = "vistrelo: settings could not be saved in " + hive + ": " + damage.reason;
        EXPECT_NE(out.find(said), std::string::npos) << out;
        EXPECT_NE(out.find("Camera"), std::string::npos) << out;
        EXPECT_NE(out.find("Remote"), std::string::npos) << out;
        chmod(hive.c_str(), 0600);
        std::remove(hive.c_str());
        SetUp();  // a fresh hive with the server off
        InstallCamera();
    }
}

// A damaged database ends the start without a box, as before, but says why.
TEST_F(VistreloProgram, DamagedSettingsAtStartEndItAndSayWhy) {
    StartService();
    const std::string hive = platform::RegistryFilePath();
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
    auto program = Run();
    EXPECT_EQ(program->WaitExit(kExitLimitMs), 1);
    const std::string out = program->Output();
    EXPECT_NE(out.find("vistrelo: the settings in " + hive + " cannot be read: the registry file is damaged"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("["), std::string::npos) << out;  // no message box
    EXPECT_EQ(test::ReadFile(hive), std::string(8192, 'x'));  // left as it was
}

TEST_F(VistreloProgram, LostCameraShowsTheAlertAndStaysLoaded) {
    StartService();
    InstallCamera();
    auto program = Run({"--camera", "Flaky Cam"});
    ASSERT_TRUE(program->WaitFor("camera 'Flaky Cam' loaded", kStartLimitMs)) << program->Output();
    EXPECT_TRUE(program->WaitFor("vistrelo: video device lost", kStartLimitMs)) << program->Output();
    EXPECT_FALSE(program->Exited());
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitExit(kExitLimitMs), 0);
    // Losing the device must not wipe the remembered choice, even though the program saves its
    // settings after the loss.
    EXPECT_EQ(Stored("Camera", "devname"), "Flaky Cam");
}

TEST_F(VistreloProgram, AnUnpluggedCameraThatComesBackIsLoadedAgainByItself) {
    StartService();
    InstallCamera();
    auto program = Run({"--camera", "Replug Cam"});
    ASSERT_TRUE(program->WaitFor("camera 'Replug Cam' loaded", kStartLimitMs)) << program->Output();
    ASSERT_TRUE(program->WaitFor("vistrelo: video device lost", kStartLimitMs)) << program->Output();
    EXPECT_TRUE(program->WaitFor("The camera Replug Cam is back and loaded again.", kStartLimitMs))
        << program->Output();
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitExit(kExitLimitMs), 0);
    EXPECT_EQ(Stored("Camera", "devname"), "Replug Cam");
}

TEST_F(VistreloProgram, HeadlessCameraNamedBeforeItIsPluggedInLoadsWhenItAppears) {
    StartService();
    InstallCamera();
    auto program = Run({"--camera", "Late Cam"});
    ASSERT_TRUE(program->WaitFor("no camera named 'Late Cam' yet", kStartLimitMs)) << program->Output();
    EXPECT_TRUE(program->WaitFor("camera 'Late Cam' loaded", kStartLimitMs)) << program->Output();
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitExit(kExitLimitMs), 0);
    EXPECT_EQ(Stored("Camera", "devname"), "Late Cam");
}

TEST_F(VistreloProgram, CamcorderReleasedAsZoomDeviceStaysTheZoomDeviceAcrossARestart) {
    StartService();
    InstallCamera();
    {
        regprobe::OpenKey camera("Software\\Quorvanta\\Vistrelo\\Camera");
        regprobe::Write(camera.get(), "devname", platform::REG_SZ, regprobe::Bytes("Hall DV"));
        regprobe::Write(camera.get(), "devpath", platform::REG_SZ, regprobe::Bytes("sim:hall-dv"));
        // This flag together with zoom method 0 is what makes the program let go of the picture
        // but keep the camcorder for zooming.
        regprobe::Write(camera.get(), "UnloadedButUsedForZoom", platform::REG_DWORD, regprobe::Le32(1));
        regprobe::OpenKey zoom("Software\\Quorvanta\\Vistrelo\\Zoom");
        regprobe::Write(zoom.get(), "zoom_method", platform::REG_DWORD, regprobe::Le32(0));  // the camcorder's zoom
    }
    auto program = Run();
    // Loaded by itself, then released at once: it only serves the optical zoom.
    ASSERT_TRUE(program->WaitFor("camera 'Hall DV' loaded", kStartLimitMs)) << program->Output();
    ASSERT_TRUE(program->WaitFor("vistrelo: camera released", kStartLimitMs)) << program->Output();
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitExit(kExitLimitMs), 0);
    EXPECT_EQ(Stored("Camera", "devname"), "Hall DV");
    regprobe::OpenKey camera("Software\\Quorvanta\\Vistrelo\\Camera", false);
    // Read as raw bytes instead of through Stored, which would turn the number into text. Still 1
    // after the exit means the next start will release the camcorder again.
    const auto flag = regprobe::Read(camera.get(), "UnloadedButUsedForZoom");
    ASSERT_EQ(flag.bytes.size(), 4u);
    EXPECT_EQ(flag.bytes[0], 1);
}

TEST_F(VistreloProgram, SettingsToolRefusesWhileItRunsAndAForcedChangeIsOverwrittenAtTheEnd) {
    StartService();
    InstallCamera();
    const std::string snap = "Software\\Quorvanta\\Vistrelo\\Snap";
    auto program = Run();
    ASSERT_TRUE(program->WaitFor("vistrelo: running", kStartLimitMs)) << program->Output();
    const auto refused = test::ChildProcess::Run(VISTRELO_REG_PATH, {"set", snap, "Prefix", "REG_SZ", "mine"});
    EXPECT_EQ(refused.code, 3) << refused.err;
    EXPECT_NE(refused.err.find("Vistrelo is running for this user"), std::string::npos) << refused.err;
    EXPECT_NE(Stored("Snap", "Prefix"), "mine");
    const auto forced =
        test::ChildProcess::Run(VISTRELO_REG_PATH, {"set", "--force", snap, "Prefix", "REG_SZ", "mine"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_NE(forced.err.find("will overwrite this change"), std::string::npos) << forced.err;
    EXPECT_EQ(Stored("Snap", "Prefix"), "mine");
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitExit(kExitLimitMs), 0);
    EXPECT_EQ(Stored("Snap", "Prefix"), "pics");  // what the warning said
    const auto after = test::ChildProcess::Run(VISTRELO_REG_PATH, {"set", snap, "Prefix", "REG_SZ", "mine"});
    EXPECT_EQ(after.code, 0) << after.err;
    EXPECT_EQ(Stored("Snap", "Prefix"), "mine");
}

TEST_F(VistreloProgram, ARejectedSimulationFileSaysWhichEntryAndWhyWithoutTheTrace) {
    StartService();
    InstallCamera();
    std::ofstream(m_simulation, std::ios::trunc) << R"({"devices": [{"friendly_name": "Desk Cam",
        "capabilities": [{"subtype": "RGB24", "width": "320", "height": 240, "min_frame_interval": 333333}]}]})";
    auto program = Run();
    ASSERT_TRUE(program->WaitFor("vistrelo: running", kStartLimitMs)) << program->Output();
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitExit(kExitLimitMs), 0);
    const std::string out = program->Output();
    EXPECT_NE(out.find("vistrelo: the simulation file " + m_simulation +
                       " is not used: devices[0].capabilities[0]: width must be a whole number, not \"320\"\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("  Desk Cam\n"), std::string::npos) << out;
}
