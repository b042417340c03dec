#pragma once
// The film printer routes of the print layout window: the images of the layout's list sent to a
// DICOM film printer through the print service user, either composed from the display format
// ("Print to Film") or as the window's own film-box exchange ("Print to FilmBox"). One job per
// press; the association lives for that job only. Questions and messages go through the
// callbacks, so a test or a tool runs a job without a screen.

#include "client/output/print/PrintLayout.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace tavren::dicom {
class DicomDataSet;
class DicomPrintConnection;
struct DicomNAnswer;
}  // namespace tavren::dicom

namespace tavren::client {

struct FilmJobUi {
    std::function<bool(const QString&)> Ask;        // Yes: true; unset answers Yes
    std::function<void(const QString&)> Message;    // a message box
    std::function<void(bool)> Busy;                 // the hourglass pointer on and off
};

// A film size or magnification as a printer takes it: the defined terms of DICOM print, in upper
// case ("14INx17IN" of older settings goes as 14INX17IN), the old "LINEAR" as BILINEAR. Other
// text goes as typed, upper-cased.
QString FilmSizeTerm(const QString& text);
QString MagnificationTerm(const QString& text);

class FilmJob {
public:
    FilmJob(const PrintLayout& layout, FilmJobUi ui);

    // Every wait on the printer (connect, association, each answer) gives up after this.
    int TimeoutSeconds = 30;

    // "Print to Film": asks, composes film boxes of the display format, sends each image with the
    // frame's Real Size, RAW and label choices, prints each film box and shows "Done.".
    // False when the job ended early (answered No, or a failure shown).
    bool PrintToFilm();
    // "Print to FilmBox": printer, film session, film boxes R2, R3 ... of the frame's boxes, one
    // image box per image, a print action per film box.
    bool PrintToFilmBox();

    // The UID root of the last film-box job (ends in ".").
    const std::string& UidRoot() const { return root_; }

    // The image as an image box's pixel item: 8-bit MONOCHROME2 as displayed (with the labels
    // when asked); the stored pixels only when raw and they already are 8-bit MONOCHROME2.
    static bool ImageItem(const DicomImage& image, bool raw, bool labels, dicom::DicomDataSet& item,
                          QString* error);

private:
    struct Options;
    // False, with the message shown, when no printer or no print format is set.
    bool PrinterSet() const;
    bool Run(const Options& options);
    bool Fail(dicom::DicomPrintConnection& print, const QString& step, uint16_t status, const std::string& comment);
    // The same for a failure of this side, said as it stands.
    bool Fail(dicom::DicomPrintConnection& print, const QString& text);
    // A request the printer answered with a failure: what it refused, in words.
    bool Refused(dicom::DicomPrintConnection& print, const QString& what, const QString& step,
                 const dicom::DicomNAnswer& answer, const dicom::DicomDataSet* sent);
    void Show(const QString& text) const;

    const PrintLayout& layout_;
    FilmJobUi ui_;
    std::string root_;
};

}  // namespace tavren::client
