#pragma once
// "Custom Rotate" (473): the angle (0 to 90 degrees), the direction and the scaling method of the
// rotation by a free angle. It previews nothing; the scaling method confirmed with OK is kept in
// "Settings"/"Rotate Scaling Method" and proposed the next time.

#include "viewer/processing/dialogs/MCDlgPreview.h"

class QComboBox;
class QRadioButton;

namespace tavren::processing {

class MCDlgRotate : public MCDlgParameters {
    Q_OBJECT
public:
    explicit MCDlgRotate(QWidget* parent = nullptr);

    bool ReadControls() override;
    void ShowValues() override;

    std::uint32_t m_nAngle = 0;
    std::int32_t m_nDirection = 0;  // 0 right, 1 left
    std::int32_t m_nMethod = 1;     // 0 nearest neighbour, 1 bilinear, 2 bicubic

public slots:
    void OnAngleChange();

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    // The angle's text as a number within 0 .. 360; none after the message.
    std::optional<std::uint32_t> ReadAngle();
    void OnSpin(int steps);

    QLineEdit* m_pAngle = nullptr;
    MCSpinButton* m_pSpin = nullptr;
    QRadioButton* m_pRight = nullptr;
    QRadioButton* m_pLeft = nullptr;
    QComboBox* m_pMethod = nullptr;
};

}  // namespace tavren::processing
