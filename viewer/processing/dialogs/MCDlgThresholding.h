#pragma once
// MCDlgThresholding (296) sets a lower and an upper limit on the chosen channel's histogram and
// what happens between them; MCDlgSubtraction (630) subtracts another frame of the document, moved
// by an offset, from the current one. Both preview only through "Preview" and OK.

#include "viewer/processing/dialogs/HistogramPicture.h"
#include "viewer/processing/dialogs/MCDlgPreview.h"

#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;

namespace tavren::processing {

class MCChartButton;

class MCDlgThresholding : public MCDlgPreview {
    Q_OBJECT
public:
    explicit MCDlgThresholding(QWidget* parent = nullptr);

    std::unique_ptr<MCBitmap> Operate(const MCImageProc& proc) const override;
    bool ReadControls() override;
    void ShowValues() override;

    std::int32_t m_nLower = 0, m_nUpper = 0;          // taken from the sliders
    std::int32_t m_nLowerEdit = 0, m_nUpperEdit = 0;  // shown in the boxes
    std::int32_t m_nOption = 0;                       // 0 keep values, 1 window, 2 black and white, 3 stretch
    std::int32_t m_nChannel = 0;                      // 0 luminosity, 1 red, 2 green, 3 blue
    std::int32_t m_nZoom = 1;
    std::array<Histogram256, 4> m_histograms{};
    std::int32_t m_nMin = 0, m_nMax = 0;

protected:
    void OnInitDialog() override;
    bool PreviewWaitCursor() const override { return true; }
    void AfterPreview() override;
    void OnSliderMoved(int sliderId) override { OnLimit(sliderId); }
    void OnSliderReleased(int sliderId) override;
    void OnSpinStep(int sliderId, int steps) override;

private:
    void Measure(const MCBitmap& bitmap);
    void SetZoom();
    void OnLimit(int sliderId);
    void LowerChanged();
    void UpperChanged();
    void OnChannel();

    MCParameterTrio m_lower, m_upper;
    MCParameterTrio m_zoom;
    QComboBox* m_pChannels = nullptr;
    QButtonGroup* m_pOptions = nullptr;
    MCChartButton* m_pPicture = nullptr;
    const MCSelection* m_pMeasured = nullptr;
    bool m_bColor = false;
};

class MCDlgSubtraction : public MCDlgPreview {
    Q_OBJECT
public:
    explicit MCDlgSubtraction(QWidget* parent = nullptr);

    std::unique_ptr<MCBitmap> Operate(const MCImageProc& proc) const override;
    bool UsesSelection() const override { return false; }
    bool ReadControls() override;
    void ShowValues() override;

    std::uint32_t m_nMaskImage = 0;  // an ordered frame position
    std::int32_t m_nOffsetX = 0, m_nOffsetY = 0;
    bool m_bInvert = false;

private:
    void KeepMaskInFrames();

    QLineEdit* m_pMask = nullptr;
    QLineEdit* m_pOffsetX = nullptr;
    QLineEdit* m_pOffsetY = nullptr;
    QCheckBox* m_pInvert = nullptr;
};

}  // namespace tavren::processing
