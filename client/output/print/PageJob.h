#pragma once
// The page job of the print layout: a header (logo, company and patient lines, extra elements,
// photo) and the images in a grid of cells, each with its instance number and, for CT and MR, an
// inlet of the scout image with the slice line. It draws on a target in twips, from the top-left
// corner of the printable area: the printer, a preview page, or a recording target in tests.

#include "client/output/print/PrintLayout.h"

#include <QColor>
#include <QImage>
#include <QPicture>
#include <QRectF>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QPainter;
class QPrinter;

namespace tavren::client {

// The least longest side of an image's picture in a printed cell: a smaller image is drawn
// larger, so that its labels keep a readable size against the picture.
inline constexpr int kCellPictureSide = 1024;

class PageTarget {
public:
    virtual ~PageTarget() = default;
    // A page starts; the first call of a job opens the first page.
    virtual void StartPage(int page) = 0;
    virtual void SetFont(const QString& family, double size) = 0;
    virtual void SetForeColour(const QColor& colour) = 0;
    // Text with its top-left corner at (x, y).
    virtual void PrintText(double x, double y, const QString& text) = 0;
    // The picture scaled into the box.
    virtual void PaintPicture(const QImage& picture, const QRectF& box) = 0;
    // True when what was drawn so far reached the target.
    virtual bool Finish(QString* error) = 0;
};

// Remembers everything drawn, for tests.
class RecordingTarget : public PageTarget {
public:
    struct Op {
        enum Kind { Page, Text, Picture } kind;
        int page = 0;
        QRectF box;  // text: its top-left corner
        QString text;
        QColor colour;
        QString font;
        double fontSize = 0;
        QSize pictureSize;
    };
    std::vector<Op> ops;

    void StartPage(int page) override;
    void SetFont(const QString& family, double size) override;
    void SetForeColour(const QColor& colour) override { colour_ = colour; }
    void PrintText(double x, double y, const QString& text) override;
    void PaintPicture(const QImage& picture, const QRectF& box) override;
    bool Finish(QString*) override { return true; }
    std::vector<Op> Pictures() const;
    std::vector<Op> Texts() const;

private:
    int page_ = 0;
    QColor colour_ = Qt::black;
    QString font_;
    double fontSize_ = 0;
};

// Draws on a painter device in twips: a printer (scaled by its resolution, a new sheet per page)
// or one QPicture per preview page (at one unit a twip).
class PainterTarget : public PageTarget {
public:
    explicit PainterTarget(QPrinter& printer);
    // Preview: every page becomes a picture of the list.
    explicit PainterTarget(std::vector<QPicture>* pages);
    ~PainterTarget() override;

    void StartPage(int page) override;
    void SetFont(const QString& family, double size) override;
    void SetForeColour(const QColor& colour) override;
    void PrintText(double x, double y, const QString& text) override;
    void PaintPicture(const QImage& picture, const QRectF& box) override;
    bool Finish(QString* error) override;

private:
    void prepare();

    QPrinter* printer_ = nullptr;
    std::vector<QPicture>* pages_ = nullptr;
    std::unique_ptr<QPainter> painter_;
    QString family_ = QStringLiteral("Arial");
    double size_ = 8;
    QColor colour_ = Qt::black;
    bool started_ = false;
    bool failed_ = false;
};

// What the header needs beyond the layout: the company lines, the logo and the photo.
struct PageHeaderData {
    QString CompanyName, CopmanyInfo1, CopmanyInfo3;
    QImage Logo;
    QImage Photo;  // null when none was found
};

// The header data of the client: company texts and name from the client state, "logo.jpg" from
// the config folder, else from the installation's resource folder.
PageHeaderData ClientHeaderData();
// The stored photo bytes as a picture, decoded in memory; null when they are none.
QImage PhotoFromBytes(const QByteArray& bytes);
// The patient photo of the exam's patient from patient_data.tbdbimage (null when none, in the
// no-database mode, or when the query fails).
QImage LoadPatientPhoto(const QString& patientId);

class PageJob {
public:
    PageJob(PrintLayout& layout, PageHeaderData header) : layout_(layout), header_(std::move(header)) {}

    // Runs the job on the target. False with the message the window shows ("ENTER HEIGHT." or
    // the error's description); a width, column or row count of 0 ends it silently (true).
    bool Run(PageTarget& target, QString* message);
    int PagesStarted() const { return page_; }
    int PagesFinished() const { return finished_; }

    // The header of the sheet of images firstImage to lastImage: company, the sheet's patients,
    // the exam; empty fields are left out with their separators.
    void DrawPageHeader(PageTarget& target, int firstImage, int lastImage);
    void DrawImageCell(int index, PageTarget& target);
    // Each patient of those images once, in the order met ("LAST, FIRST (ID:x) BDate: yyyy-mm-dd");
    // an image that names no patient, or the exam's patient ID, stands for the exam's patient.
    // `ofImage` gets the patient of each image.
    QStringList SheetPatients(int firstImage, int lastImage, std::vector<QString>* ofImage = nullptr) const;
    // The additional elements line of the header, from image 1.
    QString AdditionalElementsLine() const;

private:
    PrintLayout& layout_;
    PageHeaderData header_;
    double cellW_ = 0, cellH_ = 0, x_ = 0, y_ = 0, top_ = 0;
    int page_ = 0, finished_ = 0;
    std::map<int, QString> cellPatients_;  // by image, on a sheet of several patients
};

// "&Print ": the job on the printer in the orientation chosen. False with the message the window
// shows; "Done Printing." is the caller's to show.
bool PrintOnPrinter(PrintLayout& layout, const PageHeaderData& header, QPrinter& printer, QString* message);
// The preview's pages, one picture each, at one unit a twip.
bool PreparePreview(PrintLayout& layout, const PageHeaderData& header, std::vector<QPicture>& pages, QString* message);

}  // namespace tavren::client
