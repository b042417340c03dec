#pragma once
// The viewer's save dialog for exports whose size can be traded against quality: the file dialog
// with a "Compression" area under its file list (a slider from "Smaller File" to "Better
// Quality", a value box and a spin, one quality from 1 to 100, 75 at the start). The area is
// enabled while the chosen file type's text contains "JPEG" or "HTML". The opener reads the path
// and m_nQuality after a run that returned Accepted; the quality is not kept between dialogs.

#include "viewer/media/dialogs/MCFileDialogBase.h"

#include <QSpinBox>

class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace tavren::media {

// The spin of the area: arrows only. A step does not change it by itself: it reports its delta
// (the up arrow -1), and the dialog sets the quality and moves it.
class MCUpDownCtrl : public QSpinBox {
    Q_OBJECT
public:
    explicit MCUpDownCtrl(QWidget* parent = nullptr);
    void stepBy(int steps) override;

signals:
    void DeltaPos(int delta);
};

class MCSaveDialog : public MCFileDialogBase {
    Q_OBJECT
public:
    MCSaveDialog(const std::string& defaultExtension = {}, const std::string& fileName = {},
                 unsigned flags = kOfnHideReadOnly | kOfnOverwritePrompt, const std::string& filter = {},
                 QWidget* parent = nullptr);

    int m_nQuality = 75;

    QSlider* m_Slider = nullptr;       // 1196
    QLineEdit* m_Value = nullptr;      // 1208
    MCUpDownCtrl* m_Spin = nullptr;    // 1112
    QGroupBox* m_Group = nullptr;      // "Compression"
    QLabel* m_Smaller = nullptr;
    QLabel* m_Better = nullptr;

    bool IsCompressionEnabled() const;

public slots:
    void UpdateCompressionControls();
    // The quality less the spin's delta, kept within 1 to 100.
    void OnDeltaPosSpin(int delta);
    void OnHScroll(int position);

private:
    void OnInitDialog();
    void ShowQuality();
};

}  // namespace tavren::media
