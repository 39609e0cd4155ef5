// The demonstration window on the sample tables. --tour DIR runs the guided
// tour instead, writing a screenshot of each step to DIR; without a display
// it runs offscreen.
#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "demo/about_box.h"
#include "demo/frm_demo_main.h"
#include "demo/qt_message_service.h"
#include "demo/sample_data.h"
#include "demo/tour.h"
#include "toolkit/application.h"
#include "toolkit/message_service.h"

int main(int argc, char** argv) {
    std::string tour;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tour") == 0 && i + 1 < argc) {
            tour = std::filesystem::absolute(argv[++i]).string();
        }
    }
    const bool headless = std::getenv("DISPLAY") == nullptr &&
                          std::getenv("WAYLAND_DISPLAY") == nullptr;
    if (!tour.empty() && headless) setenv("QT_QPA_PLATFORM", "offscreen", 0);

    QApplication app(argc, argv);
    QtMessageService boxes;
    const ScopedMessageService installed(&boxes);
    try {
        diduriza::demo::EnsureSampleData();
        // The error log's relative name lands beside the sample tables, not
        // wherever the program happened to be started.
        std::filesystem::current_path(diduriza::demo::SampleFolder());
    } catch (const std::exception& error) {
        Application.ShowException(error);
        return 1;
    }
    TfrmDemoMain window;
    TAboutBox about(&window);
    AboutBox = &about;
    if (!tour.empty()) {
        const int failures = diduriza::demo::RunTour(window, tour, std::cout);
        std::cout << (failures == 0 ? "tour finished" : "tour finished with unexpected steps")
                  << "; screenshots in " << tour << "\n";
        AboutBox = nullptr;
        return failures == 0 ? 0 : 1;
    }
    window.show();
    const int status = QApplication::exec();
    AboutBox = nullptr;
    return status;
}
