#pragma once
// A report list of numbered values whose "Value" cells are edited in place. It edits an array of
// doubles that belongs to its owner, which hands it the array and the count and fills the rows;
// the array is a symmetric frequency response, so an edited value goes to the row's entry and to
// its mirror count - 1 - row.

#include <QFont>
#include <QString>
#include <QTreeWidget>

namespace tavren::ui {

class MCEditValue;

class MCValueListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit MCValueListCtrl(QWidget* parent = nullptr);
    ~MCValueListCtrl() override;

    // Opens the editor over the cell; only an existing row and a column above 0 are edited.
    void BeginEdit(int row, int column);
    // Stores the text as the edited row's value and shows it "%.5f".
    void CommitValue(const QString& text);
    // Closes the open editor; true when none was open.
    bool EndEdit();
    MCEditValue* Editor() const { return m_pEditor; }

    // The text's leading number, as the list reads what was typed (0 when it has none).
    static double LeadingNumber(const QString& text);

    double* m_pValues = nullptr;  // the owner's array, not owned
    int m_nValueCount = 0;

signals:
    // A value was stored: the owner redraws what shows the array.
    void ValueCommitted(int row);

public slots:
    // The editor is done (it lost the focus): its text is committed once.
    void OnEditFinished();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    MCEditValue* m_pEditor = nullptr;
    int m_nEditRow = -1;
    int m_nEditColumn = -1;
    QFont m_font;
};

}  // namespace tavren::ui
