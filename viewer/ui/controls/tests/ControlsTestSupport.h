#pragma once
// The application the widget tests run under, and a screenshot when TAVREN_SCREENSHOT_DIR is
// set.

#include <QApplication>
#include <QWidget>

#include <cstdlib>

namespace tavren::ui::test {

inline QApplication& app() {
    static int argc = 1;
    static char name[] = "viewer_ui_controls_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

inline void SaveScreenshot(QWidget& window, const char* className) {
    const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR");
    if (!dir || !*dir) return;
    window.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(className) +
                       QStringLiteral(".png"));
}

}  // namespace tavren::ui::test
