#pragma once
// The gamma dialogs: MCDlgGammaColor (358) with a gamma per colour channel and " Sync" to move
// them together, MCDlgGammaMono (357) with one gamma. Both draw the resulting tone curves in the
// chart while the values change and preview only through "Preview" (or OK). Sliders work in
// tenths (2 .. 50); a typed gamma outside 0.2 .. 5 is refused when the controls are read.

#include "viewer/processing/dialogs/MCDlgPreview.h"

#include <array>
#include <vector>

class QCheckBox;

namespace tavren::processing {

class MCChartButton;

inline constexpr double kGammaMin = 0.2, kGammaMax = 5.0;

class MCDlgGammaColor : public MCDlgPreview {
    Q_OBJECT
public:
    explicit MCDlgGammaColor(QWidget* parent = nullptr);

    std::unique_ptr<MCBitmap> Operate(const MCImageProc& proc) const override;
    bool ReadControls() override;
    void ShowValues() override;
    void RebuildCurves();

    std::array<double, 3> m_dGamma{1.0, 1.0, 1.0};  // red, green, blue
    bool m_bSync = false;
    std::array<std::vector<double>, 4> m_curves;  // red, green, blue, luminosity; 256 samples each
    QRect m_plot;                                  // the chart's plot rectangle once drawn

protected:
    void OnInitDialog() override;
    bool PreviewWaitCursor() const override { return true; }
    bool ReadForPreview() override;
    void OnSliderMoved(int sliderId) override;
    void OnSliderReleased(int sliderId) override;
    void OnSpinStep(int sliderId, int steps) override;

private:
    int Channel(int sliderId) const;
    void MoveSliders();
    void Changed();

    std::array<MCParameterTrio, 3> m_trios;
    QCheckBox* m_pSync = nullptr;
    MCChartButton* m_pChart = nullptr;
};

class MCDlgGammaMono : public MCDlgPreview {
    Q_OBJECT
public:
    explicit MCDlgGammaMono(QWidget* parent = nullptr);

    std::unique_ptr<MCBitmap> Operate(const MCImageProc& proc) const override;
    bool ReadControls() override;
    void ShowValues() override;
    void RebuildCurves();

    double m_dGamma = 1.0;
    std::vector<double> m_curve;  // S = maximum - minimum + 1 samples
    QRect m_plot;

protected:
    void OnInitDialog() override;
    bool PreviewWaitCursor() const override { return true; }
    bool ReadForPreview() override;
    void ResetParameters() override { RebuildCurves(); }
    void OnSliderMoved(int sliderId) override;
    void OnSliderReleased(int sliderId) override { OnSliderMoved(sliderId); }
    void OnSpinStep(int sliderId, int steps) override;

private:
    void Changed();

    MCParameterTrio m_trio;
    MCChartButton* m_pChart = nullptr;
};

}  // namespace tavren::processing
