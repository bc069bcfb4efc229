// The identifier table: its groups in order, the subtype labels the dialog
// shows, and values that agree with the media layer's own constants.
#include "video/SubtypeLabels.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/media/MediaGuids.h"

using namespace platform;

namespace {

// Gives the names of count table entries starting at from, with prefix cut off. An entry without
// the prefix keeps its whole name in angle brackets, so it fails the comparison and shows what
// stood there: with "MEDIASUBTYPE_", "MEDIASUBTYPE_NV12" becomes "NV12" but "MEDIATYPE_Video"
// becomes "<MEDIATYPE_Video>". A table that ends early gives a shorter list.
std::vector<std::string> LabelsOfGroup(const char* prefix, std::size_t from, std::size_t count) {
    std::vector<std::string> labels;
    const auto table = NamedIdentifiers();
    for (std::size_t i = from; i < from + count && i < table.size(); ++i) {
        const std::string name = table[i].name;
        labels.push_back(name.rfind(prefix, 0) == 0 ? name.substr(std::strlen(prefix)) : "<" + name + ">");
    }
    return labels;
}

// Finds an entry by its exact name and returns the address of the id inside the table, or null if
// no entry has that name. The comparison must respect case, because names such as
// "MEDIASUBTYPE_dvsd" and "MEDIASUBTYPE_DVSD" are separate entries. The caller reads through the
// pointer after the loop, so the table's storage has to outlive the call.
const GUID* Named(const char* name) {
    for (const NamedIdentifier& entry : NamedIdentifiers())
        if (std::strcmp(entry.name, name) == 0) return &entry.id;
    return nullptr;
}

}  // namespace

TEST(SubtypeLabelTable, HoldsTheSubtypeListsInOrderAndTheGroupsInTheirOrder) {
    // Position and spelling both count, since the whole list is compared at once. Pairs such as
    // "xvid" and "XVID" are two entries, not a slip.
    const std::vector<std::string> subtypes{
        "xvid", "XVID", "divx", "DIVX", "div3", "DIV3", "dx50", "DX50", "mp43", "MP43", "mp42", "MP42", "mp41", "MP41",
        "h263", "H263", "v210", "AIFF", "AU", "AnalogVideo_NTSC_M", "AnalogVideo_PAL_B", "AnalogVideo_PAL_D",
        "AnalogVideo_PAL_G", "AnalogVideo_PAL_H", "AnalogVideo_PAL_I", "AnalogVideo_PAL_M", "AnalogVideo_PAL_N",
        "AnalogVideo_SECAM_B", "AnalogVideo_SECAM_D", "AnalogVideo_SECAM_G", "AnalogVideo_SECAM_H",
        "AnalogVideo_SECAM_K", "AnalogVideo_SECAM_K1", "AnalogVideo_SECAM_L", "ARGB1555", "ARGB4444", "ARGB32",
        "A2R10G10B10", "A2B10G10R10", "AYUV", "AI44", "IA44", "NV12", "IMC1", "IMC2", "IMC3", "IMC4", "Asf", "Avi",
        "CFCC", "CLJR", "CPLA", "CLPL", "DOLBY_AC3", "DOLBY_AC3_SPDIF", "DVCS", "DVD_LPCM_AUDIO",
        "DVD_NAVIGATION_DSI", "DVD_NAVIGATION_PCI", "DVD_NAVIGATION_PROVIDER", "DVD_SUBPICTURE", "DVSD", "DRM_Audio",
        "DssAudio", "DssVideo", "IF09", "IEEE_FLOAT", "IJPG", "IYUV", "Line21_BytePair", "Line21_GOPPacket",
        "Line21_VBIRawData", "MDVF", "MJPG", "MPEG1Audio", "MPEG1AudioPayload", "MPEG1Packet", "MPEG1Payload",
        "MPEG1System", "MPEG1Video", "MPEG1VideoCD", "MPEG2_AUDIO", "MPEG2_PROGRAM", "MPEG2_TRANSPORT", "MPEG2_VIDEO",
        "None", "Overlay", "PCM", "PCMAudio_Obsolete", "Plum", "QTJpeg", "QTMovie", "QTRle", "QTRpza", "QTSmc",
        "RAW_SPORT", "RGB1", "RGB24", "RGB32", "RGB4", "RGB555", "RGB565", "RGB8", "SPDIF_TAG_241h", "TELETEXT",
        "TVMJ", "UYVY", "VPVBI", "VPVideo", "WAKE", "WAVE", "Y211", "Y411", "Y41P", "YUY2", "YV12", "YVU9", "YVYU",
        "YUYV", "dvhd", "dvsd", "dvsl"};
    // Several of these labels, "RGB24" and "YUY2" among them, also stand in the list above. The
    // comparison therefore has to start at this group's own first entry.
    const std::vector<std::string> windowsMedia{
        "Base", "RGB1", "RGB4", "RGB8", "RGB565", "RGB555", "RGB24", "RGB32", "I420", "IYUV", "YV12",
        "YUY2", "UYVY", "YVYU", "YVU9", "MP43", "MP4S", "WMV1", "WMV2", "WMV3", "MSS1", "MSS2",
        "MPEG2_VIDEO", "PCM", "DRM", "WMAudioV9", "WMAudio_Lossless", "WMAudioV8", "WMAudioV7", "WMAudioV2",
        "ACELPnet", "WMSP1"};
    ASSERT_EQ(NamedIdentifiers().size(), 362u);
    // Guards the expected list itself. LabelsOfGroup() reads only as many entries as this list
    // holds, so a label lost from its end would otherwise shorten both sides and pass.
    ASSERT_EQ(subtypes.size(), 122u);
    EXPECT_EQ(LabelsOfGroup("MEDIASUBTYPE_", 0, subtypes.size()), subtypes);

    // The groups follow each other in one order; the Windows Media subtypes
    // come right after the Windows Media types.
    const char* groups[] = {"MEDIASUBTYPE_", "MEDIATYPE_", "WMMEDIATYPE_", "WMMEDIASUBTYPE_", "WMFORMAT_",
                            "WMSCRIPTTYPE_", "PIN_", "CLSID_", "FORMAT_", "TIME_", "AMPROPSETID_", "AM_", "IID_",
                            "LOOK_"};
    // Here group only moves forward. A wmStart of 0 means not found yet, which works because entry
    // 0 belongs to the first group.
    std::size_t group = 0, wmStart = 0;
    for (std::size_t i = 0; i < NamedIdentifiers().size(); ++i) {
        const std::string name = NamedIdentifiers()[i].name;
        while (group < std::size(groups) && name.rfind(groups[group], 0) != 0) ++group;
        // A name from an earlier group matches none of the prefixes left, so group runs to the end
        // of the array. A "PIN_" name after the first "CLSID_" one, for example, takes it from 7
        // to 14 and stops the test here.
        ASSERT_LT(group, std::size(groups)) << name << " is out of its group's place";
        // 3 is the index of "WMMEDIASUBTYPE_" in groups and must follow any change to that array's
        // order.
        if (group == 3 && wmStart == 0) wmStart = i;
    }
    EXPECT_EQ(LabelsOfGroup("WMMEDIASUBTYPE_", wmStart, windowsMedia.size()), windowsMedia);
}

TEST(SubtypeLabelTable, ValuesAgreeWithTheMediaLayersConstants) {
    // I420 is looked up under its Windows Media name because the first group has no entry for it.
    const std::pair<const char*, GUID> known[] = {
        {"MEDIASUBTYPE_RGB24", MEDIASUBTYPE_RGB24}, {"MEDIASUBTYPE_RGB32", MEDIASUBTYPE_RGB32},
        {"MEDIASUBTYPE_RGB565", MEDIASUBTYPE_RGB565}, {"MEDIASUBTYPE_YUY2", MEDIASUBTYPE_YUY2},
        {"MEDIASUBTYPE_NV12", MEDIASUBTYPE_NV12}, {"MEDIASUBTYPE_IYUV", MEDIASUBTYPE_IYUV},
        {"MEDIASUBTYPE_MJPG", MEDIASUBTYPE_MJPG}, {"MEDIASUBTYPE_dvsd", MEDIASUBTYPE_dvsd},
        {"WMMEDIASUBTYPE_I420", MEDIASUBTYPE_I420}, {"MEDIATYPE_Video", MEDIATYPE_Video},
        {"FORMAT_VideoInfo", FORMAT_VideoInfo}, {"FORMAT_VideoInfo2", FORMAT_VideoInfo2},
        {"PIN_CATEGORY_CAPTURE", PIN_CATEGORY_CAPTURE}, {"AMPROPSETID_Pin", AMPROPSETID_Pin},
        {"CLSID_VideoInputDeviceCategory", CLSID_VideoInputDeviceCategory},
        {"CLSID_CaptureGraphBuilder2", CLSID_CaptureGraphBuilder2}, {"AM_KSCATEGORY_CROSSBAR", AM_KSCATEGORY_CROSSBAR},
    };
    for (const auto& [name, value] : known) {
        const GUID* entry = Named(name);
        // Has to end the test, since the next line reads through the pointer.
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(*entry, value) << name;
    }
    // The codec subtypes are four-character codes.
    EXPECT_EQ(*Named("MEDIASUBTYPE_XVID"), FourccGuid(MakeFourcc('X', 'V', 'I', 'D')));
    // The case of each character is part of the code, so a capital 'V' would give a different
    // GUID.
    EXPECT_EQ(*Named("MEDIASUBTYPE_v210"), FourccGuid(MakeFourcc('v', '2', '1', '0')));
}

TEST(SubtypeLabelTable, TheFirstEntryDecidesTheLabel) {
    struct Case {
        GUID subtype;
        // Empty when the identifier is expected to have no subtype label.
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {MEDIASUBTYPE_YUY2, "YUY2"},
        {MEDIASUBTYPE_RGB24, "RGB24"},  // also a Windows Media subtype, later in the table
        {MEDIASUBTYPE_I420, "I420"},    // only a Windows Media subtype: the text after its "MEDIASUBTYPE_"
        {MEDIATYPE_Video, std::nullopt},  // first named as a media type
        {FORMAT_VideoInfo, std::nullopt},
        {MakeGuid("8a0c5f3e-1d2b-4c6a-9e7f-0123456789ab"), std::nullopt},  // a vendor's own
    };
    for (const Case& c : cases) EXPECT_EQ(SubtypeLabel(c.subtype), c.label) << GuidToString(c.subtype);
}
