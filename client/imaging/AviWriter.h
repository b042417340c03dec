#pragma once
// A movie file of JPEG frames (Motion JPEG in a RIFF AVI container with an index): Qt encodes no
// video, and players and probes read this form.

#include <QByteArray>
#include <QString>

#include <vector>

namespace tavren::client {

class AviWriter {
public:
    AviWriter(int width, int height, double framesPerSecond) : width_(width), height_(height), fps_(framesPerSecond) {}
    // One JPEG-coded frame of the movie's size.
    void AddFrame(QByteArray jpeg) { frames_.push_back(std::move(jpeg)); }
    int FrameCount() const { return static_cast<int>(frames_.size()); }
    // The whole file; false when it cannot be written.
    bool Write(const QString& path, QString* error = nullptr) const;
    QByteArray Bytes() const;

private:
    int width_;
    int height_;
    double fps_;
    std::vector<QByteArray> frames_;
};

}  // namespace tavren::client
