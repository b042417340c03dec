#pragma once
// The histogram dialogs: MCDlgHistogram (250) shows the current frame's histogram inside its
// selection per channel with mean and deviation; MCDlgHSV (368) previews hue, saturation and
// value; MCDlgBrightnessContrast (297) previews brightness and contrast and shows the histogram of
// the source, then of each preview's result. HSV and brightness/contrast preview on every change
// while "Auto" is checked, with "Manual" only through "Preview" and OK.

#include "viewer/processing/dialogs/HistogramPicture.h"
#include "viewer/processing/dialogs/MCDlgPreview.h"

#include <array>
#include <vector>

class QComboBox;
class QLabel;

namespace tavren::processing {

class MCChartButton;

// The selection a histogram measures: the frame's, or none when it has no mask or covers the
// whole image.
const MCSelection* MeasuredSelection(const viewer::CZeltoDICOMDoc* document);
// The luminosity histogram in 256 bins; 16-bit values from the minimum to the maximum resampled.
Histogram256 LuminosityHistogram(const MCBitmap& bitmap, const MCSelection* selection);

class MCDlgHistogram : public MCDlgParameters {
    Q_OBJECT
public:
    MCDlgHistogram(const MCBitmap* bitmap, const MCSelection* selection, QWidget* parent = nullptr);

    bool ReadControls() override { return true; }
    void ShowValues() override {}

    std::array<Histogram256, 4> m_histograms{};  // luminosity, red, green, blue
    std::array<double, 4> m_dMean{}, m_dStdDev{};
    int m_nChannel = 0;

public slots:
    void OnChannel(int index);

protected:
    void OnInitDialog() override;

private:
    const MCBitmap* m_pBitmap;
    const MCSelection* m_pSelection;
    bool m_bColor = false;
    QComboBox* m_pChannels = nullptr;
    MCChartButton* m_pPicture = nullptr;
    QLabel* m_pMean = nullptr;
    QLabel* m_pStdDev = nullptr;
};

class MCDlgHSV : public MCDlgPreview {
    Q_OBJECT
public:
    explicit MCDlgHSV(QWidget* parent = nullptr);

    std::unique_ptr<MCBitmap> Operate(const MCImageProc& proc) const override;
    bool ReadControls() override;
    void ShowValues() override;

    std::int32_t m_nHue = 0, m_nSaturation = 0, m_nValue = 0;

protected:
    void OnInitDialog() override;
    void ResetParameters() override { m_nHue = m_nSaturation = m_nValue = 0; }
    void OnSliderMoved(int sliderId) override;
    void OnSliderReleased(int sliderId) override;
    void OnSpinStep(int sliderId, int steps) override;

private:
    std::int32_t* Value(int sliderId, int* limit);
    std::array<MCParameterTrio, 3> m_trios;
};

class MCDlgBrightnessContrast : public MCDlgPreview {
    Q_OBJECT
public:
    explicit MCDlgBrightnessContrast(QWidget* parent = nullptr);

    std::unique_ptr<MCBitmap> Operate(const MCImageProc& proc) const override;
    bool ReadControls() override;
    void ShowValues() override;

    std::int32_t m_nBrightness = 0, m_nContrast = 0;
    // The source's value histogram, then the last preview's (maximum - minimum + 1 counts, 256 for
    // 8-bit and colour images); empty without a source.
    mutable std::vector<std::int32_t> m_histogram;

protected:
    void OnInitDialog() override;
    void ResetParameters() override;
    void OnSliderMoved(int sliderId) override;
    void OnSliderReleased(int sliderId) override;
    void OnSpinStep(int sliderId, int steps) override;

private:
    std::array<MCParameterTrio, 2> m_trios;
    MCChartButton* m_pPicture = nullptr;
};

}  // namespace tavren::processing
