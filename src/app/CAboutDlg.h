#pragma once
// The About box (dialog 100): the program's name and version, run modally.
//
// Thread rule: GUI thread only. Lock rule: none.
#include <string>

#include "platform/ui/CDialog.h"

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDC_ABOUT_VERSION = 1046;

class CAboutDlg : public platform::ui::CDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // AppName, a blank and " major.minor.build (revision)" from the four
    // parts of a file version, most significant first; without a version
    // (null) only the name and the blank.
    static std::string NameAndVersion(const unsigned* fileVersion);

protected:
    bool OnInitDialog() override;
};
