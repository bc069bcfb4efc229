// vistrelo: the tray program. With --headless it runs on Qt's offscreen
// platform for a machine without a display; message boxes then print their
// caption and text on standard error and take their default button.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/CVistreloApp.h"
#include "app/version/ProgramVersion.h"
#include "platform/capture/SimulationFile.h"
#include "platform/kernel/Paths.h"
#include "platform/media/ui/CPropertyFrame.h"
#include "platform/ui/QtMessageBox.h"
#include "platform/ui/QtMessagePump.h"

namespace {

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// --demo: the simulated cameras installed in the program's folder, and the
// webcam among them that the demo loads.
constexpr const char* kDemoSimulationFileName = "demo-simulation.json";
constexpr const char* kDemoCameraName = "Demo Webcam";

constexpr const char* kUsage =
    "usage: vistrelo [--headless] [--camera NAME] [--demo] [--help] [--version]\n"
    "\n"
    "Vistrelo takes one camera, centres, crops, zooms and pans its picture and\n"
    "feeds the virtual camera \"Vistrelo\" that webcam applications open. It lives\n"
    "in the tray and in the Dashboard, a small panel at the bottom right.\n"
    "\n"
    "  --headless     run without a display (Qt's offscreen platform): no dialogs\n"
    "                 wait for a user; messages go to standard error\n"
    "  --camera NAME  load the camera with this name, as if it were chosen in the\n"
    "                 device dialog; it is remembered for the next start\n"
    "  --demo         try the program without a camera: the simulated cameras of\n"
    "                 demo-simulation.json in the program's folder, and its\n"
    "                 \"Demo Webcam\" unless --camera names another; the camera\n"
    "                 remembered before stays remembered\n"
    "  --help         this text\n"
    "  --version      the program's version\n"
    "\n"
    "SIGTERM and SIGINT end the program as its Close command does, without the question.\n"
    "Exit status: 0; 1 when it could not start (the reason is shown or printed); 2 for\n"
    "a bad argument; 3 when a headless run could not save its settings.\n"
    "Simulated cameras come from the file named by VISTRELO_SIMULATION.\n";

// SIGTERM and SIGINT reach the event loop through this pipe.
int g_signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char byte = 1;
    // Nothing else is safe in a handler; a full pipe already carries the news.
    [[maybe_unused]] const ssize_t written = write(g_signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    MainWindowOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("vistrelo %s\n", kProgramVersionText);
            return 0;
        }
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--camera") {
            if (i + 1 >= argc || !*argv[i + 1]) {
                std::fprintf(stderr, "vistrelo: --camera needs a camera's name\n%s", kUsage);
                return kExitUsage;
            }
            options.cameraChoice = argv[++i];
        } else {
            std::fprintf(stderr, "vistrelo: unknown argument '%s'\n%s", arg.c_str(), kUsage);
            return kExitUsage;
        }
    }
    if (options.demo) {
        const std::string simulation = platform::ProgramFolder() + "/" + kDemoSimulationFileName;
        if (access(simulation.c_str(), R_OK) != 0) {
            std::fprintf(stderr, "vistrelo: --demo: cannot read the demo's cameras in %s: %s\n", simulation.c_str(),
                         std::strerror(errno));
            return kExitRefused;
        }
        setenv(platform::capture::kSimulationVariable, simulation.c_str(), 1);
        if (options.cameraChoice.empty()) options.cameraChoice = kDemoCameraName;
    }
    if (options.headless) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    signal(SIGPIPE, SIG_IGN);  // a browser that drops its connection is EPIPE, not death

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);  // the program lives in the tray
    platform::QtMessagePump pump;
    if (!options.headless) {
        platform::InstallQtMessageBoxPresenter();
        platform::ui::InstallQtPropertyFramePresenter();
    }

    if (pipe(g_signalPipe) != 0) return kExitRefused;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    CVistreloApp vistrelo(options);
    int code = kExitRefused;
    if (vistrelo.InitInstance()) {
        QSocketNotifier stop(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&stop, &QSocketNotifier::activated, &app, [&] {
            char byte;
            [[maybe_unused]] const ssize_t got = read(g_signalPipe[0], &byte, 1);
            std::fputs("vistrelo: stopping\n", stderr);
            if (vistrelo.MainWindow()) vistrelo.MainWindow()->Destroy();
            QApplication::quit();
        });
        std::fputs("vistrelo: running\n", stderr);
        code = app.exec();
    }
    const int ended = vistrelo.ExitInstance();
    return code == 0 ? ended : code;
}
