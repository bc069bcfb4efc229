#pragma once
// Resource types and ids of the served files, as the server's file table names them.
#include <string_view>

namespace web_ids {

constexpr std::string_view kTypeHtml = "HTML";
constexpr std::string_view kTypeJar = "JAR";
constexpr std::string_view kTypeJpeg = "JPEG";
constexpr std::string_view kTypePng = "PNG";

constexpr int kControlJar = 264;
constexpr int kJavaIndexHtml = 267;
constexpr int kPanelJpg = 200;
constexpr int kPanelTitleJpg = 199;
constexpr int kZoomSliderButtonPng = 270;
constexpr int kSliderTrackTopPng = 269;
constexpr int kSliderTrackBottomPng = 268;
constexpr int kIndexHtml = 215;
constexpr int kLoginHtml = 216;
constexpr int kPanelHtml = 217;
constexpr int kFunctionsHtml = 220;
constexpr int kMd5Html = 221;
constexpr int kPrototypeJs = 265;
constexpr int kSliderJs = 266;
constexpr int kLiveHtml = 271;  // the live page, beside the client's own pages

}  // namespace web_ids
