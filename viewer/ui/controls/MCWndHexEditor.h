#pragma once
// The viewer's hex editor control: lines of 16 bytes with their offset, the bytes in hex and as
// characters, under a header band of column digits. Editable (overwrite in either pane, drag and
// Ctrl+A selection, delete, reload) or read-only (a click only reports its offset). The rules
// live in MCHexEditorModel; this window measures, paints and forwards input.

#include "viewer/ui/controls/MCHexEditorModel.h"

#include <QFont>
#include <QString>
#include <QWidget>

class QScrollBar;
class QTimer;

namespace tavren::ui {

class MCWndHexEditor : public QWidget {
    Q_OBJECT
public:
    MCWndHexEditor(bool editable, QWidget* parent = nullptr);
    ~MCWndHexEditor() override;

    // The window copies the bytes; the owner reads them back with Data() after editing,
    // DeleteBytes and Reload. Null and 0 empty it.
    void SetData(const std::uint8_t* bytes, std::uint64_t length);
    // Bytes read as they are shown (a file of any size); the owner reads the edits from Bytes().
    void SetSource(std::shared_ptr<const MCHexSource> source);
    void Reload();
    void DeleteBytes();
    void SelectRange(std::int64_t first, std::int64_t last);

    // All the bytes, for a block small enough to hold.
    std::vector<std::uint8_t> Data() const { return model_.Data(); }
    const MCHexBytes& Bytes() const { return model_.Bytes(); }
    std::uint64_t Length() const { return model_.Length(); }

    QString ValueAsChar() const;
    QString ValueAsSignedByte() const;
    QString ValueAsUnsignedByte() const;
    QString ValueAsSignedShort() const;
    QString ValueAsUnsignedShort() const;
    QString ValueAsLong() const;
    QString ValueAsUnsignedLong() const;
    QString ValueAsFloat() const;
    QString ValueAsDouble() const;
    QString ValueAsString() const;
    QString CaretPositionText() const;

    MCHexEditorModel& model() { return model_; }
    const MCHexEditorModel& model() const { return model_; }

    // Height of the header band above the lines.
    int HeaderHeight() const;
    // The window point of the middle of a byte's cell in the hex or character pane, for the
    // owner's tests and for scrolling into view; invalid when the byte's line is not shown.
    QPoint CellCenter(std::uint64_t offset, bool characterPane) const;

signals:
    // The caret moved or a byte changed; read-only: a byte was clicked.
    void HexValueChanged();
    // A mouse drag selection ended (editable mode).
    void HexEditChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ComputeLayout();
    // Hex digits of the offset column: the last line's offset fits.
    int OffsetDigits() const;
    // A longer offset widens the column; the caret and selection stay as SetData left them.
    void AfterDataSet();
    void SyncScrollBar();
    void OnDragTimer();
    QRect LineArea() const;
    void PaintHeader(class QPainter& p) const;
    void PaintLines(class QPainter& p) const;

    MCHexEditorModel model_;
    QFont font_;
    QScrollBar* scrollBar_ = nullptr;
    QTimer* dragTimer_ = nullptr;
    int offsetDigits_ = 8;
};

}  // namespace tavren::ui
