// The adjust panel's rules: per-image crop, shift and zoom steps, the cut copies they make, and
// "Apply" putting those copies in place of the layout's images.
#include "client/output/print/PrintLayout.h"

#include "client/core/LogRoutines.h"
#include "platform/text/VbRuntime.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace tavren::client {

namespace {

// ByZoom moves by one whole step; the other two move by a fortieth of the image's height or width.
enum StepKind { ByZoom, ByHeight, ByWidth };

// An index outside the list reads as 0, so an image without an entry counts as unadjusted.
int valueAt(const std::vector<int>& values, int index)
{
    return index >= 0 && index < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(index)] : 0;
}

}  // namespace

// Tests the same rectangle and zoom that MakeAdjustedImage hands to SubImage, so the two must
// change together. With a width of 400, cropSides 50 and left 20, the cut runs from 70 to 370 and
// fits; with left 60 it would end at 410 and is refused.
bool PrintLayout::CutFits(int index) const
{
    const auto source = images_.Item(index);
    if (!source)
        return false;
    const PrintAdjustments& a = Adjustments;
    const int sides = valueAt(a.cropSides, index), topBottom = valueAt(a.cropTopBottom, index);
    // The offsets count from the cropped edge, so a negative one is allowed as far as the crop on
    // that side.
    const int left = sides + valueAt(a.left, index), top = topBottom + valueAt(a.top, index);
    const int width = source->Width() - 2 * sides, height = source->Height() - 2 * topBottom;
    // Zoom is kept in tenths around 1: 5 steps give 1.5, and -10 steps give 0, which is refused
    // below.
    const float zoom = static_cast<float>(valueAt(a.zoom, index)) / 10.0f + 1.0f;
    return width > 0 && height > 0 && left >= 0 && top >= 0 && left + width <= source->Width() &&
           top + height <= source->Height() && zoom > 0 && std::lround(width * zoom) > 0 &&
           std::lround(height * zoom) > 0;
}

std::shared_ptr<DicomImage> PrintLayout::MakeAdjustedImage(int index) const
{
    // The cut is taken from the layout's own image and not from the previous cut, so repeated
    // steps add up as numbers and the picture is resampled only once.
    const auto source = images_.Item(index);
    if (!source)
        return nullptr;
    const PrintAdjustments& a = Adjustments;
    const int sides = valueAt(a.cropSides, index), topBottom = valueAt(a.cropTopBottom, index);
    const int leftOffset = valueAt(a.left, index), topOffset = valueAt(a.top, index), steps = valueAt(a.zoom, index);
    // With nothing adjusted the layout's own object is returned, so a change made through the
    // adjust list also reaches the image to print.
    if (sides == 0 && topBottom == 0 && leftOffset == 0 && topOffset == 0 && steps == 0) {
        source->StretchToFit = true;
        return source;
    }
    try {
        const float zoom = static_cast<float>(steps) / 10.0f + 1.0f;
        std::string error;
        auto cut = source->SubImage(sides + leftOffset, topBottom + topOffset, source->Width() - 2 * sides,
                                    source->Height() - 2 * topBottom, zoom, 1, &error);
        if (!cut) {
            LogMessage(QStringLiteral("Print: image %1 cannot be cut: %2").arg(index).arg(QString::fromStdString(error)));
            return nullptr;
        }
        cut->SetWindow(source->WindowLevel(), source->WindowWidth());
        cut->UseVOILUT = source->UseVOILUT;
        cut->SetRotation(source->Rotation());
        cut->SetFlip(source->Flip());
        cut->StretchToFit = true;
        return cut;
    } catch (const std::exception& e) {
        LogMessage(QStringLiteral("Print: image %1 cannot be cut: %2").arg(index).arg(e.what()));
        return nullptr;
    }
}

void PrintLayout::RebuildAdjustView()
{
    adjusted_.Clear();
    // An image whose cut fails stays as it is: leaving it out would shift every later image onto
    // another's adjustments, and "Apply" would drop it from the print.
    for (int i = 1; i <= images_.Count(); ++i) {
        auto image = MakeAdjustedImage(i);
        adjusted_.Add(image ? std::move(image) : images_.Item(i));
    }
}

// `values` has to be one of the lists in Adjustments: the new value is written there first,
// because CutFits reads it from there.
void PrintLayout::Step(std::vector<int>& values, int sign, int kind)
{
    const int current = lblcurrImg.toInt();
    const int first = chkChangeAll ? 1 : current;
    const int last = chkChangeAll ? adjusted_.Count() : current;
    for (int i = first; i <= last; ++i) {
        if (i < 1 || i >= static_cast<int>(values.size()))
            continue;
        // The size of the image as the panel holds it: an adjusted one has its cut size.
        const auto shown = adjusted_.Item(i) ? adjusted_.Item(i) : images_.Item(i);
        if (!shown)
            continue;
        // With a height of 1000 the first crop step is 25. The cut is then 950 high, so the next
        // step is 23.75 and the value goes from 25 to 48.75, kept as 49.
        double step = 1;
        if (kind == ByHeight)
            step = shown->Height() / 40.0;
        else if (kind == ByWidth)
            step = shown->Width() / 40.0;
        int& value = values[static_cast<std::size_t>(i)];
        const int before = value;
        // A value that cannot be converted leaves this image as it was, and the loop goes on with
        // the next one.
        try {
            value = vb::CLng(value + sign * step);
        } catch (const std::exception&) {
            continue;
        }
        if (!CutFits(i))
            value = before;
    }
    // Rebuilding once after the loop means that every step of this press was measured on the sizes
    // from before it.
    RebuildAdjustView();
}

void PrintLayout::StepZoom(std::vector<int>& values, int sign) { Step(values, sign, ByZoom); }
void PrintLayout::StepByHeight(std::vector<int>& values, int sign) { Step(values, sign, ByHeight); }
void PrintLayout::StepByWidth(std::vector<int>& values, int sign) { Step(values, sign, ByWidth); }

void PrintLayout::ResetAdjustments()
{
    Adjustments.Reset(images_.Count());
    RebuildAdjustView();
}

bool PrintLayout::ApplyAdjustments()
{
    const DicomImages made = adjusted_;
    images_.Clear();
    if (made.Count() == 0)
        return false;
    for (int i = 1; i <= made.Count(); ++i)
        images_.Add(made.Item(i));
    ApplyImageLabels();
    UpdatePageCount();
    // The cuts are now the layout's own images, so their steps must return to zero or they would
    // be cut a second time. This has to follow the refill, since the lists are sized from the
    // image count.
    ResetAdjustments();
    return true;
}

// A Direction other than 0 takes precedence over NewImg. The target is held within the list: on
// image 5 of 5, one step forward stays at 5 and changes nothing.
void PrintLayout::ChangeImage(int NewImg, int Direction)
{
    const int n = adjusted_.Count();
    // The clamp below needs an upper bound of at least 1, so an empty list has to leave here.
    if (n == 0)
        return;
    int target = Direction != 0 ? currImg_ + Direction : NewImg;
    target = std::clamp(target, 1, n);
    if (target == currImg_)
        return;
    currImg_ = target;
    lblcurrImg = QString::number(currImg_);
}

}  // namespace tavren::client
