/*
 * Holds one frame's bitmap and the screen image made from it, each produced on first demand.
 * GetBitmap fetches the frame and settles who owns it; GetDisplayBitmap converts it and keeps the
 * image, while PaintFrame converts straight into the painter as long as no kept image exists. The
 * window lives in the layer and is stamped into the bitmap's header. Both display paths run their
 * steps through Guarded, but a direct call to GetBitmap lets exceptions out.
 */
#include "viewer/imaging/qt/MCLayer.h"

#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/qt/MCDisplayBitmap.h"

#include <cstdio>
#include <memory>
#include <utility>

namespace tavren::imaging {

namespace {

std::function<void(const std::string&)>& Reporter()
{
    // One reporter serves all layers; being a local static, it exists from the first call on.
    static std::function<void(const std::string&)> reporter = [](const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
    };
    return reporter;
}

// Runs one conversion step; an error is shown and the step yields nothing.
template <typename F>
void Guarded(F step)
{
    // Steps hand results back through captured variables, so after a throw these keep their
    // earlier values, such as null or false.
    try {
        step();
    } catch (const std::exception& e) {
        Reporter()(e.what());
    }
}

}  // namespace

MCLayer::MCLayer(MCDicomFile* file, MCBitmap* given, bool inverted)
    : bitmap(given), invertedDisplay(inverted), sourceFile(file)
{
}

MCLayer* MCLayer::CreateFromFile(MCDicomFile* file, std::int32_t index)
{
    // Nothing is decoded here. Ownership is assumed for now and withdrawn in GetBitmap if the file
    // keeps the frame.
    auto* layer = new MCLayer();
    layer->sourceFile = file;
    layer->frameIndex = index;
    layer->invertedDisplay = file && file->dicom.IsMonochrome1();
    layer->ownsDecodedBitmap = true;
    return layer;
}

MCLayer::~MCLayer()
{
    if (OwnsDecodedBitmap())
        delete bitmap;
}

void MCLayer::SetErrorReporter(std::function<void(const std::string&)> reporter)
{
    Reporter() = std::move(reporter);
}

void MCLayer::ReleaseDecodedBitmap()
{
    // The screen image stays, so the layer can still be shown; the next GetBitmap fetches the
    // frame again.
    if (!OwnsDecodedBitmap() || !bitmap)
        return;
    delete bitmap;
    bitmap = nullptr;
}

MCBitmap* MCLayer::GetBitmap()
{
    if (bitmap || !sourceFile || frameIndex < 0)
        return bitmap;
    const auto index = static_cast<std::uint32_t>(frameIndex);
    MCBitmap* decoded = sourceFile->GetFrame(index);
    if (!decoded)
        return nullptr;
    // Must come before the comparison below: a frame still in its slot afterwards belongs to the
    // file, and deleting it here too would free it twice.
    sourceFile->DetachFrame(index);
    // A file that decodes at open keeps its frames: the layer then only borrows it.
    if (index < sourceFile->frames.size() && sourceFile->frames[index] == decoded)
        ownsDecodedBitmap = false;
    bitmap = decoded;
    // Colour map and window may have been set before the frame was fetched, so they are applied
    // now.
    bitmap->SetColorMap(colorMap);
    StampWindow();
    return bitmap;
}

// Slots 0 and 4 are the centre and width StampWindow writes, 1 and 5 what they are measured
// against. Centre 40 against 40 with width 400 against 350 counts as changed.
bool MCLayer::WindowChanged() const { return window[0] != window[1] || window[4] != window[5]; }

void MCLayer::MakeDisplayBitmap(const MCBitmap* source, bool inverted)
{
    displayBitmap =
        source ? MCBitmapToScreenImage(*source, sourceFile, inverted, useVoiLut, WindowChanged()) : QImage();
}

bool MCLayer::GetDisplayBitmap()
{
    // SetWindowLevel does not empty this image, so a new window shows only once displayBitmap has
    // been cleared.
    if (!displayBitmap.isNull())
        return true;
    MCBitmap* current = nullptr;
    Guarded([&] { current = GetBitmap(); });
    if (current && current->GetHeader().bitsPerPixel == 8 && MCBitmap::IsColor(current->GetBlock())) {
        // A palette-colour frame is shown through a 24-bit copy; the frame stays 8-bit.
        Guarded([&] {
            std::unique_ptr<MCBitmap> copy;
            // Lack of memory for the copy is not reported: the frame is then converted directly in
            // the else branch.
            try {
                copy = std::make_unique<MCBitmap>(*current);
            } catch (const std::bad_alloc&) {
            }
            if (copy && copy->GetBlock() && copy->ConvertTo24Bit() > 0) {
                // The copy's entries go through the frame's window.
                MCBitmapHeader h = copy->GetHeader();
                h.windowCenter = current->GetHeader().windowCenter;
                h.windowWidth = current->GetHeader().windowWidth;
                h.Write(copy->GetBlock());
                MakeDisplayBitmap(copy.get(), invertedDisplay);
            } else
                MakeDisplayBitmap(current, invertedDisplay);
        });
    } else if (current) {
        Guarded([&] { MakeDisplayBitmap(current, invertedDisplay); });
    }
    return !displayBitmap.isNull();
}

bool MCLayer::PaintFrame(QPainter& painter, QPoint at, const QRect& source)
{
    // False leaves the drawing to the caller, here because a finished image is at hand.
    if (!displayBitmap.isNull())
        return false;
    bool painted = false;
    Guarded([&] {
        const MCBitmap* current = GetBitmap();
        // A palette-colour frame is shown through a 24-bit copy (GetDisplayBitmap).
        if (current && current->GetBlock() &&
            !(current->GetHeader().bitsPerPixel == 8 && MCBitmap::IsColor(current->GetBlock())))
            painted = PaintScreenImage(painter, at, source, *current, sourceFile, invertedDisplay, useVoiLut,
                                       WindowChanged());
    });
    return painted;
}

void MCLayer::SetWindowLevel(const WindowValues& values)
{
    // Kept even without a bitmap; GetBitmap stamps it later.
    window = values;
    StampWindow();
}

void MCLayer::StampWindow()
{
    if (!bitmap || !bitmap->GetBlock())
        return;
    MCBitmapHeader h = bitmap->GetHeader();
    h.windowCenter = window[0];
    h.windowWidth = window[4];
    // This alters the bitmap itself, so a borrowed frame carries the window for its other users
    // too.
    h.Write(bitmap->GetBlock());
}

}  // namespace tavren::imaging
