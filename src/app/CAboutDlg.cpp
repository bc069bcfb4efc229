#include "app/CAboutDlg.h"

#include <cstdio>

#include "store/AppName.h"
#include "app/version/ProgramVersion.h"
#include "platform/message/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TopMost.h"

using namespace platform::ui;

namespace {
constexpr const char* kMakersNotice = "Copyright (C) Quorvanta";
// Each part of a file version is a 16-bit half of one of its two 32-bit words.
constexpr unsigned kVersionPartMask = 0xFFFF;

// IDC_ABOUT_VERSION ties the blank label to the text set in OnInitDialog, so both places must use
// the same id.
const DialogTemplate kAboutTemplate{
    IDD_ABOUTBOX,
    "About Vistrelo",
    235,
    55,
    {{ControlKind::Icon, -1, std::to_string(kProgramIconId), 11, 10, 21, 20},
     {ControlKind::Label, IDC_ABOUT_VERSION, "", 40, 10, 119, 8},
     {ControlKind::Label, -1, kMakersNotice, 40, 25, 119, 8},
     {ControlKind::PushButton, platform::IDOK, "OK", 178, 7, 50, 14, kDefault}}};
}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(kAboutTemplate, parent) {}

// Expects four numbers, or null for the name without a version. Parts 1, 2, 3 and 4 are formatted
// as 1.2.3 (4).
std::string CAboutDlg::NameAndVersion(const unsigned* fileVersion) {
    std::string version;
    if (fileVersion) {
        // Masked parts have at most five digits, so the longest text is 26 characters and fits.
        char text[64];
        std::snprintf(text, sizeof text, " %u.%u.%u (%u)", fileVersion[0] & kVersionPartMask,
                      fileVersion[1] & kVersionPartMask, fileVersion[2] & kVersionPartMask,
                      fileVersion[3] & kVersionPartMask);
        version = text;
    }
    return std::string(AppName) + " " + version;
}

bool CAboutDlg::OnInitDialog() {
    setWindowIcon(LoadIconResource(kProgramIconId));
    SetDlgItemText(IDC_ABOUT_VERSION, NameAndVersion(kProgramFileVersion));
    ApplyTopMost(this, true);
    return true;
}
