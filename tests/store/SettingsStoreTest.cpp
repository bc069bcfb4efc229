#include "store/SettingsStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "store/AppName.h"
#include "platform/kernel/Paths.h"
#include "platform/protect/Protect.h"
#include "support/PicturesHome.h"
#include "support/RegistryProbe.h"

using namespace regprobe;

namespace {

const std::string kRoot = "Software\\Quorvanta\\Vistrelo";

std::vector<std::uint8_t> Protected(const std::string& plain) {
    std::vector<std::uint8_t> blob;
    EXPECT_EQ(platform::ProtectData(Bytes(plain), blob), ERROR_SUCCESS);
    return blob;
}

std::vector<std::uint8_t> Sz(const std::string& text) {
    auto bytes = Bytes(text);
    bytes.push_back(0);
    return bytes;
}

template <typename Record>
Record Garbage() {
    Record record;
    std::memset(&record, 0x5A, sizeof record);
    return record;
}

RemoteSettings SomeRemote() {
    RemoteSettings remote{};
    remote.port = 9100;
    remote.server = 0;
    remote.pan_tilt = 1;
    remote.zoom = 0;
    remote.focus = 1;
    remote.rec = 0;
    remote.snap = 1;
    std::strcpy(remote.password, "secret");
    return remote;
}

// Every test starts from a user who never ran the program.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        const ErrorCode result = RegDeleteTree(HKEY_CURRENT_USER, kRoot.c_str());
        ASSERT_TRUE(result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) << result;
    }
};

}  // namespace

TEST(AppName, GivesTheRegistryRoot) {
    EXPECT_STREQ(AppName, "Vistrelo");
    EXPECT_EQ(AppRegistryKey("\\Snap"), "Software\\Quorvanta\\Vistrelo\\Snap");
}

TEST_F(SettingsStore, AFreshUserGetsTheSnapDefaults) {
    test::PicturesHome home;
    SnapSettings snap = Garbage<SnapSettings>();
    EXPECT_EQ(LoadSnapSettings(snap), 1);
    const std::string folder = home.str() + "/Pictures/Vistrelo";
    EXPECT_STREQ(snap.UseVistreloSize, "yes");
    EXPECT_STREQ(snap.IsAuto, "yes");
    EXPECT_EQ(std::string(snap.AutoFolder), folder);
    EXPECT_STREQ(snap.Prefix, "pics");
    EXPECT_STREQ(snap.Index, "0000");
    EXPECT_EQ(std::string(snap.SingleImage), folder + "/mypic.jpg");
}

// The snapshot folders follow the desktop's pictures folder, never the
// program's own (which the web server serves); loading makes no folder.
TEST_F(SettingsStore, TheFolderDefaultsFollowTheDesktopsPicturesFolder) {
    struct Case {
        const char* setting;  // XDG_PICTURES_DIR in user-dirs.dirs; empty: no such file
        const char* below;    // the default folder below the home folder
    };
    const Case cases[] = {
        {"", "/Pictures/Vistrelo"},
        {"$HOME/Bilder", "/Bilder/Vistrelo"},
        {"$HOME/", "/Pictures/Vistrelo"},  // the home folder itself: none is set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        test::PicturesHome home(c.setting);
        SnapSettings snap{};
        LoadSnapSettings(snap);
        EXPECT_EQ(std::string(snap.AutoFolder), home.str() + c.below);
        EXPECT_EQ(std::string(snap.SingleImage), home.str() + c.below + "/mypic.jpg");
        EXPECT_EQ(DefaultSnapshotFolder(), home.str() + c.below);
        EXPECT_FALSE(std::filesystem::exists(home.str() + c.below));
    }
}

TEST_F(SettingsStore, AFreshUserGetsTheRemoteDefaults) {
    RemoteSettings remote = Garbage<RemoteSettings>();
    EXPECT_EQ(LoadRemoteSettings(remote), 1);
    EXPECT_EQ(remote.server, 1u);
    EXPECT_EQ(remote.port, 9000u);
    EXPECT_EQ(remote.pan_tilt, 1u);
    EXPECT_EQ(remote.zoom, 1u);
    EXPECT_EQ(remote.focus, 1u);
    EXPECT_EQ(remote.rec, 1u);
    EXPECT_EQ(remote.snap, 1u);
    EXPECT_STREQ(remote.password, "");
}

TEST_F(SettingsStore, ViscaIsOffOnTheLoopbackUntilTheUserSaysOtherwise) {
    ViscaSettings visca = Garbage<ViscaSettings>();
    LoadViscaSettings(visca);
    EXPECT_EQ(visca.on, 0u);
    EXPECT_EQ(visca.port, 52381u);
    EXPECT_STREQ(visca.address, "127.0.0.1");

    ViscaSettings open{1, 1259, "192.168.1.20"};
    ASSERT_EQ(SaveViscaSettings(open), 1);
    ViscaSettings back = Garbage<ViscaSettings>();
    LoadViscaSettings(back);
    EXPECT_EQ(back.on, 1u);
    EXPECT_EQ(back.port, 1259u);
    EXPECT_STREQ(back.address, "192.168.1.20");

    // A port no socket can have and an emptied address fall back to the defaults.
    {
        const OpenKey key(kRoot + "\\Remote");
        ASSERT_EQ(Write(key.get(), "visca_port", REG_DWORD, Le32(70000)), ERROR_SUCCESS);
        ASSERT_EQ(Write(key.get(), "visca_address", REG_SZ, Sz("")), ERROR_SUCCESS);
    }
    LoadViscaSettings(back);
    EXPECT_EQ(back.port, 52381u);
    EXPECT_STREQ(back.address, "127.0.0.1");
}

TEST_F(SettingsStore, AFreshUserGetsTheCameraDefaults) {
    CameraSettings camera = Garbage<CameraSettings>();
    EXPECT_EQ(LoadCameraSettings(camera), 1);
    EXPECT_STREQ(camera.devname, "null");
    EXPECT_STREQ(camera.devpath, "null");
    EXPECT_EQ(camera.devindex, 0);
    EXPECT_EQ(camera.type, 0);
    EXPECT_EQ(camera.UnloadedButUsedForZoom, 0);
}

TEST_F(SettingsStore, AFreshUserGetsTheSplitterDefaults) {
    std::int32_t width = -5, height = -5, scale = -5, quality = -5;
    EXPECT_EQ(LoadSplitterSettings(width, height, scale, quality), 1);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(scale, 0);
    EXPECT_EQ(quality, 0);
}

TEST_F(SettingsStore, AFreshUserGetsTheZoomDefaults) {
    ZoomSettings zoom = Garbage<ZoomSettings>();
    EXPECT_EQ(LoadZoomSettings(zoom), 1);
    EXPECT_EQ(zoom.digital_step, 1);
    EXPECT_EQ(zoom.optical_step, 1);
    EXPECT_EQ(zoom.zoom_method, -1);
}

TEST_F(SettingsStore, TheFirstLoadOfEachGroupCreatesItsKeyEmpty) {
    SnapSettings snap{};
    RemoteSettings remote{};
    CameraSettings camera{};
    ZoomSettings zoom{};
    std::int32_t w, h, s, q;
    LoadSnapSettings(snap);
    LoadRemoteSettings(remote);
    LoadCameraSettings(camera);
    LoadSplitterSettings(w, h, s, q);
    LoadZoomSettings(zoom);
    for (const char* group : {"Snap", "Remote", "Camera", "Splitter", "Zoom"}) {
        const OpenKey key(kRoot + "\\" + group, false);
        ASSERT_EQ(key.result(), ERROR_SUCCESS) << group;
        char name[64];
        DWORD length = sizeof name;
        EXPECT_EQ(RegEnumValue(key.get(), 0, name, &length, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS)
            << group << " is not empty";
    }
}

struct PortCase {
    std::uint32_t stored;
    std::uint32_t loaded;
};

class SettingsStorePort : public SettingsStore, public ::testing::WithParamInterface<PortCase> {};

TEST_P(SettingsStorePort, IsHeldWithin9000To65535) {
    {
        const OpenKey key(kRoot + "\\Remote");
        ASSERT_EQ(Write(key.get(), "port", REG_DWORD, Le32(GetParam().stored)), ERROR_SUCCESS);
    }
    RemoteSettings remote{};
    LoadRemoteSettings(remote);
    EXPECT_EQ(remote.port, GetParam().loaded);
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsStorePort,
                         ::testing::Values(PortCase{80, 9000}, PortCase{0, 9000}, PortCase{8999, 9000},
                                           PortCase{9000, 9000}, PortCase{9001, 9001}, PortCase{65535, 65535},
                                           PortCase{65536, 65535}, PortCase{0xFFFFFFFFu, 65535},
                                           PortCase{0x80000000u, 65535}));

enum class Stored { Protected, Plain, Raw };

struct PasswordCase {
    const char* what;
    Stored how;    // Protected: sealed at test time, REG_BINARY; Plain: REG_SZ with terminator; Raw: REG_BINARY as is
    std::string text;
    const char* loaded;
};

class SettingsStorePassword : public SettingsStore, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(SettingsStorePassword, LoadsByTheLoadRule) {
    {
        const OpenKey key(kRoot + "\\Remote");
        // Sealed here, not in the table: the table is built before the test's own key folder exists.
        const PasswordCase& c = GetParam();
        const std::vector<std::uint8_t> bytes =
            c.how == Stored::Protected ? Protected(c.text) : c.how == Stored::Plain ? Sz(c.text) : Bytes(c.text);
        ASSERT_EQ(Write(key.get(), "password", c.how == Stored::Plain ? REG_SZ : REG_BINARY, bytes), ERROR_SUCCESS);
    }
    RemoteSettings remote = Garbage<RemoteSettings>();
    EXPECT_EQ(LoadRemoteSettings(remote), 1);
    EXPECT_STREQ(remote.password, GetParam().loaded) << GetParam().what;
    EXPECT_EQ(remote.port, 9000u) << "the other values still load";
}

const std::string k25 = "abcdefghijklmnopqrstuvwxy";

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsStorePassword,
    ::testing::Values(
        PasswordCase{"protected, 25 characters", Stored::Protected, k25, "abcdefghijklmnopqrs"},
        PasswordCase{"plain REG_SZ, 25 characters", Stored::Plain, k25, "abcdefghijklmnopqrs"},
        PasswordCase{"protected", Stored::Protected, "open sesame", "open sesame"},
        PasswordCase{"plain REG_SZ", Stored::Plain, "open sesame", "open sesame"},
        PasswordCase{"plain REG_SZ of 300 characters", Stored::Plain, std::string(300, 'p'), "ppppppppppppppppppp"},
        PasswordCase{"protected, 300 characters", Stored::Protected, std::string(300, 'q'), "qqqqqqqqqqqqqqqqqqq"},
        PasswordCase{"protected empty", Stored::Protected, "", ""},
        PasswordCase{"plain empty", Stored::Plain, "", ""},
        PasswordCase{"foreign bytes", Stored::Raw, "VPB1 these bytes were never sealed here", ""},
        PasswordCase{"plain text stored as binary", Stored::Raw, "open sesame", ""},
        PasswordCase{"empty binary", Stored::Raw, "", ""}));

TEST_F(SettingsStore, ATamperedOrTruncatedProtectedPasswordLoadsEmpty) {
    RemoteSettings remote = SomeRemote();
    SaveRemoteSettings(remote);
    const OpenKey key(kRoot + "\\Remote", false);
    const StoredValue good = Read(key.get(), "password");
    ASSERT_EQ(good.type, REG_BINARY);

    for (std::size_t at : {std::size_t{0}, std::size_t{5}, good.bytes.size() / 2, good.bytes.size() - 1}) {
        std::vector<std::uint8_t> tampered = good.bytes;
        tampered[at] ^= 0x01;
        ASSERT_EQ(Write(key.get(), "password", REG_BINARY, tampered), ERROR_SUCCESS);
        RemoteSettings loaded = Garbage<RemoteSettings>();
        LoadRemoteSettings(loaded);
        EXPECT_STREQ(loaded.password, "") << "byte " << at << " flipped";
        EXPECT_EQ(loaded.port, 9100u);
    }
    std::vector<std::uint8_t> truncated(good.bytes.begin(), good.bytes.end() - 1);
    ASSERT_EQ(Write(key.get(), "password", REG_BINARY, truncated), ERROR_SUCCESS);
    RemoteSettings loaded = Garbage<RemoteSettings>();
    LoadRemoteSettings(loaded);
    EXPECT_STREQ(loaded.password, "");
}

TEST_F(SettingsStore, APlainPasswordIsWrittenBackProtectedAtTheNextSave) {
    {
        const OpenKey key(kRoot + "\\Remote");
        ASSERT_EQ(Write(key.get(), "password", REG_SZ, Sz("OldPlainPassword")), ERROR_SUCCESS);
    }
    RemoteSettings remote{};
    LoadRemoteSettings(remote);
    ASSERT_STREQ(remote.password, "OldPlainPassword");
    EXPECT_EQ(SaveRemoteSettings(remote), 1);

    const OpenKey key(kRoot + "\\Remote", false);
    const StoredValue stored = Read(key.get(), "password");
    ASSERT_EQ(stored.result, ERROR_SUCCESS);
    EXPECT_EQ(stored.type, REG_BINARY);
    const std::string raw(stored.bytes.begin(), stored.bytes.end());
    EXPECT_EQ(raw.find("OldPlainPassword"), std::string::npos);
    EXPECT_EQ(raw.find("OldPlain"), std::string::npos);
    std::vector<std::uint8_t> plain;
    ASSERT_EQ(platform::UnprotectData(stored.bytes, plain), ERROR_SUCCESS);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "OldPlainPassword");

    RemoteSettings again = Garbage<RemoteSettings>();
    LoadRemoteSettings(again);
    EXPECT_STREQ(again.password, "OldPlainPassword");
}

TEST_F(SettingsStore, AFullPasswordFieldSavesItsFirst19Characters) {
    RemoteSettings remote = SomeRemote();
    std::memset(remote.password, 'z', sizeof remote.password);  // no terminator at all
    SaveRemoteSettings(remote);
    RemoteSettings loaded = Garbage<RemoteSettings>();
    LoadRemoteSettings(loaded);
    EXPECT_STREQ(loaded.password, "zzzzzzzzzzzzzzzzzzz");
}

TEST_F(SettingsStore, ZoomMethodMissingIsMinusOneAndSplitterQualityMissingIsZero) {
    {
        const OpenKey zoom(kRoot + "\\Zoom");
        Write(zoom.get(), "zoom_step_digial", REG_DWORD, Le32(4));
        const OpenKey splitter(kRoot + "\\Splitter");
        Write(splitter.get(), "cx", REG_DWORD, Le32(640));
        Write(splitter.get(), "scale", REG_DWORD, Le32(1));
    }
    ZoomSettings zoom{};
    LoadZoomSettings(zoom);
    EXPECT_EQ(zoom.digital_step, 4);
    EXPECT_EQ(zoom.zoom_method, -1);
    std::int32_t width, height, scale, quality;
    LoadSplitterSettings(width, height, scale, quality);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(scale, 1);
    EXPECT_EQ(quality, 0);
}

TEST_F(SettingsStore, ZoomMethodMinusOneIsStoredAs0xFFFFFFFF) {
    ZoomSettings zoom{2, 3, -1};
    SaveZoomSettings(zoom);
    const OpenKey key(kRoot + "\\Zoom", false);
    EXPECT_EQ(Read(key.get(), "zoom_method").bytes, Le32(0xFFFFFFFFu));
    EXPECT_EQ(Read(key.get(), "zoom_method").type, REG_DWORD);
}

TEST_F(SettingsStore, AnOverLongTextIsCutToItsBuffer) {
    const std::string longText(400, 'L');
    {
        const OpenKey snap(kRoot + "\\Snap");
        ASSERT_EQ(Write(snap.get(), "Prefix", REG_SZ, Sz(longText)), ERROR_SUCCESS);
        ASSERT_EQ(Write(snap.get(), "Index", REG_SZ, Sz("0042")), ERROR_SUCCESS);
        const OpenKey camera(kRoot + "\\Camera");
        ASSERT_EQ(Write(camera.get(), "devname", REG_SZ, Sz(longText)), ERROR_SUCCESS);
        ASSERT_EQ(Write(camera.get(), "devpath", REG_SZ, Bytes(longText)), ERROR_SUCCESS);  // no terminator
    }
    SnapSettings snap = Garbage<SnapSettings>();
    EXPECT_EQ(LoadSnapSettings(snap), 1);
    EXPECT_EQ(std::string(snap.Prefix), std::string(259, 'L'));
    EXPECT_STREQ(snap.Index, "0042");
    EXPECT_STREQ(snap.IsAuto, "yes");
    CameraSettings camera = Garbage<CameraSettings>();
    EXPECT_EQ(LoadCameraSettings(camera), 1);
    EXPECT_EQ(std::string(camera.devname), std::string(259, 'L'));
    EXPECT_EQ(std::string(camera.devpath), std::string(259, 'L'));
}

TEST_F(SettingsStore, ANumberOfTheWrongSizeTakesItsDefault) {
    {
        const OpenKey key(kRoot + "\\Remote");
        Write(key.get(), "server", REG_BINARY, {0, 0, 0, 0, 0, 0, 0, 0});
        Write(key.get(), "rec", REG_DWORD, Le32(0));
    }
    RemoteSettings remote{};
    LoadRemoteSettings(remote);
    EXPECT_EQ(remote.server, 1u);
    EXPECT_EQ(remote.rec, 0u);
}

struct SavedNamesCase {
    const char* group;
    std::vector<std::string> names;
};

class SettingsStoreSaveOrder : public SettingsStore, public ::testing::WithParamInterface<SavedNamesCase> {};

TEST_P(SettingsStoreSaveOrder, WritesEveryValueInTheTablesOrder) {
    const std::string group = GetParam().group;
    if (group == "Snap") {
        SnapSettings snap{};
        LoadSnapSettings(snap);
        SaveSnapSettings(snap);
    } else if (group == "Remote") {
        SaveRemoteSettings(SomeRemote());
    } else if (group == "Camera") {
        CameraSettings camera{};
        LoadCameraSettings(camera);
        SaveCameraSettings(camera);
    } else if (group == "Splitter") {
        SaveSplitterSettings(320, 240, 0, 0);
    } else {
        SaveZoomSettings(ZoomSettings{1, 1, -1});
    }
    const OpenKey key(kRoot + "\\" + group, false);
    ASSERT_EQ(key.result(), ERROR_SUCCESS);
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[64];
        DWORD length = sizeof name;
        if (RegEnumValue(key.get(), i, name, &length, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    EXPECT_EQ(names, GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsStoreSaveOrder,
    ::testing::Values(
        SavedNamesCase{"Snap", {"UseVistreloSize", "IsAuto", "AutoFolder", "Prefix", "Index", "SingleImage"}},
        SavedNamesCase{"Remote", {"server", "port", "pan_tilt", "zoom", "focus", "rec", "snap", "password"}},
        SavedNamesCase{"Camera", {"devname", "devpath", "devindex", "type", "UnloadedButUsedForZoom"}},
        SavedNamesCase{"Splitter", {"cx", "cy", "scale", "zoom_method"}},
        SavedNamesCase{"Zoom", {"zoom_step_digial", "zoom_step_ieee1394", "zoom_method"}}),
    [](const auto& info) { return std::string(info.param.group); });

TEST_F(SettingsStore, SnapRoundTrip) {
    SnapSettings snap{};
    std::strcpy(snap.UseVistreloSize, "no");
    std::strcpy(snap.IsAuto, "no");
    std::strcpy(snap.AutoFolder, "/home/someone/Pictures");
    std::strcpy(snap.Prefix, "shot");
    std::strcpy(snap.Index, "0017");
    std::strcpy(snap.SingleImage, "/home/someone/Pictures/last.jpg");
    EXPECT_EQ(SaveSnapSettings(snap), 1);
    SnapSettings loaded = Garbage<SnapSettings>();
    LoadSnapSettings(loaded);
    EXPECT_STREQ(loaded.UseVistreloSize, "no");
    EXPECT_STREQ(loaded.IsAuto, "no");
    EXPECT_STREQ(loaded.AutoFolder, "/home/someone/Pictures");
    EXPECT_STREQ(loaded.Prefix, "shot");
    EXPECT_STREQ(loaded.Index, "0017");
    EXPECT_STREQ(loaded.SingleImage, "/home/someone/Pictures/last.jpg");
    const OpenKey key(kRoot + "\\Snap", false);
    EXPECT_EQ(Read(key.get(), "Prefix").type, REG_SZ);
    EXPECT_EQ(Read(key.get(), "Prefix").bytes, Sz("shot"));
}

TEST_F(SettingsStore, RemoteRoundTrip) {
    const RemoteSettings remote = SomeRemote();
    EXPECT_EQ(SaveRemoteSettings(remote), 1);
    RemoteSettings loaded = Garbage<RemoteSettings>();
    LoadRemoteSettings(loaded);
    EXPECT_EQ(loaded.port, 9100u);
    EXPECT_EQ(loaded.server, 0u);
    EXPECT_EQ(loaded.pan_tilt, 1u);
    EXPECT_EQ(loaded.zoom, 0u);
    EXPECT_EQ(loaded.focus, 1u);
    EXPECT_EQ(loaded.rec, 0u);
    EXPECT_EQ(loaded.snap, 1u);
    EXPECT_STREQ(loaded.password, "secret");
    const OpenKey key(kRoot + "\\Remote", false);
    EXPECT_EQ(Read(key.get(), "port").type, REG_DWORD);
    EXPECT_EQ(Read(key.get(), "password").type, REG_BINARY);
}

TEST_F(SettingsStore, CameraRoundTrip) {
    CameraSettings camera{};
    std::strcpy(camera.devname, "USB Camera");
    std::strcpy(camera.devpath, "VFWIndex:1");
    camera.devindex = 3;
    camera.type = 7;
    camera.UnloadedButUsedForZoom = 1;
    EXPECT_EQ(SaveCameraSettings(camera), 1);
    CameraSettings loaded = Garbage<CameraSettings>();
    LoadCameraSettings(loaded);
    EXPECT_STREQ(loaded.devname, "USB Camera");
    EXPECT_STREQ(loaded.devpath, "VFWIndex:1");
    EXPECT_EQ(loaded.devindex, 3);
    EXPECT_EQ(loaded.type, 7);
    EXPECT_EQ(loaded.UnloadedButUsedForZoom, 1);
}

TEST_F(SettingsStore, SplitterRoundTrip) {
    EXPECT_EQ(SaveSplitterSettings(1920, 1080, 1, 1), 1);
    std::int32_t width, height, scale, quality;
    LoadSplitterSettings(width, height, scale, quality);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    EXPECT_EQ(scale, 1);
    EXPECT_EQ(quality, 1);
}

TEST_F(SettingsStore, ZoomRoundTrip) {
    EXPECT_EQ(SaveZoomSettings(ZoomSettings{5, 2, 1}), 1);
    ZoomSettings loaded = Garbage<ZoomSettings>();
    LoadZoomSettings(loaded);
    EXPECT_EQ(loaded.digital_step, 5);
    EXPECT_EQ(loaded.optical_step, 2);
    EXPECT_EQ(loaded.zoom_method, 1);
}

TEST_F(SettingsStore, ACorruptHiveGivesTheDefaultsAndSavesWriteNothing) {
    SaveZoomSettings(ZoomSettings{5, 2, 1});  // in the real hive, which the corrupt one hides
    const PrivateHive hive;
    const std::string garbage(16384, '\x5A');
    {
        std::ofstream file(hive.File(), std::ios::binary);
        file << garbage;
    }

    SnapSettings snap = Garbage<SnapSettings>();
    RemoteSettings remote = Garbage<RemoteSettings>();
    CameraSettings camera = Garbage<CameraSettings>();
    ZoomSettings zoom = Garbage<ZoomSettings>();
    std::int32_t width = -5, height = -5, scale = -5, quality = -5;
    EXPECT_EQ(LoadSnapSettings(snap), 1);
    EXPECT_EQ(LoadRemoteSettings(remote), 1);
    EXPECT_EQ(LoadCameraSettings(camera), 1);
    EXPECT_EQ(LoadSplitterSettings(width, height, scale, quality), 1);
    EXPECT_EQ(LoadZoomSettings(zoom), 1);

    EXPECT_STREQ(snap.UseVistreloSize, "yes");
    EXPECT_STREQ(snap.Prefix, "pics");
    EXPECT_EQ(std::string(snap.SingleImage), DefaultSnapshotFolder() + "/mypic.jpg");
    EXPECT_EQ(remote.port, 9000u);
    EXPECT_EQ(remote.server, 1u);
    EXPECT_STREQ(remote.password, "");
    EXPECT_STREQ(camera.devname, "null");
    EXPECT_EQ(camera.devindex, 0);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(scale, 0);
    EXPECT_EQ(quality, 0);
    EXPECT_EQ(zoom.digital_step, 1);
    EXPECT_EQ(zoom.zoom_method, -1);

    EXPECT_EQ(SaveSnapSettings(snap), 1);
    EXPECT_EQ(SaveRemoteSettings(SomeRemote()), 1);
    EXPECT_EQ(SaveCameraSettings(camera), 1);
    EXPECT_EQ(SaveSplitterSettings(640, 480, 1, 1), 1);
    EXPECT_EQ(SaveZoomSettings(ZoomSettings{3, 3, 0}), 1);
    std::ifstream file(hive.File(), std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, garbage);
}

TEST_F(SettingsStore, AnUnreadableHiveGivesTheDefaults) {
    const PrivateHive hive;
    {
        std::ofstream file(hive.File(), std::ios::binary);
        file << "x";
    }
    std::filesystem::permissions(hive.File(), std::filesystem::perms::none);
    ZoomSettings zoom = Garbage<ZoomSettings>();
    EXPECT_EQ(LoadZoomSettings(zoom), 1);
    EXPECT_EQ(zoom.zoom_method, -1);
    EXPECT_EQ(SaveZoomSettings(ZoomSettings{3, 3, 0}), 1);
    std::filesystem::permissions(hive.File(), std::filesystem::perms::owner_all);
}

TEST_F(SettingsStore, APasswordThatCannotBeProtectedIsNeverWrittenPlain) {
    const PrivateHive hive;  // a protection key of its own, which the test spoils
    std::filesystem::create_directories(hive.File().parent_path() / "protect.key");
    {
        const OpenKey key(kRoot + "\\Remote");
        ASSERT_EQ(key.result(), ERROR_SUCCESS);
        ASSERT_EQ(Write(key.get(), "password", REG_SZ, Sz("earlier")), ERROR_SUCCESS);
    }
    RemoteSettings remote = SomeRemote();
    std::strcpy(remote.password, "NewSecret");
    EXPECT_EQ(SaveRemoteSettings(remote), 1);

    const OpenKey key(kRoot + "\\Remote", false);
    const StoredValue stored = Read(key.get(), "password");
    EXPECT_EQ(stored.type, REG_SZ);
    EXPECT_EQ(stored.bytes, Sz("earlier"));  // left as it was
    EXPECT_EQ(Read(key.get(), "port").bytes, Le32(9100));  // the rest of the group is saved
}

namespace {

// A record whose every field says `mark` (0 or 1), so that a half-written
// group shows as a mix.
RemoteSettings MarkedRemote(std::uint32_t mark) {
    RemoteSettings remote{};
    remote.server = remote.pan_tilt = remote.zoom = remote.focus = remote.rec = remote.snap = mark;
    remote.port = 9000 + mark;
    std::strcpy(remote.password, mark ? "one" : "zero");
    return remote;
}

// The marks found in the stored group: one entry means the group is whole.
std::set<std::string> MarksOfRemote() {
    RemoteSettings remote{};
    LoadRemoteSettings(remote);
    std::set<std::string> marks;
    for (std::uint32_t value : {remote.server, remote.pan_tilt, remote.zoom, remote.focus, remote.rec, remote.snap,
                                remote.port - 9000})
        marks.insert(std::to_string(value));
    marks.insert(std::strcmp(remote.password, "one") == 0 ? "1" : std::strcmp(remote.password, "zero") == 0 ? "0" : "?");
    return marks;
}

}  // namespace

TEST_F(SettingsStore, AProcessKilledInTheMiddleOfAGroupSaveLeavesNoHalfGroup) {
    SaveRemoteSettings(MarkedRemote(0));
    constexpr int kRounds = 60;
    for (int round = 0; round < kRounds; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            for (std::uint32_t mark = 1;; mark ^= 1) {
                SaveRemoteSettings(MarkedRemote(mark));
                if (write(ready[1], "s", 1) != 1) _exit(1);
            }
        }
        close(ready[1]);
        // Let it finish a save or two, then kill it wherever it is in the next one.
        char byte;
        for (int saves = 0; saves < 1 + round % 2; ++saves) ASSERT_EQ(read(ready[0], &byte, 1), 1);
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(ready[0]);
        const std::set<std::string> marks = MarksOfRemote();
        ASSERT_EQ(marks.size(), 1u) << "round " << round << ": the Remote group is half saved";
    }
}

TEST_F(SettingsStore, ASaveOnAReadOnlyHiveReportsWhyItWroteNothing) {
    SaveRemoteSettings(MarkedRemote(0));
    const std::string hive = platform::ConfigFolder() + "/registry.db";
    ASSERT_EQ(chmod(hive.c_str(), 0444), 0);
    ErrorCode result = ERROR_SUCCESS;
    EXPECT_EQ(SaveRemoteSettings(MarkedRemote(1), &result), 1);
    EXPECT_EQ(result, ERROR_ACCESS_DENIED);
    ASSERT_EQ(chmod(hive.c_str(), 0600), 0);
    EXPECT_EQ(MarksOfRemote(), std::set<std::string>{"0"});
    EXPECT_EQ(SaveRemoteSettings(MarkedRemote(1), &result), 1);
    EXPECT_EQ(result, ERROR_SUCCESS);
    EXPECT_EQ(MarksOfRemote(), std::set<std::string>{"1"});
}
