#pragma once
// Colours as the settings, grids, labels and dialogs keep them: one number &H00BBGGRR (a Windows
// colour value), red in the low byte, blue in the third. Every conversion between that number and
// channels or a QColor goes through here, so the byte order is named once.
//
//   std::uint32_t red = ui::PackedColour(255, 0, 0);   // 0x0000FF
//   QColor shown = ui::ColourOfPacked(red);            // QColor(255, 0, 0)
//   std::uint32_t back = ui::PackedOfColour(shown);    // 0x0000FF
//
// Plain C++: the image cores use the channel forms; the QColor forms are templates, so this header
// needs no Qt of its own.

#include <cstdint>

class QColor;

namespace tavren::ui {

constexpr std::uint32_t PackedColour(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}
constexpr int PackedRed(std::uint32_t packed) { return static_cast<int>(packed & 0xFF); }
constexpr int PackedGreen(std::uint32_t packed) { return static_cast<int>((packed >> 8) & 0xFF); }
constexpr int PackedBlue(std::uint32_t packed) { return static_cast<int>((packed >> 16) & 0xFF); }

// A value stored the other way round, 0x00RRGGBB (the annotation records), to the packed form and
// back: the same swap both ways.
constexpr std::uint32_t PackedOfRgb(std::uint32_t rgb) {
  return (rgb & 0xFF00FF00u) | ((rgb & 0xFFu) << 16) | ((rgb >> 16) & 0xFFu);
}
constexpr std::uint32_t RgbOfPacked(std::uint32_t packed) { return PackedOfRgb(packed); }

template <class Colour = QColor>
Colour ColourOfPacked(std::uint32_t packed) {
  return Colour(PackedRed(packed), PackedGreen(packed), PackedBlue(packed));
}
template <class Colour>
std::uint32_t PackedOfColour(const Colour& colour) {
  return PackedColour(static_cast<std::uint32_t>(colour.red()), static_cast<std::uint32_t>(colour.green()),
                      static_cast<std::uint32_t>(colour.blue()));
}

}  // namespace tavren::ui
