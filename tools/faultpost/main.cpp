// faultpost: the crash report sender's stand-in. The crash reporter starts it
// with the report key; it shows the user what the report holds and, on their
// choice, packs it into one archive in a folder they pick. It never sends
// anything anywhere.
//
//   faultpost /s "KEY" /t 0 [/k EXTRA]          the dialog
//   faultpost /s "KEY" /t 0 --print             the report on standard output
//   faultpost /s "KEY" /t 0 --pack FOLDER       the archive, without asking
//
// Without a display (no DISPLAY or WAYLAND_DISPLAY, or a Qt platform that
// shows nothing, as a headless program passes on) nobody could answer the
// dialog: it says where the report is and ends.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CrashReport.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;

struct Options {
    std::string key;
    std::string packFolder;
    bool print = false;
    bool pack = false;
};

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasNext = i + 1 < argc;
        if ((arg == "/s" || arg == "/S") && hasNext) options.key = argv[++i];
        else if ((arg == "/t" || arg == "/T" || arg == "/k" || arg == "/K") && hasNext) ++i;  // no use for them here
        else if (arg == "--print") options.print = true;
        else if (arg == "--pack" && hasNext) {
            options.pack = true;
            options.packFolder = argv[++i];
        } else return false;
    }
    return !options.key.empty();
}

// Qt platforms on which no person sees a window.
constexpr const char* kInvisiblePlatforms[] = {"offscreen", "minimal", "minimalegl"};

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool HasDisplay() {
    if (IsSet("QT_QPA_PLATFORM")) {
        // The first of a ";" list, without its ":" options, is the one Qt tries first.
        std::string platform = std::getenv("QT_QPA_PLATFORM");
        platform = platform.substr(0, platform.find_first_of(";:"));
        for (const char* invisible : kInvisiblePlatforms)
            if (platform == invisible) return false;
        // Another platform named on purpose (linuxfb, eglfs, vnc) shows itself without X or Wayland.
        if (platform != "xcb" && platform != "wayland") return true;
    }
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

void SayWhereTheReportIs(const std::string& key, const faultpost::CrashReport& report) {
    std::fprintf(stderr, "faultpost: no display to show the crash report on; it is kept under HKEY_CURRENT_USER\\%s\n",
                 key.c_str());
    for (const faultpost::ReportFile& file : report.files())
        std::fprintf(stderr, "  %s: %s\n", file.caption.c_str(), file.path.c_str());
    std::fprintf(stderr,
                 "Read it with:  faultpost /s \"%s\" /t 0 --print\n"
                 "Pack it with:  faultpost /s \"%s\" /t 0 --pack FOLDER\n",
                 key.c_str(), key.c_str());
}

int RunDialog(int argc, char** argv, const faultpost::CrashReport& report) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle("Crash Report");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(
        "The program ended unexpectedly. This is what its crash report holds; you can save it as one archive."));
    auto* text = new QPlainTextEdit(QString::fromStdString(report.Describe()));
    text->setReadOnly(true);
    text->setFont(QFont("monospace"));
    text->setMinimumSize(640, 400);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QPushButton* save = buttons->addButton("Save Report...", QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, &dialog, [&] {
        const QString folder = QFileDialog::getExistingDirectory(&dialog, "Save the crash report in");
        if (folder.isEmpty()) return;
        std::string archive, error;
        if (report.Pack(folder.toStdString(), archive, error)) {
            QMessageBox::information(&dialog, "Crash Report", QString::fromStdString("Saved as " + archive));
            dialog.accept();
        } else {
            QMessageBox::warning(&dialog, "Crash Report", QString::fromStdString(error));
        }
    });
    dialog.exec();
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: faultpost /s \"KEY\" /t 0 [/k EXTRA] [--print | --pack FOLDER]\n");
        return kExitBadInput;
    }
    faultpost::CrashReport report;
    std::string error;
    if (!report.Load(options.key, error)) {
        std::fprintf(stderr, "faultpost: %s\n", error.c_str());
        return kExitFailure;
    }
    if (options.print || options.pack) {
        if (options.print) {
            const std::string text = report.Describe();
            std::fwrite(text.data(), 1, text.size(), stdout);
        }
        if (options.pack) {
            std::string archive;
            if (!report.Pack(options.packFolder, archive, error)) {
                std::fprintf(stderr, "faultpost: %s\n", error.c_str());
                return kExitFailure;
            }
            std::printf("%s\n", archive.c_str());
        }
        return kExitOk;
    }
    if (!HasDisplay()) {
        SayWhereTheReportIs(options.key, report);
        return kExitOk;
    }
    return RunDialog(argc, argv, report);
}
