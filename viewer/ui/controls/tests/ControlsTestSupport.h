#pragma once
// The application the widget tests run under, and a screenshot when TAVREN_SCREENSHOT_DIR is
// set.

#include "viewer/ui/controls/MCHexBytes.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

// Bytes of any length, all zero, that cost nothing: a file of several GiB to scroll through.
class ZeroBytes : public MCHexSource {
public:
    explicit ZeroBytes(std::uint64_t size) : size_(size) {}
    std::uint64_t Size() const override { return size_; }
    std::size_t Read(std::uint64_t offset, std::uint8_t* out, std::size_t n) const override {
        if (offset >= size_) return 0;
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
        std::memset(out, 0, n);
        return n;
    }

private:
    std::uint64_t size_;
};

}  // namespace tavren::ui::test
