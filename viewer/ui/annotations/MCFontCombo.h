#pragma once
// The face and size boxes of annotation and measurement text. The face box lists the scalable
// families (each drawn in its own face) and, while its list is open, shows every half second a
// preview of the selected face beside the list. Choosing in either box applies the choice to the
// current tool's defaults and to the active document's selected annotations: tools 13 and 14 the
// measurement set, tool 16 the annotation set, any other tool both sets and no annotation.

#include <QComboBox>
#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QTimer;

namespace tavren::viewer {

class CZeltoDICOMDoc;

// The preview window beside the face box's open list.
class MCFontTip : public QWidget {
    Q_OBJECT
public:
    explicit MCFontTip(QWidget* owner);
    // Shows "This is a preview text" in `face` at `at` (screen); nothing changes when the face is
    // the one shown last, so a hidden preview stays hidden.
    void ShowPreview(const QString& face, const QPoint& at);
    const QString& Face() const { return m_strFace; }
    static QString PreviewText() { return QStringLiteral("This is a preview text"); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_strFace;
    QFont m_Font;
};

class MCFontCombo : public QComboBox {
    Q_OBJECT
public:
    explicit MCFontCombo(QWidget* parent = nullptr);

    // (Re)fills the list with the scalable families and starts the preview timer.
    void FillFonts();
    // Selects the first item equal to `face` without regard to case; nothing otherwise.
    void SelectFontName(const QString& face);
    void SetPreview(bool on) { m_bPreview = on; }
    bool Filled() const { return m_bFilled; }
    MCFontTip* Tip() const { return m_pTip; }
    // Closing the list takes the preview with it.
    void hidePopup() override;

signals:
    // A face was applied.
    void Applied();

public slots:
    // The list closed on a choice: the face is applied.
    void OnCloseUp();
    // Timer 2: the preview follows the selected row of the open list.
    void OnTimer();

private:
    MCFontTip* m_pTip = nullptr;
    QTimer* m_pTimer = nullptr;
    bool m_bFilled = false;
    bool m_bPreview = true;
};

class MCSizeCombo : public QComboBox {
    Q_OBJECT
public:
    explicit MCSizeCombo(QWidget* parent = nullptr);

    // Selects the first item whose number ("%d", an empty text 0) equals `size`; nothing when
    // none does or the size is 0.
    void SelectSize(std::int32_t size);
    // Where the active document comes from (the annotation hooks' when not set).
    void SetDocumentSource(std::function<CZeltoDICOMDoc*()> source) { documents_ = std::move(source); }

signals:
    void Applied();

public slots:
    // The list closed on a choice (or a size was typed): the size is applied.
    void OnCloseUp();

private:
    std::function<CZeltoDICOMDoc*()> documents_;
};

// A text read as "%d" reads it: leading blanks, a sign and digits; 0 when there is no number.
std::int32_t ScanSizeText(const QString& text);

}  // namespace tavren::viewer
