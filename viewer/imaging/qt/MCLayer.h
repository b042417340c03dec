#pragma once

#include "viewer/imaging/MCBitmap.h"

#include <QImage>

class QPainter;

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace tavren::imaging {

class MCDicomFile;

// The bitmap one frame shows. Either it is handed a bitmap (owned by the
// frame item's history) or it knows a file object and frame index and
// decodes the frame the first time it is asked for (then it owns it). It
// keeps the window stamped into its bitmap and a display image for drawing.
class MCLayer {
public:
    class MCError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Window values in this order: centre, second centre, centre minimum,
    // centre maximum, width, second width, width minimum, width maximum.
    using WindowValues = std::array<std::int32_t, 8>;
    static constexpr WindowValues kDefaultWindow = {128, 128, 0, 255, 256, 256, 0, 256};

    // Given-bitmap form.
    MCLayer(MCDicomFile* sourceFile, MCBitmap* bitmap, bool invertedDisplay);
    // On-demand form: nothing is decoded yet.
    static MCLayer* CreateFromFile(MCDicomFile* sourceFile, std::int32_t frameIndex);
    ~MCLayer();
    MCLayer(const MCLayer&) = delete;
    MCLayer& operator=(const MCLayer&) = delete;

    // Decodes an on-demand frame on first use; none when it cannot be decoded.
    MCBitmap* GetBitmap();
    // Builds the display image when there is none; whether one exists afterwards.
    bool GetDisplayBitmap();
    void MakeDisplayBitmap(const MCBitmap* bitmap, bool invertedDisplay);
    void SetWindowLevel(const WindowValues& values);
    // The window is no longer the frame's own (centre or width differs from its default): colour
    // frames are then shown through it.
    bool WindowChanged() const;
    // With no display image kept, paints the frame's `source` pixels 1:1 at
    // `at` straight into the painter's image (PaintScreenImage) and keeps no
    // image; false when it cannot, and the caller draws the display image.
    bool PaintFrame(QPainter& painter, QPoint at, const QRect& source);

    // Conversion errors are shown to the user through this (a message box in
    // the program); the default writes to standard error.
    static void SetErrorReporter(std::function<void(const std::string&)> reporter);

    bool OwnsDecodedBitmap() const { return ownsDecodedBitmap && sourceFile; }
    // Frees a bitmap the layer decoded itself and empties the layer.
    void ReleaseDecodedBitmap();

    std::string name;
    MCBitmap* bitmap = nullptr;
    bool invertedDisplay = false;
    std::uint8_t flags[3] = {1, 0, 0};
    QImage displayBitmap;  // null: none
    MCDicomFile* sourceFile = nullptr;
    std::int32_t frameIndex = 0;
    std::int32_t colorMap = MCBitmap::kGrayColorMap;
    WindowValues window = kDefaultWindow;
    bool ownsDecodedBitmap = false;
    bool useVoiLut = false;

private:
    MCLayer() = default;
    void StampWindow();
};

}  // namespace tavren::imaging
