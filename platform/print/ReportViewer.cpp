/*
 * Shows a text document as preview pages and prints it on request. The constructor wires the
 * preview's paintRequested signal to a handler that draws the stored clone, so setReportSource has
 * to come before viewReport for there to be anything to draw. Printing goes through a different
 * printer, taken from DefaultPrinter for that one job, so choices made in the dialog do not reach
 * the printer behind the preview.
 */
#include "ReportViewer.h"

#include "Print.h"

#include "platform/ui/PromptService.h"

#include <QAction>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

namespace tavren::print {

ReportViewer::ReportViewer(QWidget* parent)
    : QWidget(parent), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  toolBar_ = new QToolBar(this);
  toolBar_->setObjectName(QStringLiteral("tbrReport"));
  preview_ = new QPrintPreviewWidget(printer_.get(), this);
  preview_->setObjectName(QStringLiteral("pvwReport"));
  layout->addWidget(toolBar_);
  layout->addWidget(preview_, 1);
  QAction* print = toolBar_->addAction(tr("Print"), this, &ReportViewer::printReport);
  print->setObjectName(QStringLiteral("actPrint"));
  // Named, so that a script's answer to the report window can press it.
  toolBar_->widgetForAction(print)->setObjectName(QStringLiteral("cmdPrint"));
  toolBar_->addAction(tr("Zoom In"), preview_, [this] { preview_->zoomIn(); });
  toolBar_->addAction(tr("Zoom Out"), preview_, [this] { preview_->zoomOut(); });
  toolBar_->addAction(tr("Fit Width"), preview_, &QPrintPreviewWidget::fitToWidth);
  connect(preview_, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) {
    if (document_) PrintDocument(*document_, *printer, 1);
  });
}

// Defined here because the header only forward-declares QPrinter and QTextDocument, and unique_ptr
// needs their full types to delete them.
ReportViewer::~ReportViewer() = default;

void ReportViewer::setReportSource(const QTextDocument& document) { document_.reset(document.clone()); }

void ReportViewer::viewReport() {
  preview_->fitToWidth();
  preview_->updatePreview();
}

int ReportViewer::pageCount() const { return preview_->pageCount(); }

void ReportViewer::printReport() {
  if (!document_) return;
  QString why;
  auto printer = DefaultPrinter(&why);
  if (!printer) {
    ui::prompts().message(why.toStdString());
    return;
  }
  // The dialog edits this printer in place, which is why copyCount is read from it only after the
  // dialog is accepted.
  QPrintDialog dialog(printer.get(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (!PrintDocument(*document_, *printer, printer->copyCount(), &why)) {
    ui::prompts().message(why.toStdString());
    return;
  }
  // Reached only after an accepted dialog and a successful PrintDocument. Nothing resets it, so a
  // later cancelled or failed print leaves it true.
  printed_ = true;
}

}  // namespace tavren::print
