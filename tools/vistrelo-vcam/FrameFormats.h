#pragma once
// Turning the virtual camera's frames (BGR, rows bottom-up) into what image
// files and video tools expect: binary PPM (P6, RGB, rows top-down) and
// YUV4MPEG2 with 4:4:4 planes ("C444", which ffmpeg reads as yuv444p),
// BT.601 limited range, at the feed's frame rate.
#include <cstdint>
#include <string>
#include <vector>

// The rate stated when the feed does not tell its own.
inline constexpr int kFallbackFrameRate = 30;
inline constexpr std::int64_t kTimeUnitsPerSecond = 10000000;  // frame intervals are in 100 ns units
inline constexpr const char* kStreamFrameMarker = "FRAME\n";

// The whole PPM file of one frame.
std::vector<std::uint8_t> MakePpm(const std::uint8_t* bgrBottomUp, int width, int height);

struct FrameRate {
    std::int64_t numerator, denominator;
};
// The rate of a feed with this time per frame (100 ns units): whole rates and
// the NTSC rates (n x 1000/1001) exactly, others as the reduced fraction;
// kFallbackFrameRate when the interval is unknown (0 or less).
FrameRate RateOfInterval(std::int64_t interval);

// "YUV4MPEG2 W<w> H<h> F<num>:<den> Ip A1:1 C444\n"
std::string MakeStreamHeader(int width, int height, FrameRate rate);

// Appends the frame marker and the Y, U and V planes (each width x height, rows top-down).
void AppendStreamFrame(const std::uint8_t* bgrBottomUp, int width, int height, std::vector<std::uint8_t>* out);
