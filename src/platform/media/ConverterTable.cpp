/*
 * Holds the fixed list of converter filters, each with a captureless lambda that builds one on
 * demand. The list is constructed on the first call, and later calls return a reference to the
 * same object.
 */
#include "platform/media/ConverterTable.h"

#include "platform/media/CColorConverter.h"
#include "platform/media/CDvDecoder.h"
#include "platform/media/CMjpegDecoder.h"

namespace platform {

const std::vector<ConverterEntry>& ConverterTable() {
    static const std::vector<ConverterEntry> table = {
        {"Color Space Converter", CLSID_Colour, [] { return static_cast<IBaseFilter*>(new CColorConverter()); }},
        {"MJPEG Decompressor", CLSID_MjpegDec, [] { return static_cast<IBaseFilter*>(new CMjpegDecoder()); }},
        {"DV Video Decoder", CLSID_DVVidDec, [] { return static_cast<IBaseFilter*>(new CDvDecoder()); }},
    };
    return table;
}

}  // namespace platform
