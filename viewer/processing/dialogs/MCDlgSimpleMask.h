#pragma once
// "Simple Mask" (351): a convolution kernel of 2 x 2, 3 x 3, 5 x 5 or 7 x 7 whole weights typed into
// a 7 x 7 grid of boxes, with a divider and an offset, previewed on the current frame. Only the
// square of the chosen size is enabled; the divider follows the absolute sum of its weights as
// they are typed (0 gives 1) and can be overwritten. The kernel of the last preview is kept in
// m_Mask, which the opening command applies to the other frames.
//
// A box holding only "-" (a negative number being typed) or nothing is left out of the exchange
// both ways: its member is not read and its text not overwritten. A complete negative number is
// read like any other, in the cells as in the divider and the offset.

#include "viewer/processing/dialogs/MCDlgPreview.h"

#include <array>

class QComboBox;

namespace tavren::processing {

class MCDlgSimpleMask : public MCDlgPreview {
    Q_OBJECT
public:
    explicit MCDlgSimpleMask(QWidget* parent = nullptr);

    std::unique_ptr<MCBitmap> Operate(const MCImageProc& proc) const override;
    bool ReadControls() override;
    void ShowValues() override;
    void BuildMask();

    std::int32_t m_nSizeIndex = 1;  // 0 "2 X 2", 1 "3 X 3", 2 "5 X 5", 3 "7 X 7"
    std::array<std::int32_t, 49> m_nCells{};
    std::int32_t m_nDivider = 1;
    std::int32_t m_nOffset = 0;
    MCConvolutionMask m_Mask;

    QLineEdit* Cell(int row, int column) const { return m_cells[static_cast<std::size_t>(7 * row + column)]; }

public slots:
    void OnSizeChange();
    void OnCellChange(const QString& text);
    void OnDividerChange();
    void OnResetArray();

protected:
    void OnInitDialog() override;
    bool PreviewWaitCursor() const override { return true; }
    void BeforePreview() override { BuildMask(); }

private:
    void EnableCells();
    void UpdateDivider();
    void ClearCells();

    std::array<QLineEdit*, 49> m_cells{};
    QLineEdit* m_pDivider = nullptr;
    QLineEdit* m_pOffset = nullptr;
    QComboBox* m_pSize = nullptr;
    bool m_bGuard = false;
};

}  // namespace tavren::processing
