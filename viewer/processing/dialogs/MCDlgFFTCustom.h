#pragma once
// The custom Fourier filter (350): the response shaped value by value in a list, drawn, previewed
// and kept in filter files; and the power-spectrum viewer (251), which changes nothing.
//
// A filter file (".fft", in "FFTFilters" under the viewer's data folder) holds the first half of a
// response, one value a line written "%.5f" with CR LF, nothing else. Numbers are written and read
// in the C locale. Any number of values loads: they are scaled to a largest value of 1 and
// resampled to the dialog's half length, and the second half mirrors the first.

#include "viewer/processing/dialogs/MCDlgFFT.h"

#include <QImage>

#include <array>
#include <filesystem>
#include <optional>

class QComboBox;

namespace tavren::ui {
class MCValueListCtrl;
}

namespace tavren::processing {

// The folder of the filter files, made when it is missing.
std::filesystem::path FFTFiltersFolder();
// Writes `values` one "%.5f" CR LF line each, through a temporary file renamed into place.
bool WriteFFTFilterFile(const std::filesystem::path& path, std::span<const double> values);
// The values of a filter file: white-space separated tokens, each the number it starts with (0
// when none). None when the file cannot be opened.
std::optional<std::vector<double>> ReadFFTFilterFile(const std::filesystem::path& path);
// Negative values to 0, scaled to a largest of 1 (when one is above 0) and resampled into entries
// 0 .. n/2 - 1 of `response` and their mirrors n - 1 - i. No values leave the response alone.
void ResampleFFTFilter(std::vector<double> values, std::span<double> response);

class MCDlgFFTCustom : public MCDlgPreview {
    Q_OBJECT
public:
    explicit MCDlgFFTCustom(QWidget* parent = nullptr);

    std::unique_ptr<MCBitmap> Operate(const MCImageProc& proc) const override;
    bool ReadControls() override { return true; }
    void ShowValues() override {}
    // Hands the list the response and writes one row per entry of the first half.
    void FillList();

    // The file parts of "Save to file..." and "Load from file..." once a path is chosen.
    void SaveToFile(const std::filesystem::path& path);
    void LoadFromFile(const std::filesystem::path& path);

    QString m_strCaption;
    std::int32_t m_nLength = 0;
    std::vector<double> m_Response;  // the whole response, n entries
    ui::MCValueListCtrl* List() const { return m_pList; }
    MCChartButton* Chart() const { return m_pChart; }

public slots:
    void OnSaveToFile();
    void OnLoadFromFile();

protected:
    void OnInitDialog() override;
    void ResetParameters() override;
    bool PreviewWaitCursor() const override { return true; }

private:
    ui::MCValueListCtrl* m_pList = nullptr;
    MCChartButton* m_pChart = nullptr;
};

class MCDlgFFTPowerSpectrum : public QDialog {
    Q_OBJECT
public:
    explicit MCDlgFFTPowerSpectrum(QWidget* parent = nullptr);

    // Keeps the current frame's bitmap; once the window exists, fills the channels and computes.
    void SetDocument(viewer::CZeltoDICOMDoc* document);
    // The spectra of the bitmap: the luminance, and for 24 and 32 bits each colour channel.
    void OnCompute();
    void OnChannelChange();

    // Where a spectrum of `image` pixels is drawn in a picture of `client`: shrunk to fit with a
    // 5 % margin, never enlarged, centred.
    static QRect SpectrumRect(QSize client, QSize image);

    std::int32_t m_nChannel = -1;
    std::array<QImage, 4> m_Spectra;  // luminance, red, green, blue
    QComboBox* Channels() const { return m_pChannels; }
    MCChartButton* Picture() const { return m_pPicture; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillChannels();

    const MCBitmap* m_pSource = nullptr;
    QComboBox* m_pChannels = nullptr;
    MCChartButton* m_pPicture = nullptr;
    bool m_bInitialised = false;
};

}  // namespace tavren::processing
