#pragma once
// MCDlgCurves (367): one tone curve per channel, each the natural spline through knots the user
// drags (left button), adds (double click on the curve) and removes (right click) in the curve
// editor. The curves are sampled at one point per image value and run by Curves (colour) or
// CurvesMono (grey). Applied to other frames, each frame gets the knots sampled again for its own
// value range and colour kind.

#include "viewer/processing/dialogs/MCChartButton.h"
#include "viewer/processing/dialogs/MCDlgPreview.h"

#include <array>
#include <vector>

class QComboBox;

namespace tavren::processing {

class MCDlgCurves;

// The curve editor: four knot sets (0 Luminosity, 1 Red, 2 Green, 3 Blue), each starting as the
// identity (0, 0), (0.5, 0.5), (1, 1), and the drag state.
class MCCurveButton : public MCChartButton {
public:
    MCCurveButton(MCDlgCurves* dialog, QWidget* parent);

    // The interior knot of the current channel under `point`, 0 when none.
    int HitKnot(QPoint point) const;
    void ResetKnots();

    std::array<std::vector<double>, 4> m_x, m_y;
    int m_nChannel = 0;
    QRect m_plot;  // empty until the editor was drawn once
    bool m_bDragging = false;
    QPoint m_last;
    int m_nDragged = 0;

private:
    void OnPress(QMouseEvent* e);
    void OnMove(QMouseEvent* e);
    void OnRelease(QMouseEvent* e);
    void OnDoubleClick(QMouseEvent* e);

    MCDlgCurves* m_pDialog;
};

class MCDlgCurves : public MCDlgPreview {
    Q_OBJECT
public:
    explicit MCDlgCurves(QWidget* parent = nullptr);

    std::unique_ptr<MCBitmap> Operate(const MCImageProc& proc) const override;
    bool ReadControls() override;
    void ShowValues() override {}

    // The sampled curves from the knots; valid when every sample lies in 0 .. 1.
    bool RecomputeCurves(bool redraw);
    // Whether `point` lies at an interior sample of the current channel's drawn curve; the point
    // is moved onto that sample.
    bool IsNearCurve(QPoint& point) const;

    MCCurveButton* Editor() const { return m_pEditor; }
    // Red, green, blue, luminosity as the operation takes them: S samples each.
    std::array<std::vector<double>, 4> m_curves;  // 0 luminosity, 1 red, 2 green, 3 blue
    int m_nSamples = 0;
    int m_nSelection = -1;
    bool m_bColor = false;

protected:
    void OnInitDialog() override;
    bool PreviewWaitCursor() const override { return true; }
    void ResetParameters() override;

private:
    void FillChannels();
    void OnChannel(int index);
    void Draw(QPainter& painter);

    QComboBox* m_pChannels = nullptr;
    MCCurveButton* m_pEditor = nullptr;
};

// The curves of a bitmap's value range and colour kind from the knots (luminosity alone for grey
// sources, red, green, blue and their weighted luminosity for colour ones); false when a spline
// refuses its knots or a sample leaves 0 .. 1.
bool SampleCurvesFor(const MCBitmap& bitmap, const std::array<std::vector<double>, 4>& x,
                     const std::array<std::vector<double>, 4>& y, std::array<std::vector<double>, 4>& curves);

}  // namespace tavren::processing
