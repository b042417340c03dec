#pragma once
#include <QImage>

#include <string>

namespace tavren::client {

// A PNG of the picture at zlib's usual level; a grey picture as one channel (the same values
// read back from a third of the bytes).
bool WritePng(const QImage& picture, const std::string& path);

}  // namespace tavren::client
