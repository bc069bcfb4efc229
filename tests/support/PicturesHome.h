#pragma once
// A home folder of the test's own, so that the snapshot folder the program
// takes from the user's pictures folder lies in the test's temporary folders.
// `picturesSetting`, when given, is what the desktop's user-dirs.dirs (in
// XDG_CONFIG_HOME, the test's own) sets XDG_PICTURES_DIR to, in its shell
// syntax ("$HOME/Bilder"). HOME comes back when the object goes.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/TempDir.h"

namespace test {

class PicturesHome {
public:
    explicit PicturesHome(const std::string& picturesSetting = {}) {
        if (const char* home = std::getenv("HOME")) m_before = home;
        setenv("HOME", m_home.str().c_str(), 1);
        const char* config = std::getenv("XDG_CONFIG_HOME");
        m_dirs = std::string(config ? config : (m_home.str() + "/.config").c_str()) + "/user-dirs.dirs";
        if (!picturesSetting.empty()) std::ofstream(m_dirs) << "XDG_PICTURES_DIR=\"" << picturesSetting << "\"\n";
    }
    ~PicturesHome() {
        std::error_code ignored;
        std::filesystem::remove(m_dirs, ignored);
        if (m_before) {
            setenv("HOME", m_before->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }
    PicturesHome(const PicturesHome&) = delete;
    PicturesHome& operator=(const PicturesHome&) = delete;

    std::string str() const { return m_home.str(); }

private:
    TempDir m_home{"vistrelo-home"};
    std::optional<std::string> m_before;
    std::string m_dirs;
};

}  // namespace test
