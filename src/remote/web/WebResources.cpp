#include "remote/web/WebResources.h"

#include "remote/web/WebResourceIds.h"

// The byte arrays, generated from the served files at build time.
#define VISTRELO_WEB_FILE(symbol)                 \
    extern const unsigned char symbol[];          \
    extern const std::size_t symbol##_size;
VISTRELO_WEB_FILE(web_index_html)
VISTRELO_WEB_FILE(web_java_index_html)
#ifdef VISTRELO_WEB_CONTROL_JAR
VISTRELO_WEB_FILE(web_control_jar)
#endif
VISTRELO_WEB_FILE(web_panel_html)
VISTRELO_WEB_FILE(web_login_html)
VISTRELO_WEB_FILE(web_functions_html)
VISTRELO_WEB_FILE(web_md5_html)
VISTRELO_WEB_FILE(web_prototype_js)
VISTRELO_WEB_FILE(web_slider_js)
VISTRELO_WEB_FILE(web_panel_jpg)
VISTRELO_WEB_FILE(web_panel_title_jpg)
VISTRELO_WEB_FILE(web_zoom_slider_button_png)
VISTRELO_WEB_FILE(web_slider_track_top_png)
VISTRELO_WEB_FILE(web_slider_track_bottom_png)
VISTRELO_WEB_FILE(web_live_html)
#undef VISTRELO_WEB_FILE

namespace {

struct Entry {
    std::string_view type;
    int id;
    const unsigned char* data;
    // An address, because the size's value isn't known while this file compiles. Addresses keep
    // kEntries a compile-time constant, so it needs no start-up code.
    const std::size_t* size;
};

// Control.jar is missing when the build machine had no JDK.
const Entry kEntries[] = {
#ifdef VISTRELO_WEB_CONTROL_JAR
    {web_ids::kTypeJar, web_ids::kControlJar, web_control_jar, &web_control_jar_size},
#endif
    {web_ids::kTypeHtml, web_ids::kJavaIndexHtml, web_java_index_html, &web_java_index_html_size},
    {web_ids::kTypeHtml, web_ids::kIndexHtml, web_index_html, &web_index_html_size},
    {web_ids::kTypeHtml, web_ids::kPanelHtml, web_panel_html, &web_panel_html_size},
    {web_ids::kTypeHtml, web_ids::kLoginHtml, web_login_html, &web_login_html_size},
    {web_ids::kTypeHtml, web_ids::kFunctionsHtml, web_functions_html, &web_functions_html_size},
    {web_ids::kTypeHtml, web_ids::kMd5Html, web_md5_html, &web_md5_html_size},
    {web_ids::kTypeHtml, web_ids::kPrototypeJs, web_prototype_js, &web_prototype_js_size},
    {web_ids::kTypeHtml, web_ids::kSliderJs, web_slider_js, &web_slider_js_size},
    {web_ids::kTypeJpeg, web_ids::kPanelJpg, web_panel_jpg, &web_panel_jpg_size},
    {web_ids::kTypeJpeg, web_ids::kPanelTitleJpg, web_panel_title_jpg, &web_panel_title_jpg_size},
    {web_ids::kTypePng, web_ids::kZoomSliderButtonPng, web_zoom_slider_button_png,
     &web_zoom_slider_button_png_size},
    {web_ids::kTypePng, web_ids::kSliderTrackTopPng, web_slider_track_top_png, &web_slider_track_top_png_size},
    {web_ids::kTypePng, web_ids::kSliderTrackBottomPng, web_slider_track_bottom_png,
     &web_slider_track_bottom_png_size},
    {web_ids::kTypeHtml, web_ids::kLiveHtml, web_live_html, &web_live_html_size},
};

}  // namespace

// Type and id must both match, and case counts. The scripts are filed under "HTML": ("HTML", 265)
// finds prototype.js, ("PNG", 265) finds nothing. With a null out the call only tells whether the
// file exists.
bool FindWebResource(std::string_view type, int id, WebResource* out) {
    for (const Entry& entry : kEntries) {
        if (entry.type == type && entry.id == id) {
            if (out != nullptr) {
                *out = WebResource{entry.data, *entry.size};
            }
            return true;
        }
    }
    return false;
}
