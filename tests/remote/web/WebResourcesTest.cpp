/*
 * Checks the pages, scripts and pictures built into the program as the web server would look them
 * up, by type name and id. A table of all files drives the general test, which judges the bytes by
 * their format and decodes the JPEGs completely with libjpeg. Other tests compare picture sizes
 * with the page that shows them, and search the pages for the form fields and script functions
 * that tie browser and server together. The last one runs the MD5 script in node, because a login
 * works only when browser and server compute the same digest.
 */
#include "remote/web/WebResources.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <string>

#include <jpeglib.h>

#include "remote/web/WebResourceIds.h"
#include "support/TempDir.h"

namespace {

enum class Kind { Html, Script, Jpeg, Png, Jar };

// Type and id together are the key of the lookup; the name only labels a failure.
struct Row {
    std::string_view type;
    int id;
    Kind kind;
    const char* name;
};

// The server's file table, every row that has a file.
const Row kTable[] = {
    {web_ids::kTypeJpeg, web_ids::kPanelJpg, Kind::Jpeg, "panel.jpg"},
    {web_ids::kTypeJpeg, web_ids::kPanelTitleJpg, Kind::Jpeg, "panel_title.jpg"},
    {web_ids::kTypePng, web_ids::kZoomSliderButtonPng, Kind::Png, "zoom_slider_button.png"},
    {web_ids::kTypePng, web_ids::kSliderTrackTopPng, Kind::Png, "slider-images-track-top.png"},
    {web_ids::kTypePng, web_ids::kSliderTrackBottomPng, Kind::Png, "slider-images-track-bottom.png"},
    {web_ids::kTypeHtml, web_ids::kIndexHtml, Kind::Html, "index.html"},
    {web_ids::kTypeHtml, web_ids::kPanelHtml, Kind::Html, "panel.html"},
    {web_ids::kTypeHtml, web_ids::kLoginHtml, Kind::Html, "login.html"},
    {web_ids::kTypeHtml, web_ids::kFunctionsHtml, Kind::Script, "functions.html"},
    {web_ids::kTypeHtml, web_ids::kPrototypeJs, Kind::Script, "prototype.js"},
    {web_ids::kTypeHtml, web_ids::kSliderJs, Kind::Script, "slider.js"},
    {web_ids::kTypeHtml, web_ids::kMd5Html, Kind::Script, "md5.html"},
    {web_ids::kTypeHtml, web_ids::kJavaIndexHtml, Kind::Html, "java_index.html"},
#ifdef VISTRELO_WEB_CONTROL_JAR
    {web_ids::kTypeJar, web_ids::kControlJar, Kind::Jar, "Control.jar"},
#endif
};

std::string Text(int id) {
    WebResource r{};
    // A miss is reported with EXPECT because gtest's ASSERT macros need a function that returns
    // void.
    EXPECT_TRUE(FindWebResource(web_ids::kTypeHtml, id, &r));
    return std::string(reinterpret_cast<const char*>(r.data), r.size);
}

bool IsText(const WebResource& r) {
    for (std::size_t i = 0; i < r.size; ++i) {
        const unsigned char c = r.data[i];
        // Bytes from 0x80 up pass, so text beyond ASCII is accepted. A zero byte fails, which also
        // catches a string terminator counted in the size.
        if (c == 0 || (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f')) {
            return false;
        }
    }
    return true;
}

std::uint32_t BigEndian(const unsigned char* p) {
    // PNG stores its numbers with the highest byte first: 00 00 01 04 is 256 + 4 = 260. The casts
    // come before the shifts so that a high first byte is not shifted into the sign of an int.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

struct JpegError {
    // Must stay the first member: OnJpegError gets a pointer to this part and casts it to the
    // whole JpegError.
    jpeg_error_mgr standard;
    std::jmp_buf recovery;
};

// libjpeg's own handler ends the process, and a replacement must not return to the library.
// Jumping back into DecodeAll turns a broken picture into a failed check.
[[noreturn]] void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->recovery, 1);
}

// Owned by the caller, not local to DecodeAll: locals changed between setjmp and longjmp have no
// defined value after the jump.
struct JpegJob {
    jpeg_decompress_struct info;
    JpegError error;
    std::uint32_t width, height;
};

// Decodes the whole picture; false when libjpeg refuses it.
bool DecodeAll(JpegJob* const job, const WebResource& r) {
    // jpeg_std_error fills in the whole table, so the handler is replaced after it. Both must be
    // in place before jpeg_create_decompress, which can already report an error.
    job->info.err = jpeg_std_error(&job->error.standard);
    job->error.standard.error_exit = OnJpegError;
    // Gives 0 when called directly and 1 when OnJpegError jumps back. It has to precede the first
    // libjpeg call that can fail.
    if (setjmp(job->error.recovery) != 0) {
        jpeg_destroy_decompress(&job->info);
        return false;
    }
    jpeg_create_decompress(&job->info);
    // The library reads straight from these bytes without copying them, so they must stay in place
    // until decoding ends.
    jpeg_mem_src(&job->info, r.data, static_cast<unsigned long>(r.size));
    jpeg_read_header(&job->info, TRUE);
    // Sets output_width and output_components, from which the row buffer is sized; a picture 260
    // wide with 3 components needs 780 bytes.
    jpeg_start_decompress(&job->info);
    std::vector<unsigned char> row(std::size_t(job->info.output_width) * job->info.output_components);
    // All lines have to be read, since jpeg_finish_decompress treats missing ones as an error.
    while (job->info.output_scanline < job->info.output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&job->info, &p, 1);
    }
    job->width = job->info.output_width;
    job->height = job->info.output_height;
    jpeg_finish_decompress(&job->info);
    jpeg_destroy_decompress(&job->info);
    return true;
}

TEST(WebResources, EveryFileOfTheTableIsThereWithBytesOfItsKind) {
    for (const Row& row : kTable) {
        SCOPED_TRACE(row.name);
        WebResource r{};
        // The checks below read through r.data, so a missing file ends the test here; the trace
        // names the row.
        ASSERT_TRUE(FindWebResource(row.type, row.id, &r));
        ASSERT_NE(r.data, nullptr);
        ASSERT_GT(r.size, 16u);
        switch (row.kind) {
            case Kind::Html: {
                EXPECT_TRUE(IsText(r));
                const std::string text(reinterpret_cast<const char*>(r.data), r.size);
                EXPECT_EQ(text.rfind("<!DOCTYPE", 0), 0u);
                EXPECT_NE(text.find("</html>"), std::string::npos);
                break;
            }
            // No document type is asked for, since these files are script whatever their names end
            // in.
            case Kind::Script:
                EXPECT_TRUE(IsText(r));
                EXPECT_NE(std::string(reinterpret_cast<const char*>(r.data), r.size).find("function"),
                          std::string::npos);
                break;
            case Kind::Jpeg: {
                EXPECT_EQ(r.data[0], 0xFF);
                EXPECT_EQ(r.data[1], 0xD8);
                EXPECT_EQ(r.data[2], 0xFF);
                // The end marker is checked separately because libjpeg only warns about a picture
                // that is cut short and supplies the end itself.
                EXPECT_EQ(r.data[r.size - 2], 0xFF);
                EXPECT_EQ(r.data[r.size - 1], 0xD9);
                JpegJob job{};
                EXPECT_TRUE(DecodeAll(&job, r));
                break;
            }
            case Kind::Png: {
                const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
                EXPECT_TRUE(std::equal(signature, signature + 8, r.data));
                // After the 8 signature bytes come 4 bytes of chunk length, then the type at 12,
                // the width at 16 and the height at 20.
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data + 12), 4), "IHDR");
                EXPECT_GT(BigEndian(r.data + 16), 0u);
                EXPECT_GT(BigEndian(r.data + 20), 0u);
                // The closing chunk has no data: 4 bytes of length, 4 of type and 4 of checksum.
                // Its type therefore starts 8 bytes before the end.
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data + r.size - 8), 4), "IEND");
                break;
            }
            case Kind::Jar: {
                // A zip archive whose directory names the applet's class.
                const std::string bytes(reinterpret_cast<const char*>(r.data), r.size);
                EXPECT_EQ(bytes.rfind("PK\x03\x04", 0), 0u);
                // Zip keeps file names uncompressed, so a plain search finds them.
                EXPECT_NE(bytes.find("Control.class"), std::string::npos);
                EXPECT_NE(bytes.find("META-INF/MANIFEST.MF"), std::string::npos);
                break;
            }
        }
    }
}

// The panel picture carries an image map whose areas are measured in displayed pixels. A picture
// of another size would be stretched to the page's width and height, and its buttons would no
// longer lie under their areas.
TEST(WebResources, ThePanelPicturesHaveThePagesSizes) {
    struct Picture {
        int id;
        std::uint32_t width, height;
    };
    for (Picture p : {Picture{web_ids::kPanelJpg, 260, 140}, Picture{web_ids::kPanelTitleJpg, 260, 26}}) {
        WebResource r{};
        ASSERT_TRUE(FindWebResource(web_ids::kTypeJpeg, p.id, &r));
        JpegJob job{};
        ASSERT_TRUE(DecodeAll(&job, r));
        EXPECT_EQ(job.width, p.width);
        EXPECT_EQ(job.height, p.height);
    }
    const std::string panel = Text(web_ids::kPanelHtml);
    EXPECT_NE(panel.find("src=\"panel.jpg\" width=\"260\" height=\"140\""), std::string::npos);
    EXPECT_NE(panel.find("src=\"panel_title.jpg\" width=\"260\" height=\"26\""), std::string::npos);
}

TEST(WebResources, UnknownTypesAndIdsAreNotFound) {
    struct Miss {
        std::string_view type;
        int id;
    };
    const Miss misses[] = {
#ifndef VISTRELO_WEB_CONTROL_JAR
        {web_ids::kTypeJar, web_ids::kControlJar},        // built without a JDK
#endif
        {web_ids::kTypePng, web_ids::kIndexHtml},         // a right id under the wrong type
        {web_ids::kTypeHtml, web_ids::kPanelJpg},
        {"html", web_ids::kIndexHtml},                    // type names are exact
        {"", 0},
        {web_ids::kTypeHtml, -1},
    };
    for (const Miss& m : misses) {
        // Filled beforehand with 9 bytes of text, so that the size check shows a miss leaves the
        // caller's record alone.
        WebResource r{reinterpret_cast<const unsigned char*>("untouched"), 9};
        EXPECT_FALSE(FindWebResource(m.type, m.id, &r)) << m.type << " " << m.id;
        EXPECT_EQ(r.size, 9u);
    }
}

// What the server relies on: the form fields and their callbacks, and the
// panel script's entry points that the image map calls.
TEST(WebResources, PagesCarryTheFormsAndCallbacksTheServerExpects) {
    const std::string index = Text(web_ids::kIndexHtml);
    // The callbacks are written as top.Main.…, so the frame must have exactly this name. Invisible
    // is the frame into which the control and login forms load their replies.
    EXPECT_NE(index.find("name=\"Main\" src=\"panel.html\""), std::string::npos);
    EXPECT_NE(index.find("name=\"Invisible\""), std::string::npos);

    const std::string panel = Text(web_ids::kPanelHtml);
    // The jsfunc fields name the functions that the server's wrapped reply calls back. The
    // snapshot form targets a new window instead.
    for (const char* piece : {
             "name=\"control\" id=\"control\" method=\"POST\" action=\"control\" target=\"Invisible\"",
             "name=\"login\" id=\"login\" method=\"POST\" action=\"login\" target=\"Invisible\"",
             "name=\"snapshot\" id=\"snapshot\" method=\"POST\" action=\"control\" target=\"_blank\"",
             "name=\"zoom_absolute\"", "name=\"jsfunc\" value=\"top.Main.ControlResult\"",
             "name=\"jsfunc\" value=\"top.Main.LoginResult\"", "name=\"snap\" value=\"getimage.jpg\"",
             "name=\"ErrorMessage\"", "name=\"ErrPointer\"", "src=\"prototype.js\"", "src=\"slider.js\"",
             "src=\"functions.html\"", "usemap=\"#panelMap\""}) {
        EXPECT_NE(panel.find(piece), std::string::npos) << piece;
    }
    EXPECT_EQ(panel.find("PANEL_AREAS"), std::string::npos);
    for (const char* action : {"Rec", "Snapshot", "ZoomOut", "ZoomIn", "ZoomHome", "FocusOut", "FocusIn",
                               "FocusTypeChange", "Homee", "Left", "Down", "Up", "Right"}) {
        // The opening quote and the parentheses make the match exact, so "Up" is not found inside
        // a longer name.
        EXPECT_NE(panel.find(std::string("onclick=\"") + action + "();"), std::string::npos) << action;
    }

    const std::string functions = Text(web_ids::kFunctionsHtml);
    for (const char* name : {"function LoginResult(", "function ControlResult(", "function ControlSwivelrig(",
                             "function ParseValue(", "function SetStatusAll(", "function ZoomTo(",
                             "function SetUpperStatusString(", "function GuestLogin(", "function MakeSnapshot(",
                             "var requestInterval = 300;"}) {
        EXPECT_NE(functions.find(name), std::string::npos) << name;
    }
    const std::string login = Text(web_ids::kLoginHtml);
    EXPECT_NE(login.find("src=\"md5.html\""), std::string::npos);
    // The page sends the digest of the escaped password; escape leaves letters and digits as they
    // are.
    EXPECT_NE(login.find("hex_md5(escape("), std::string::npos);
}

TEST(WebResources, Md5ScriptGivesRfc1321DigestsInLowercase) {
    const std::string node = VISTRELO_NODE;
    // An empty path or one containing NOTFOUND means that no node was found, and the test is
    // skipped rather than failed.
    if (node.empty() || node.find("NOTFOUND") != std::string::npos) {
        GTEST_SKIP() << "node is not installed";
    }
    test::TempDir dir;
    const std::string script = dir.str() + "/md5.js";
    {
        // The inner block closes the stream, so the file is complete on disk before node reads it.
        std::ofstream out(script, std::ios::binary);
        // The checks are appended to the page's own script, so they call hex_md5 in the same
        // global scope.
        out << Text(web_ids::kMd5Html);
        // The browser's global object, and the RFC 1321 test suite.
        out << "\nvar vectors = [['', 'd41d8cd98f00b204e9800998ecf8427e'],"
               "['a', '0cc175b9c0f1b6a831c399e269772661'],"
               "['abc', '900150983cd24fb0d6963f7d28e17f72'],"
               "['message digest', 'f96b697d7cb7938d525a2f31aaf161d0'],"
               "['12345678901234567890123456789012345678901234567890123456789012345678901234567890',"
               " '57edf4a22be3c955ac49da2e2107b67a']];\n"
               "var bad = vectors.filter(function (v) { return hex_md5(v[0]) !== v[1]; });\n"
               "process.stdout.write(bad.length === 0 ? 'all good' : 'wrong: ' + JSON.stringify(bad));\n";
    }
    // Run as a browser would: as a plain script, with no module system.
    const std::string command = "'" + node + "' -e \"var vm = require('vm'); var page = vm.createContext({process: process});"
                                " vm.runInContext(require('fs').readFileSync('" + script + "', 'utf8'), page)\" 2>&1";
    // Errors of node are joined to its normal output, so they show up in the failure text.
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    // pclose waits for the command to end. A script error gives a status other than 0, even if the
    // output looked right.
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_EQ(output, "all good");
}

}  // namespace
