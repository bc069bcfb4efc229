// The pan/tilt/zoom options dialog on the real command layer: its Refresh,
// radios and lists without devices, the mount cases against a private
// tools/swivelrig-service through the real mount client, and "Select" through
// the device dialog on a simulated camcorder.
#include "ptz/ui/CSelectZoomMethod.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "app/CLoadVideoDevice.h"
#include "app/dialogs/DialogFixture.h"
#include "store/SettingsStore.h"
#include "mount/MountClient.h"
#include "mount/SwivelrigServiceProcess.h"
#include "ptz/PanTiltZoomWrapper.h"
#include "support/QtWait.h"

using namespace platform;
using Dialog = CSelectZoomMethod;

namespace {

// Keeps the list's own order, so the comparisons below check the position of each entry as well as
// its text.
std::vector<std::string> Entries(QComboBox* list) {
    std::vector<std::string> entries;
    for (int i = 0; i < list->count(); ++i) entries.push_back(list->itemText(i).toStdString());
    return entries;
}

class ZoomOptions : public test::DialogFixture {
protected:
    void TearDown() override {
        // The dialog goes first because it was given a pointer to the layer. The layer stops next,
        // and only then is the mount client released. The two globals outlive a test, so they are
        // put back to "no mount" for the next one.
        dialog.reset();
        ptz.Stop();
        ReleaseMountClient();
        g_swivelrig_ready = 0;
        g_swivelrig_version.Set("");
    }

    void Make() {
        dialog = std::make_unique<Dialog>();
        dialog->SetPanTiltZoom(&ptz);
        dialog->SetDevicePicker(PickZoomDevice);
        ASSERT_TRUE(dialog->Create());
    }
    QComboBox* List(int id) const { return dialog->Item<QComboBox>(id); }
    bool Enabled(int id) const { return dialog->GetDlgItem(id)->isEnabled(); }
    bool Checked(int id) const { return dialog->IsDlgButtonChecked(id); }
    // As the user picks entry `entry` of a list.
    void Choose(int id, int entry) {
        List(id)->setCurrentIndex(entry);
        emit List(id)->activated(entry);
    }
    void Click(int id) { dialog->Item<QAbstractButton>(id)->click(); }

    // A mount plugged in as `spec` ("3:1.7:Rig"), the client registered and
    // the dialog told of the mount as it is at creation.
    void WithMount(const std::string& spec) {
        // The order matters: the service must be running before the client is created, and the
        // client must exist before the layer starts and the dialog is made. In the spec the first
        // part is the number that "remove 3" later uses, and the second is the version that
        // decides between speed and digital zoom commands.
        ASSERT_TRUE(service.Start({"--mount", spec})) << service.Stderr();
        ASSERT_TRUE(CreateMountClient("Vistrelo"));
        ASSERT_TRUE(ptz.Start());
        Make();
        // The notification arrives through the event loop, and the dialog and the layer take it
        // separately. Waiting for only one of them could let a test click while the other still
        // knows no mount.
        ASSERT_TRUE(test::PumpUntil([&] { return Enabled(Dialog::kIdMountCommands) && ptz.IsMountZoomAvailable(); }))
            << "the mount's notification reached the dialog and the layer";
    }
    // The mount's requests other than the client's own bookkeeping, "command=param".
    std::vector<std::string> SentCommands() const {
        // Works on a snapshot of the service's log, in the order in which the requests stand
        // there.
        std::vector<std::string> texts;
        for (const auto& request : service.Requests()) {
            const std::string command = request.value("command", "");
            // rfind with position 0 can match only at the start of the string, so this is a prefix
            // test: "get_..." and "register_..." requests are left out.
            if (command.rfind("get_", 0) == 0 || command.rfind("register_", 0) == 0) continue;
            const std::string param = request.value("param", "");
            // A request without a parameter is given as the bare command, so "led" with "off"
            // becomes "led=off" while "flushbuffer" stays as it is.
            texts.push_back(param.empty() ? command : command + "=" + param);
        }
        return texts;
    }
    // The service runs in its own process, so a request shows up in its log some time after the
    // click. The log is read afresh on each round, and a match anywhere in it counts, including a
    // request sent before this call.
    bool WaitSent(const std::string& text) {
        return test::PumpUntil([&] {
            const auto sent = SentCommands();
            return std::find(sent.begin(), sent.end(), text) != sent.end();
        });
    }

    test::SwivelrigServiceProcess service;
    PanTiltZoomWrapper ptz;
    std::unique_ptr<Dialog> dialog;
};

}  // namespace

TEST_F(ZoomOptions, WithoutDevicesOnlyDigitalIsOfferedAndItsStepIsKept) {
    // Neither the service nor the layer is started here, so the dialog meets a layer without a
    // mount or a camcorder.
    Make();
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Set Pan / Tilt / Zoom Options");
    EXPECT_TRUE(dialog->isHidden());
    EXPECT_EQ(Entries(List(Dialog::kIdStep)), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(Entries(List(Dialog::kIdSpeed)), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(List(Dialog::kIdMountCommands)->count(), 0);

    // The step is set on the layer, past the dialog; Refresh is what brings it into the list.
    ptz.SetDigitalZoomStep(4);
    dialog->Refresh();
    EXPECT_TRUE(Checked(Dialog::kIdDigital));
    EXPECT_EQ(List(Dialog::kIdStep)->currentText().toStdString(), "4");
    EXPECT_EQ(dialog->GetDlgItemText(Dialog::kIdZoomDevice), "No FireWire Optical Zoom Device");
    for (const int id : {Dialog::kIdFireWire, Dialog::kIdGantryx, Dialog::kIdSpeed, Dialog::kIdSpeedLabel,
                         Dialog::kIdMountCommands})
        EXPECT_FALSE(Enabled(id)) << id;

    // A new step with "Digital" checked goes to the layer and into the registry.
    Choose(Dialog::kIdStep, 6);
    // The step list starts at "1", so a step is its index plus one: entry 6 is step 7. The speed
    // list starts at "0", so there index and speed are equal.
    EXPECT_EQ(ptz.GetDigitalZoomStep(), 7);
    // Read back while the dialog is still in use, which shows that the choice is stored at once
    // and not on "Close".
    ZoomSettings stored{};
    LoadZoomSettings(stored);
    EXPECT_EQ(stored.zoom_method, ZOOM_DIGITAL);
    EXPECT_EQ(stored.digital_step, 7);

    // "Close" and Esc only hide it; it keeps its state.
    dialog->show();
    Click(IDOK);
    EXPECT_TRUE(dialog->isHidden());
    dialog->show();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog->isHidden());
    EXPECT_EQ(List(Dialog::kIdStep)->currentText().toStdString(), "7");
}

TEST_F(ZoomOptions, MountWithZoomSpeedEnablesGantryxAndSendsItsSettings) {
    // Version 1.7 is the case with a zoom speed; 1.8, in the next test, has two digital zoom
    // commands instead.
    WithMount("3:1.7:Rig Seven");
    EXPECT_TRUE(Enabled(Dialog::kIdGantryx));
    EXPECT_TRUE(Enabled(Dialog::kIdSpeed));
    EXPECT_TRUE(Enabled(Dialog::kIdSpeedLabel));
    EXPECT_EQ(Entries(List(Dialog::kIdMountCommands)),
              (std::vector<std::string>{"led=on", "led=off", "buffering=on", "buffering=off", "flushbuffer",
                                        "pan_tilt_step_size=1", "pan_tilt_step_size=2", "pan_tilt_step_size=3",
                                        "pan_tilt_step_size=4", "pan_tilt_step_size=5"}));
    EXPECT_EQ(List(Dialog::kIdMountCommands)->currentIndex(), 0);

    // "Gantryx" shows the mount's own step (1) and speed (1), and the layer takes the method.
    Click(Dialog::kIdGantryx);
    EXPECT_EQ(ptz.GetZoomMethod(), ZOOM_MOUNT);
    EXPECT_EQ(List(Dialog::kIdStep)->currentIndex(), 0);
    EXPECT_EQ(List(Dialog::kIdSpeed)->currentIndex(), 1);

    // Index 2 of the step list is step 3 and index 4 of the speed list is speed 4, hence
    // "zoom_step_size=3" and "LANC_zoom_speed=4" below. Index 1 of the commands is "led=off".
    Choose(Dialog::kIdStep, 2);
    Choose(Dialog::kIdSpeed, 4);
    Choose(Dialog::kIdMountCommands, 1);
    // Waits for the last of the three choices. Requests are expected in the order they were made,
    // so once this one is in the log the two before it must be there too, and a single snapshot is
    // enough for them.
    ASSERT_TRUE(WaitSent("led=off"));
    const auto sent = SentCommands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "zoom_step_size=3"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "LANC_zoom_speed=4"), sent.end());

    // Refresh reads the mount's settings back.
    List(Dialog::kIdStep)->setCurrentIndex(9);
    // Entries 9 and 0 are deliberately wrong and set without the activated signal. Refresh has to
    // replace them with 2 and 4, the values chosen above.
    List(Dialog::kIdSpeed)->setCurrentIndex(0);
    dialog->Refresh();
    EXPECT_TRUE(Checked(Dialog::kIdGantryx));
    EXPECT_FALSE(Checked(Dialog::kIdDigital));
    EXPECT_EQ(List(Dialog::kIdStep)->currentIndex(), 2);
    EXPECT_EQ(List(Dialog::kIdSpeed)->currentIndex(), 4);

    // Back to "Digital": the speed is the mount's business no more.
    Click(Dialog::kIdDigital);
    EXPECT_EQ(ptz.GetZoomMethod(), ZOOM_DIGITAL);
    EXPECT_FALSE(Enabled(Dialog::kIdSpeed));
    EXPECT_FALSE(Enabled(Dialog::kIdSpeedLabel));
}

TEST_F(ZoomOptions, MountWithDigitalZoomOffersItsTwoCommandsButNoSpeed) {
    WithMount("3:1.8:Rig Eight");
    EXPECT_TRUE(Enabled(Dialog::kIdGantryx));
    EXPECT_FALSE(Enabled(Dialog::kIdSpeed));
    EXPECT_FALSE(Enabled(Dialog::kIdSpeedLabel));
    const auto entries = Entries(List(Dialog::kIdMountCommands));
    // Checked with ASSERT because the next lines index entries 10 and 11. The count is the ten
    // commands of the 1.7 mount plus the two for digital zoom.
    ASSERT_EQ(entries.size(), 12u);
    EXPECT_EQ(entries[10], "digital_zoom=on");
    EXPECT_EQ(entries[11], "digital_zoom=off");

    // A speed chosen without the speed model sends nothing.
    Click(Dialog::kIdGantryx);
    Choose(Dialog::kIdSpeed, 3);
    // Serves as a marker: it is chosen after the speed, so when "digital_zoom=on" has arrived, a
    // speed request would already be in the log as well.
    Choose(Dialog::kIdMountCommands, 10);
    ASSERT_TRUE(WaitSent("digital_zoom=on"));
    for (const std::string& text : SentCommands()) EXPECT_EQ(text.rfind("LANC_zoom_speed", 0), std::string::npos);
}

TEST_F(ZoomOptions, RemovedMountFallsBackToDigitalInTheDialogOnly) {
    WithMount("3:1.7:Rig Seven");
    Click(Dialog::kIdGantryx);
    // Makes sure the mount was really the method in use; otherwise the fall back to "Digital"
    // below would prove nothing.
    ASSERT_EQ(ptz.GetZoomMethod(), ZOOM_MOUNT);

    // The number is the first part of the spec given to WithMount.
    service.Control("remove 3");
    ASSERT_TRUE(test::PumpUntil([&] { return !Enabled(Dialog::kIdGantryx); }));
    EXPECT_TRUE(Checked(Dialog::kIdDigital));
    EXPECT_FALSE(Checked(Dialog::kIdGantryx));
    for (const int id : {Dialog::kIdSpeed, Dialog::kIdSpeedLabel, Dialog::kIdMountCommands})
        EXPECT_FALSE(Enabled(id)) << id;
    // The layer keeps the stored method until it chooses again.
    EXPECT_EQ(ptz.GetZoomMethod(), ZOOM_MOUNT);
    // The ready flag is waited for on its own, since the dialog's controls being disabled does not
    // show that the flag is down too. The next step needs a mount that is known to be gone.
    ASSERT_TRUE(test::PumpUntil([&] { return g_swivelrig_ready == 0; }));

    // A command chosen now is dropped.
    const std::size_t before = SentCommands().size();
    // Sizes are compared, not contents, because the earlier click on "Gantryx" may have left
    // requests of its own in the log.
    Choose(Dialog::kIdMountCommands, 0);
    EXPECT_EQ(SentCommands().size(), before);
}

TEST_F(ZoomOptions, SelectTakesTheCamcorderChosenInTheDeviceDialog) {
    Install({test::VirtualCamera(), test::SimDevice("DV Cam", "sim:dv", "dv_camcorder")});
    ASSERT_TRUE(ptz.Start());
    Make();
    bool answered = false;
    // The click on "Select" opens a modal dialog and does not return until that is closed. The
    // timer is set beforehand so that the answer runs inside the modal dialog's own event loop.
    QTimer::singleShot(0, [&] {
        CLoadVideoDevice* devices = nullptr;
        // The assignment inside the condition is intended: the cast gives null while no modal
        // widget is up or while it is of another type, and the wait goes on. The second wait lets
        // the device list fill before OK is pressed.
        if (!QTest::qWaitFor([&] { return (devices = dynamic_cast<CLoadVideoDevice*>(QApplication::activeModalWidget())); },
                             test::kDialogWaitMs) ||
            !QTest::qWaitFor([&] { return devices->Collected(); }, test::kDialogWaitMs))
            return;
        // The title check is carried out in a variable, because an ASSERT in the lambda would
        // leave only the lambda and not the test. It also stays false when the dialog never came
        // up.
        answered = devices->windowTitle() == "Load FireWire Optical Zoom Device";
        // No row is picked first, so OK takes whatever the dialog has selected by itself; the path
        // check below expects the camcorder, not the virtual camera.
        devices->Item<QAbstractButton>(IDOK)->click();
    });
    Click(Dialog::kIdSelectDevice);
    ASSERT_TRUE(answered);
    ASSERT_TRUE(ptz.IsFireWireZoomAvailable());
    DeviceRecord device;
    ptz.GetZoomDevice(device);
    EXPECT_EQ(device.path, "sim:dv");

    dialog->Refresh();
    EXPECT_TRUE(Enabled(Dialog::kIdFireWire));
    EXPECT_EQ(dialog->GetDlgItemText(Dialog::kIdZoomDevice), "DV Cam");
    Click(Dialog::kIdFireWire);
    EXPECT_EQ(ptz.GetZoomMethod(), ZOOM_IEEE1394);
}
