#pragma once
// The radius dialogs of the neighbourhood filters. Each previews its filter, chosen by operation
// number, on the current frame; the opening command sets the caption and the operation first.
//
//   MCDlgRadius (244): 0 Smoothing, 1 Min Mask, 2 Max Mask, 3 Median Mask (radius).
//   MCDlgRadiusThreshold (345): 0 Local Averaging, 1 Dust and Scratches (radius, threshold).
//   MCDlgRadiusAmountThreshold (346): 0 Unsharp Mask (radius, amount, threshold).
//
// The radius runs from 1 to a maximum made from the smaller side of the source (half of it less
// one, 1 to 12); the threshold from 0 to the source's value range; the amount from 0 (the spin may
// take it above the slider's 500). Sliders and spins do not preview: Preview and OK do.

#include "viewer/processing/dialogs/MCDlgPreview.h"

namespace tavren::processing {

class MCDlgRadiusFamily : public MCDlgPreview {
    Q_OBJECT
public:
    std::unique_ptr<MCBitmap> Operate(const MCImageProc& proc) const override;
    bool ReadControls() override;
    void ShowValues() override;

    QString m_strCaption;
    std::int32_t m_nOperation = 0;
    std::int32_t m_nRadius = 1;
    std::int32_t m_nAmount = 100;
    std::int32_t m_nThreshold = 0;
    std::int32_t m_nMaxRadius = 0;
    std::int32_t m_nMaxThreshold = 0;

    // The largest radius a bitmap of this size allows (0 without one).
    static std::int32_t MaximumRadius(const MCBitmap* source);

protected:
    enum Kind { Radius, RadiusThreshold, RadiusAmountThreshold };
    MCDlgRadiusFamily(Kind kind, int resource, const QString& title, std::int32_t helpContext, QWidget* parent);

    void OnInitDialog() override;
    bool PreviewWaitCursor() const override { return true; }
    void OnSliderMoved(int sliderId) override;
    void OnSliderReleased(int sliderId) override;
    void OnSpinStep(int sliderId, int steps) override;

private:
    void ReadSliders();

    Kind m_kind;
    MCParameterTrio m_radius, m_amount, m_threshold;
};

class MCDlgRadius : public MCDlgRadiusFamily {
    Q_OBJECT
public:
    explicit MCDlgRadius(std::int32_t helpContext, QWidget* parent = nullptr);
};

class MCDlgRadiusThreshold : public MCDlgRadiusFamily {
    Q_OBJECT
public:
    explicit MCDlgRadiusThreshold(std::int32_t helpContext, QWidget* parent = nullptr);
};

class MCDlgRadiusAmountThreshold : public MCDlgRadiusFamily {
    Q_OBJECT
public:
    explicit MCDlgRadiusAmountThreshold(QWidget* parent = nullptr);
};

}  // namespace tavren::processing
