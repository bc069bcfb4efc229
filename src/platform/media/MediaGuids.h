/*
 * Supplies compile-time GUID constants that the media code compares for equality. IUnknown.h
 * includes this header, so an interface class can take its static iid from here and QueryInterface
 * can be asked for it by the same value. Formats known by a four-character code are built with
 * FourccGuid, the remaining ids from their text form with MakeGuid. Some interfaces, such as
 * IPropertyPage and IVideoFrameTap, declare their id beside the class instead.
 */
#pragma once
// The identifiers of the media layer: major types, subtypes, format types,
// pin categories, device categories, classes and interfaces, each with the
// value that the published media headers give it (stored settings and the
// virtual camera compare against these numbers).
#include "platform/media/Guid.h"

namespace platform {

// Major types and subtypes.
inline constexpr GUID MEDIATYPE_Video = FourccGuid(MakeFourcc('v', 'i', 'd', 's'));
// DV with sound and picture in one stream. A test for MEDIATYPE_Video alone does not match it.
inline constexpr GUID MEDIATYPE_Interleaved = FourccGuid(MakeFourcc('i', 'a', 'v', 's'));
// The four RGB ids differ only in the last digit of the first group: b is 565, c is 555, d is 24
// bit and e is 32 bit. A wrong digit still compiles and names another pixel layout.
inline constexpr GUID MEDIASUBTYPE_RGB24 = MakeGuid("e436eb7d-524f-11ce-9f53-0020af0ba770");
inline constexpr GUID MEDIASUBTYPE_RGB32 = MakeGuid("e436eb7e-524f-11ce-9f53-0020af0ba770");
inline constexpr GUID MEDIASUBTYPE_RGB565 = MakeGuid("e436eb7b-524f-11ce-9f53-0020af0ba770");
inline constexpr GUID MEDIASUBTYPE_RGB555 = MakeGuid("e436eb7c-524f-11ce-9f53-0020af0ba770");
// Order and case of the characters are part of the id. By the usual convention the first character
// is the lowest byte, so YUY2 is 0x32595559.
inline constexpr GUID MEDIASUBTYPE_YUY2 = FourccGuid(MakeFourcc('Y', 'U', 'Y', '2'));
inline constexpr GUID MEDIASUBTYPE_UYVY = FourccGuid(MakeFourcc('U', 'Y', 'V', 'Y'));
inline constexpr GUID MEDIASUBTYPE_NV12 = FourccGuid(MakeFourcc('N', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_I420 = FourccGuid(MakeFourcc('I', '4', '2', '0'));
// Same plane layout as I420 under a second code. The two ids never compare equal, so code that
// accepts the layout has to test for both.
inline constexpr GUID MEDIASUBTYPE_IYUV = FourccGuid(MakeFourcc('I', 'Y', 'U', 'V'));
inline constexpr GUID MEDIASUBTYPE_MJPG = FourccGuid(MakeFourcc('M', 'J', 'P', 'G'));
// Lower case on purpose: the code 'DVSD' would be a different GUID.
inline constexpr GUID MEDIASUBTYPE_dvsd = FourccGuid(MakeFourcc('d', 'v', 's', 'd'));

// Format types.
inline constexpr GUID FORMAT_VideoInfo = MakeGuid("05589f80-c356-11ce-bf01-00aa0055595a");
// Goes with VIDEOINFOHEADER2, whose bmiHeader starts at byte 72 instead of 48 because six 32-bit
// fields come before it. Test the format type before casting a format block, or the bitmap header
// is read from the wrong place.
inline constexpr GUID FORMAT_VideoInfo2 = MakeGuid("f72a76a0-eb0a-11d0-ace4-0000c0cc16ba");
inline constexpr GUID FORMAT_None = MakeGuid("0f6417d6-c318-11d0-a43f-00a0c9223196");

// Pin categories and the property set that reports them.
inline constexpr GUID PIN_CATEGORY_CAPTURE = MakeGuid("fb6c4281-0353-11d1-905f-0000c0cc16ba");
// One digit away from the capture category (4282 against 4281), so compare whole GUIDs and copy
// these lines with care.
inline constexpr GUID PIN_CATEGORY_PREVIEW = MakeGuid("fb6c4282-0353-11d1-905f-0000c0cc16ba");
inline constexpr GUID AMPROPSETID_Pin = MakeGuid("9b00f101-1567-11d1-b3f1-00aa003761c5");
// A property number that has meaning only together with AMPROPSETID_Pin. The pair is what
// IKsPropertySet is asked for, and the answer is a category GUID such as PIN_CATEGORY_CAPTURE.
inline constexpr std::uint32_t AMPROPERTY_PIN_CATEGORY = 0;

// Device categories.
inline constexpr GUID CLSID_VideoInputDeviceCategory = MakeGuid("860bb310-5d01-11d0-bd3b-00a0c911ce86");
// Crossbar, tuner and TV audio share everything but the last digit of the first group: 1, 0 and 2
// in the order listed here.
inline constexpr GUID AM_KSCATEGORY_CROSSBAR = MakeGuid("a799a801-a46d-11d0-a18c-00a02401dcd4");
inline constexpr GUID AM_KSCATEGORY_TVTUNER = MakeGuid("a799a800-a46d-11d0-a18c-00a02401dcd4");
inline constexpr GUID CLSID_AudioInputDeviceCategory = MakeGuid("33d9a762-90c8-11d0-bd43-00a0c911ce86");
inline constexpr GUID AM_KSCATEGORY_TVAUDIO = MakeGuid("a799a802-a46d-11d0-a18c-00a02401dcd4");

// Classes that CoCreateInstance makes.
inline constexpr GUID CLSID_SystemDeviceEnum = MakeGuid("62be5d10-60eb-11d0-bd3b-00a0c911ce86");
// Class ids and interface ids have the same C++ type. CLSID_FilterGraph passed where
// IID_IFilterGraph is meant compiles and goes wrong only at run time.
inline constexpr GUID CLSID_FilterGraph = MakeGuid("e436ebb3-524f-11ce-9f53-0020af0ba770");
inline constexpr GUID CLSID_CaptureGraphBuilder2 = MakeGuid("bf87b6e1-8c27-11d0-b3f0-00aa003761c5");
inline constexpr GUID CLSID_VideoRenderer = MakeGuid("70e102b0-5556-11ce-97c0-00aa0055595a");
inline constexpr GUID CLSID_Colour = MakeGuid("1643e180-90f5-11ce-97d5-00aa0055595a");
inline constexpr GUID CLSID_MjpegDec = MakeGuid("301056d0-6dff-11d2-9eeb-006008039e37");
inline constexpr GUID CLSID_DVVidDec = MakeGuid("b1b77c00-c3e4-11cf-af79-00aa00b67a42");

// Interfaces.
inline constexpr GUID IID_IUnknown = MakeGuid("00000000-0000-0000-c000-000000000046");
inline constexpr GUID IID_IPersist = MakeGuid("0000010c-0000-0000-c000-000000000046");
inline constexpr GUID IID_IMoniker = MakeGuid("0000000f-0000-0000-c000-000000000046");
inline constexpr GUID IID_IEnumMoniker = MakeGuid("00000102-0000-0000-c000-000000000046");
inline constexpr GUID IID_IPropertyBag = MakeGuid("55272a00-42cb-11ce-8135-00aa004bb851");
// The ids starting with 56a868 differ from one another only in the two digits that follow, for
// example 91 for IPin and 95 for IBaseFilter.
inline constexpr GUID IID_IPin = MakeGuid("56a86891-0ad4-11ce-b03a-0020af0ba770");
inline constexpr GUID IID_IBaseFilter = MakeGuid("56a86895-0ad4-11ce-b03a-0020af0ba770");
inline constexpr GUID IID_IMediaFilter = MakeGuid("56a86899-0ad4-11ce-b03a-0020af0ba770");
inline constexpr GUID IID_IMediaSample = MakeGuid("56a8689a-0ad4-11ce-b03a-0020af0ba770");
inline constexpr GUID IID_IMemAllocator = MakeGuid("56a8689c-0ad4-11ce-b03a-0020af0ba770");
inline constexpr GUID IID_IMemInputPin = MakeGuid("56a8689d-0ad4-11ce-b03a-0020af0ba770");
inline constexpr GUID IID_IFilterGraph = MakeGuid("56a8689f-0ad4-11ce-b03a-0020af0ba770");
inline constexpr GUID IID_IMediaEventSink = MakeGuid("56a868a2-0ad4-11ce-b03a-0020af0ba770");
inline constexpr GUID IID_IGraphBuilder = MakeGuid("56a868a9-0ad4-11ce-b03a-0020af0ba770");
inline constexpr GUID IID_IMediaControl = MakeGuid("56a868b1-0ad4-11ce-b03a-0020af0ba770");
inline constexpr GUID IID_IMediaPosition = MakeGuid("56a868b2-0ad4-11ce-b03a-0020af0ba770");
inline constexpr GUID IID_IVideoWindow = MakeGuid("56a868b4-0ad4-11ce-b03a-0020af0ba770");
inline constexpr GUID IID_IMediaEvent = MakeGuid("56a868b6-0ad4-11ce-b03a-0020af0ba770");
// Has its own id although it extends IMediaEvent, so an object must answer to both in
// QueryInterface.
inline constexpr GUID IID_IMediaEventEx = MakeGuid("56a868c0-0ad4-11ce-b03a-0020af0ba770");
inline constexpr GUID IID_IMediaSeeking = MakeGuid("36b73880-c2c8-11cf-8b46-00805f6cef60");
inline constexpr GUID IID_ICreateDevEnum = MakeGuid("29840822-5b84-11d0-bd3b-00a0c911ce86");
inline constexpr GUID IID_IKsPropertySet = MakeGuid("31efac30-515c-11d0-a9aa-00aa0061be93");
inline constexpr GUID IID_IAMStreamConfig = MakeGuid("c6e13340-30ac-11d0-a18c-00a0c9118956");
inline constexpr GUID IID_ICaptureGraphBuilder2 = MakeGuid("93e5a4e0-2d50-11d2-abfa-00a0c9c6e38d");
inline constexpr GUID IID_IAMExtTransport = MakeGuid("a03cd5f0-3045-11cf-8c44-00aa006b6814");

}  // namespace platform
