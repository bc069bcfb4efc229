// The mount selection dialog on the real mount client and a private
// tools/swivelrig-service: its list, its preselection, "Select", and its
// showing through use_device(-4, ...).
#include "mount/ui/CDialogSelectRig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/dialogs/DialogFixture.h"
#include "mount/ListMountHandles.h"
#include "mount/MountClient.h"
#include "mount/SwivelrigServiceProcess.h"
#include "support/QtWait.h"

namespace {

struct Shown {
    std::vector<std::string> items;
    std::vector<int> values;
    int selected = -1;
};

Shown Read(CDialogSelectRig& dialog) {
    Shown shown;
    auto* list = dialog.Item<QComboBox>(CDialogSelectRig::kIdList);
    for (int i = 0; i < list->count(); ++i) {
        shown.items.push_back(list->itemText(i).toStdString());
        shown.values.push_back(list->itemData(i).toInt());
    }
    shown.selected = list->currentIndex();
    return shown;
}

class SelectRig : public test::DialogFixture {
protected:
    void TearDown() override {
        SetSelectRigPresenter({});
        ReleaseMountClient();
    }
    // The client is told of the first mount plugged in after it registered;
    // a choice made before that notification arrives would be overwritten by it.
    static bool ToldOfFirstMount() { return Uses(0); }
    // A choice ends with two notifications, "removed" for the mount left
    // (which the client takes as its handle for a moment) and "initialized"
    // for the chosen one: the client settles on `handle` once both arrived.
    static bool Uses(int handle) {
        return test::PumpUntil([handle] { return g_swivelrig->GetUsedHandle() == handle; });
    }

    // Runs `dialog` modally; inside the run `answer` reads and drives it.
    // False when the dialog did not end by itself within the limit.
    static bool RunAnswered(CDialogSelectRig& dialog, const std::function<void(CDialogSelectRig&)>& answer) {
        bool timedOut = false;
        QTimer::singleShot(0, &dialog, [&] { answer(dialog); });
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &dialog, [&] {
            timedOut = true;
            dialog.reject();
        });
        limit.start(test::kDialogWaitMs);
        dialog.DoModal();
        return !timedOut;
    }
    static void Pick(CDialogSelectRig& dialog, int entry) {
        dialog.Item<QComboBox>(CDialogSelectRig::kIdList)->setCurrentIndex(entry);
        dialog.Item<QAbstractButton>(CDialogSelectRig::kIdSelect)->click();
    }

    test::SwivelrigServiceProcess service;
};

}  // namespace

TEST_F(SelectRig, ListsEveryDescribedMountAndSelectsTheUsedOne) {
    ASSERT_TRUE(service.Start({"--mount", "0:1.8:A", "--mount", "3::B"})) << service.Stderr();
    ASSERT_TRUE(CreateMountClient("Vistrelo"));
    ASSERT_TRUE(ToldOfFirstMount());
    ASSERT_TRUE(g_swivelrig->use_device(3, true));
    ASSERT_TRUE(Uses(3));

    std::vector<int> handles{7};
    EXPECT_EQ(ListMountHandles(handles), 2);
    EXPECT_EQ(handles, (std::vector<int>{0, 3}));

    CDialogSelectRig dialog(g_swivelrig);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Please Select a Rig");
    Shown shown;
    ASSERT_TRUE(RunAnswered(dialog, [&](CDialogSelectRig& d) {
        shown = Read(d);
        Pick(d, 1);
    }));
    EXPECT_EQ(shown.items, (std::vector<std::string>{"No Swivelrig", "Plug_0: A", "Plug_3: B"}));
    EXPECT_EQ(shown.values, (std::vector<int>{-1, 0, 3}));
    EXPECT_EQ(shown.selected, 2);
    EXPECT_TRUE(Uses(0));
    EXPECT_TRUE(service.WaitForLog([](const nlohmann::json& line) {
        return line.value("kind", "") == "request" && line.value("command", "") == "register_client" &&
               line.value("param", "").find("device_handle=0") != std::string::npos;
    })) << "Select registered the client with the chosen mount";
}

TEST_F(SelectRig, ServiceStoppedLeavesOnlyNoSwivelrigWhichStillCloses) {
    ASSERT_TRUE(service.Start({"--mount", "0:1.8:A"})) << service.Stderr();
    ASSERT_TRUE(CreateMountClient("Vistrelo"));
    service.Terminate();
    std::vector<int> handles{7};
    EXPECT_EQ(ListMountHandles(handles), 0);
    EXPECT_TRUE(handles.empty());

    CDialogSelectRig dialog(g_swivelrig);
    Shown shown;
    ASSERT_TRUE(RunAnswered(dialog, [&](CDialogSelectRig& d) {
        shown = Read(d);
        Pick(d, 0);
    }));
    EXPECT_EQ(shown.items, (std::vector<std::string>{"No Swivelrig"}));
    EXPECT_EQ(shown.selected, 0);
    EXPECT_EQ(g_swivelrig->GetUsedHandle(), -1);
}

TEST_F(SelectRig, WithoutAClientTheListIsEmptyAndSelectOnlyCloses) {
    CDialogSelectRig dialog(nullptr);
    Shown shown;
    ASSERT_TRUE(RunAnswered(dialog, [&](CDialogSelectRig& d) {
        shown = Read(d);
        d.Item<QAbstractButton>(CDialogSelectRig::kIdSelect)->click();
    }));
    EXPECT_TRUE(shown.items.empty());
    std::vector<int> handles{7};
    EXPECT_EQ(ListMountHandles(handles), 0);
    EXPECT_TRUE(handles.empty());
}

TEST_F(SelectRig, UseDeviceMinusFourShowsTheInstalledDialog) {
    ASSERT_TRUE(service.Start({"--mount", "0::A", "--mount", "5::E"})) << service.Stderr();
    ASSERT_TRUE(CreateMountClient("Vistrelo"));
    ASSERT_TRUE(ToldOfFirstMount());
    InstallSelectRigDialog();
    std::vector<std::string> items;
    QTimer::singleShot(0, [&] {
        CDialogSelectRig* shown = nullptr;
        if (!QTest::qWaitFor([&] { return (shown = dynamic_cast<CDialogSelectRig*>(QApplication::activeModalWidget())); },
                             test::kDialogWaitMs))
            return;
        items = Read(*shown).items;
        Pick(*shown, 2);
    });
    EXPECT_TRUE(g_swivelrig->use_device(-4, true));
    EXPECT_EQ(items, (std::vector<std::string>{"No Swivelrig", "Plug_0: A", "Plug_5: E"}));
    EXPECT_TRUE(Uses(5));
}
