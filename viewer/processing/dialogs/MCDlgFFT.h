#pragma once
// The Fourier filter dialogs: low or high pass (349), band pass or reject (249) and the inverse
// filter (348). Each draws its filter's response in the chart button 1059 while the user shapes
// it; no parameter change previews, only "Preview" and OK do. The response length n is the larger
// side of the current frame, or of its selection's box (one less, the box's edges being inclusive),
// and the cut-offs are indices on 0 .. n/2. The degree drawn and applied is the one the list shows.

#include "viewer/processing/dialogs/MCDlgPreview.h"

#include <QStringList>

#include <span>
#include <vector>

class QComboBox;

namespace tavren::processing {

class MCChartButton;

// The response length for the document's current frame showing `source`: the larger of
// right - left and bottom - top of a selection that restricts the frame, else the larger side.
std::int32_t FFTResponseLength(viewer::CZeltoDICOMDoc* document, const MCBitmap* source);

// The response chart, drawn off-screen at the client size less 10 and copied to (5, 5): title,
// gain scale, frequency grid with its labels 0 .. n/2 in eighths, the curve G[0 .. last] and the
// dotted guides at each marked index. The frequency labels are centred in their boxes, or
// right-aligned in them (the custom filter's chart). Returns the frequency labels as drawn.
QStringList DrawFFTResponse(QPainter& painter, QSize client, const QString& title, const QString& fontFamily,
                            std::span<const double> curve, std::int32_t n, std::int32_t last,
                            const std::vector<std::int32_t>& marked, bool rightAlignedLabels = false);

// What the three dialogs share: the caption, the response length and curve, the degree list and
// the chart.
class MCDlgFFTBase : public MCDlgPreview {
    Q_OBJECT
public:
    // Rebuilds the curve from the parameters; nothing while there is no curve.
    virtual void BuildResponse() = 0;
    // The chart's title for the current parameters.
    virtual QString Title() const = 0;

    QString m_strCaption;
    std::int32_t m_nLength = 0;      // n
    std::vector<double> m_Response;  // the curve drawn; n entries once there is a frame
    std::int32_t m_nDegree = 2;      // 1 .. 6
    MCChartButton* Chart() const { return m_pChart; }

protected:
    MCDlgFFTBase(int resource, QWidget* parent);

    bool PreviewWaitCursor() const override { return true; }
    void OnInitDialog() override;
    void ResetParameters() override;
    // The dialog's own defaults once n is known, and its slider ranges.
    virtual void ResetCutOffs() = 0;
    virtual void SetSliderRanges() = 0;
    virtual std::vector<std::int32_t> Marked() const = 0;
    // A parameter changed: the values shown, the curve rebuilt and redrawn.
    void ParameterChanged();
    // The family and degree lists: the chart comes first, the group below it is the dialog's.
    QComboBox* AddList(QGridLayout* into, int row, const QString& label, int id, const QStringList& items);
    QGridLayout* Frame();

    QComboBox* m_pDegree = nullptr;
    MCChartButton* m_pChart = nullptr;
};

class MCDlgFFTLoHi : public MCDlgFFTBase {
    Q_OBJECT
public:
    explicit MCDlgFFTLoHi(QWidget* parent = nullptr);

    std::unique_ptr<MCBitmap> Operate(const MCImageProc& proc) const override;
    bool ReadControls() override;
    void ShowValues() override;
    void BuildResponse() override;
    QString Title() const override;

    std::int32_t m_nFamily = 0;  // 0 Butterworth, 1 Chebyshev
    std::int32_t m_nKind = 0;    // 0 low pass, 1 high pass
    std::int32_t m_nCutOff = 0;

protected:
    void ResetCutOffs() override { m_nCutOff = m_nLength / 8; }
    void SetSliderRanges() override;
    std::vector<std::int32_t> Marked() const override { return {m_nCutOff}; }
    void OnSliderMoved(int sliderId) override;
    void OnSliderReleased(int sliderId) override { OnSliderMoved(sliderId); }
    void OnSpinStep(int sliderId, int steps) override;

private:
    QComboBox* m_pFamily = nullptr;
    MCParameterTrio m_cutOff;
};

class MCDlgFFTBand : public MCDlgFFTBase {
    Q_OBJECT
public:
    explicit MCDlgFFTBand(QWidget* parent = nullptr);

    std::unique_ptr<MCBitmap> Operate(const MCImageProc& proc) const override;
    bool ReadControls() override;
    void ShowValues() override;
    void BuildResponse() override;
    QString Title() const override;

    std::int32_t m_nFamily = 0;
    std::int32_t m_nKind = 0;  // 0 band pass, 1 band reject
    std::int32_t m_nLowCutOff = 0;
    std::int32_t m_nHighCutOff = 0;

protected:
    void ResetCutOffs() override;
    void SetSliderRanges() override;
    std::vector<std::int32_t> Marked() const override { return {m_nLowCutOff, m_nHighCutOff}; }
    void OnSliderMoved(int sliderId) override;
    void OnSliderReleased(int sliderId) override { OnSliderMoved(sliderId); }
    void OnSpinStep(int sliderId, int steps) override;

private:
    QComboBox* m_pFamily = nullptr;
    MCParameterTrio m_low;
    MCParameterTrio m_high;
};

class MCDlgFFTInverse : public MCDlgFFTBase {
    Q_OBJECT
public:
    explicit MCDlgFFTInverse(QWidget* parent = nullptr);

    std::unique_ptr<MCBitmap> Operate(const MCImageProc& proc) const override;
    bool ReadControls() override;
    void ShowValues() override;
    void BuildResponse() override;
    QString Title() const override;

    std::int32_t m_nCutOff = 0;
    double m_dShift = 0.5;  // the response's floor, 0.00 .. 0.99

protected:
    void ResetCutOffs() override { m_nCutOff = m_nLength / 8; }
    void SetSliderRanges() override;
    std::vector<std::int32_t> Marked() const override { return {m_nCutOff}; }
    void OnSliderMoved(int sliderId) override;
    void OnSliderReleased(int sliderId) override;
    void OnSpinStep(int sliderId, int steps) override;

private:
    MCParameterTrio m_cutOff;
    MCParameterTrio m_shift;
};

}  // namespace tavren::processing
