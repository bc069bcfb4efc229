#pragma once
// Turning the virtual camera's frames (BGR, rows bottom-up) into what image
// files and video tools expect: binary PPM (P6, RGB, rows top-down) and
// YUV4MPEG2 with 4:4:4 planes ("C444", which ffmpeg reads as yuv444p),
// BT.601 limited range, nominally 30 frames a second.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kStreamFrameRate = 30;
inline constexpr const char* kStreamFrameMarker = "FRAME\n";

// The whole PPM file of one frame.
std::vector<std::uint8_t> MakePpm(const std::uint8_t* bgrBottomUp, int width, int height);

// "YUV4MPEG2 W<w> H<h> F30:1 Ip A1:1 C444\n"
std::string MakeStreamHeader(int width, int height);

// Appends the frame marker and the Y, U and V planes (each width x height, rows top-down).
void AppendStreamFrame(const std::uint8_t* bgrBottomUp, int width, int height, std::vector<std::uint8_t>* out);
