#pragma once
// The "Annotations" page of "General Options": default colours and fonts of new annotations and
// measurements, the measurement line width (1 .. 3 by its spin), how annotation text is sized and
// the ultrasound default annotations. It reads the settings object when it opens and writes it on
// OK, which also brings the program's annotation defaults, panes and active view up to date. A
// factor outside 12 .. 44 is refused and the page stays as it is. Each control's object name is
// its control id.

#include "viewer/app/MCUserOptions.h"

#include <QWidget>

#include <cstdint>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavren::viewer {
class MCColorButton;
}

namespace tavren::ui {

class MCEditDisabled;
class SpinButton;

class MCPPAnnotations : public QWidget {
    Q_OBJECT
public:
    // Edits `options` (the program's settings object; none edits nothing).
    explicit MCPPAnnotations(viewer::MCUserOptions* options, QWidget* parent = nullptr);

    // The settings into the members and the controls.
    void OnInitDialog();
    // The controls into the members (true) or the members into the controls (false). Reading
    // with `rangeTest` refuses a factor outside 12 .. 44 with a message; false then.
    bool UpdateData(bool save, bool rangeTest = true);
    // The members into the settings object and the program; false (nothing written) when the
    // factor is out of range.
    bool OnOK();

    SpinButton* m_spinFactor = nullptr;          // 1177
    QLineEdit* m_editFactor = nullptr;           // 1178
    QLabel* m_lblOneOver = nullptr;              // 1179
    QLabel* m_lblOfWidth = nullptr;              // 1180
    MCEditDisabled* m_editLineWidth = nullptr;   // 1169
    MCEditDisabled* m_editMeasSample = nullptr;  // 1167
    MCEditDisabled* m_editAnnoSample = nullptr;  // 1168
    viewer::MCColorButton* m_btnAngleColor = nullptr;  // 1246
    viewer::MCColorButton* m_btnDistColor = nullptr;   // 1252
    viewer::MCColorButton* m_btnAnnoColor = nullptr;   // 1242
    QCheckBox* m_chkShowInUS = nullptr;          // 1241
    QRadioButton* m_radAbsolute = nullptr;       // 1175
    QRadioButton* m_radRelative = nullptr;       // 1176
    SpinButton* m_spinLineWidth = nullptr;       // 1107
    QPushButton* m_btnAnnoFont = nullptr;        // 1260
    QPushButton* m_btnMeasFont = nullptr;        // 1003

    std::uint32_t m_nAngleColor = 255, m_nDistColor = 255, m_nAnnoColor = 0xFFFF;
    int m_bShowAnnotationsInUS = 0;
    QString m_strAnnoSample = QStringLiteral("Sample");
    QString m_strMeasSample = QStringLiteral("Sample");
    int m_nLineWidth = 1;
    int m_nFontSizeType = 1;
    int m_nFontSizeFactor = 24;
    viewer::MCFontSettings m_AnnoFont;
    viewer::MCFontSettings m_MeasFont;

public slots:
    void OnAnnoFont();
    void OnMeasFont();
    void OnAnnoColor();
    void OnDistColor();
    void OnAngleColor();
    void OnDeltaPosLineWidth(int delta);
    void OnDeltaPosFactor(int delta);
    void OnFontSizeType();
    void OnKillFocusFactor();

private:
    void ChooseFont(viewer::MCFontSettings& record);
    void ChooseColor(viewer::MCColorButton* button, std::uint32_t& colour);
    void MakeSamples();
    void EnableRelative();

    viewer::MCUserOptions* options_;
    bool warning_ = false;
};

// A font of a record's face at 10 points with its weight and styles, as the samples show it.
QFont SampleFont(const viewer::MCFontSettings& record);

}  // namespace tavren::ui
