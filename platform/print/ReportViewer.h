#pragma once
// The report viewer control: the pages of a document as they will print, with buttons to print
// them (through the printer dialog), zoom and fit them to the width.

#include <QWidget>

#include <memory>

class QPrintPreviewWidget;
class QPrinter;
class QTextDocument;
class QToolBar;

namespace tavren::print {

class ReportViewer : public QWidget {
  Q_OBJECT
 public:
  explicit ReportViewer(QWidget* parent = nullptr);
  ~ReportViewer() override;

  // The document shown (a copy is kept).
  void setReportSource(const QTextDocument& document);
  // Lays the pages out and shows them.
  void viewReport();
  int pageCount() const;
  QToolBar* toolBar() const { return toolBar_; }
  // Whether the user printed the report from here: only then did a page leave the screen.
  bool printed() const { return printed_; }

 public slots:
  void printReport();

 private:
  std::unique_ptr<QTextDocument> document_;
  std::unique_ptr<QPrinter> printer_;
  QToolBar* toolBar_;
  QPrintPreviewWidget* preview_;
  bool printed_ = false;
};

}  // namespace tavren::print
