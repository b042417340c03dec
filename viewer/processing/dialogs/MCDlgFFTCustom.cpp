/*
 * Lets the user shape a Fourier filter as a list of numbers, and shows the power spectra of a
 * bitmap. In the filter dialog m_Response is the shared state: ResetParameters sizes it, the list
 * holds a pointer into it, the chart draws from it and Operate hands it to the image processing.
 * Code that reallocates m_Response must call FillList afterwards, which renews that pointer and
 * the rows. Loading goes from ReadFFTFilterFile through ResampleFFTFilter into the same vector.
 * The spectrum dialog computes its images at the first showing and later just repaints when the
 * channel changes.
 */
#include "viewer/processing/dialogs/MCDlgFFTCustom.h"

#include "platform/files/SafeWrite.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/imaging/qt/MCDisplayBitmap.h"
#include "viewer/media/dialogs/MCFileDialogSimple.h"
#include "viewer/processing/dialogs/MCChartButton.h"
#include "viewer/ui/controls/ListGridLines.h"
#include "viewer/ui/controls/MCValueListCtrl.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <fstream>
#include <system_error>

namespace tavren::processing {

namespace {

// The chart button's 248 x 171 and the picture's 338 x 250 dialog units.
constexpr QSize kCustomChartSize(372, 278);
constexpr QSize kSpectrumPictureSize(507, 406);
constexpr std::size_t kLongestToken = 4095;
constexpr const char* kFFTFilter = "FFT Filter Files (*.fft)|*.fft||";

// Override cursors stack in Qt, so each set needs its own restore; the destructor gives it on an
// early return or an exception too.
struct SpectrumWaitCursor {
    SpectrumWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~SpectrumWaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// A failure to create the folder is swallowed in `ec` and the path is returned all the same; the
// callers here use it just as the starting directory of a file dialog.
std::filesystem::path FFTFiltersFolder() {
    const std::filesystem::path folder = std::filesystem::path(viewer::AppState().dataFolder) / "FFTFilters";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

// The whole text is built in memory first, so a number that cannot be written returns false before
// the file on disk is touched.
bool WriteFFTFilterFile(const std::filesystem::path& path, std::span<const double> values) {
    QByteArray text;
    for (double v : values) {
        // The buffer bounds the size of a value: the point and five decimals take 6 of the 64
        // characters, so 1e60 with its 61 digits fails, while 0.5 becomes "0.50000".
        char number[64];
        // Fixed with five decimals and a point, whatever the user's locale.
        const auto [end, error] = std::to_chars(number, number + sizeof number, v, std::chars_format::fixed, 5);
        if (error != std::errc()) return false;
        text.append(number, static_cast<qsizetype>(end - number));
        text.append("\r\n");
    }
    if (!files::writeFileSafely(path, std::string_view(text.constData(), static_cast<std::size_t>(text.size()))))
        return false;
    const QString name = QString::fromStdString(path.string());
    // Adds the owner's write permission to those the file has already; the outcome is not checked
    // and does not alter the result.
    QFile::setPermissions(name, QFile::permissions(name) | QFileDevice::WriteOwner);
    return true;
}

std::optional<std::vector<double>> ReadFFTFilterFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<double> values;
    std::string token;
    bool inToken = false;
    // Ends the current token, if there is one, and makes it a value. Runs of white space such as
    // CR LF therefore yield no empty values.
    const auto finish = [&] {
        if (inToken) values.push_back(ui::MCValueListCtrl::LeadingNumber(QString::fromLatin1(token)));
        token.clear();
        inToken = false;
    };
    char c;
    while (in.get(c)) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            finish();
            continue;
        }
        inToken = true;
        // A token longer than the format allows is cut; the rest of it is no value of its own.
        if (token.size() < kLongestToken) token += c;
    }
    // The last number may end at the end of the file, with no white space after it.
    finish();
    return values;
}

// Takes `values` by copy because clamping and scaling change them in place.
void ResampleFFTFilter(std::vector<double> values, std::span<double> response) {
    const auto count = static_cast<std::int64_t>(values.size());
    const auto n = static_cast<std::int64_t>(response.size());
    if (count == 0 || n < 1) return;
    double largest = 0;
    for (double& v : values) {
        if (v < 0) v = 0;
        largest = std::max(largest, v);
    }
    // With nothing above 0 the division is skipped, and the response becomes 0 wherever it is
    // written.
    if (largest > 0)
        for (double& v : values) v /= largest;
    for (std::int64_t i = 0; i < n / 2; ++i) {
        // p is the place of entry i on the scale of the loaded values. With 4 values and n = 16, i
        // = 3 gives p = 3 * 4 / 8 = 1.5, so k = 1, f = 0.5, and the mean of values[1] and
        // values[2] goes to entries 3 and 12.
        const double p = static_cast<double>(i) * static_cast<double>(count) / (static_cast<double>(n) * 0.5);
        const auto k = std::min<std::int64_t>(static_cast<std::int64_t>(p), count - 1);
        const double f = p - static_cast<double>(k);
        // Past the last value there is no right neighbour, so the index is held at count - 1 and
        // the last value is repeated. With 2 values and n = 8, i = 3 gives p = 1.5 and yields
        // values[1] itself.
        const double value = (1 - f) * values[k] + f * values[std::min(k + 1, count - 1)];
        response[i] = value;
        response[n - 1 - i] = value;
    }
}

// ---- Custom filter

MCDlgFFTCustom::MCDlgFFTCustom(QWidget* parent) : MCDlgPreview(350, parent) {
    // A placeholder that OnInitDialog replaces when m_strCaption is set.
    setWindowTitle(QStringLiteral("Dialog"));
    auto* outer = new QHBoxLayout(this);
    m_pList = new ui::MCValueListCtrl(this);
    m_pList->setObjectName(QStringLiteral("1104"));
    m_pList->setColumnCount(2);
    m_pList->setHeaderLabels({tr("No"), tr("Value")});
    m_pList->header()->resizeSection(0, 50);
    m_pList->header()->resizeSection(1, 80);
    m_pList->header()->setStretchLastSection(false);
    m_pList->setFixedWidth(50 + 80 + 24);
    ui::ShowGridLines(m_pList);
    outer->addWidget(m_pList);
    m_pChart = new MCChartButton(this, 1059, kCustomChartSize);
    // Reads m_Response at painting time, so an update() of the chart is enough to show changed
    // values. Until ResetParameters has found a length, a plain background is drawn.
    m_pChart->draw = [this](QPainter& painter) {
        if (m_Response.empty() || m_nLength < 1) {
            painter.fillRect(m_pChart->rect(), palette().color(QPalette::Button));
            return;
        }
        DrawFFTResponse(painter, m_pChart->size(), QStringLiteral("Time Domain: Result"), QStringLiteral("Tahoma"),
                        m_Response, m_nLength, m_nLength / 2, {}, true);
    };
    outer->addWidget(m_pChart, 0, Qt::AlignTop);
    QVBoxLayout* buttons = AddButtons(1228);
    auto* save = new QPushButton(tr("Save to file..."), this);
    save->setObjectName(QStringLiteral("356"));
    auto* load = new QPushButton(tr("Load from file..."), this);
    load->setObjectName(QStringLiteral("375"));
    for (QPushButton* b : {save, load}) {
        // Keeps Enter from pressing these buttons merely because they have the focus or come first
        // in the dialog.
        b->setAutoDefault(false);
        // The position is worked out anew for each button, so both land ahead of the layout's last
        // two items, with Save before Load.
        buttons->insertWidget(buttons->count() - 2, b);
    }
    outer->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, &MCDlgFFTCustom::OnSaveToFile);
    connect(load, &QPushButton::clicked, this, &MCDlgFFTCustom::OnLoadFromFile);
    connect(m_pList, &ui::MCValueListCtrl::ValueCommitted, m_pChart, qOverload<>(&QWidget::update));
}

std::unique_ptr<MCBitmap> MCDlgFFTCustom::Operate(const MCImageProc& proc) const {
    return proc.FFTCustomFilter(m_Response);
}

// Starts from a flat response of 1.0. Without a usable length the former response stays. assign()
// may move the storage, so FillList has to follow to give the list the new address.
void MCDlgFFTCustom::ResetParameters() {
    m_nLength = FFTResponseLength(Document(), Source());
    if (m_nLength < 1) return;
    m_Response.assign(static_cast<std::size_t>(m_nLength), 1.0);
    FillList();
}

void MCDlgFFTCustom::OnInitDialog() {
    if (!m_strCaption.isEmpty()) setWindowTitle(m_strCaption);
    FillList();
}

void MCDlgFFTCustom::FillList() {
    // An edit in progress is ended before its row is deleted and the value pointer changes.
    m_pList->EndEdit();
    // The pointer is borrowed from m_Response and is valid until that vector reallocates. The
    // count covers the whole response, although rows are made for the first half alone.
    m_pList->m_pValues = m_Response.empty() ? nullptr : m_Response.data();
    m_pList->m_nValueCount = static_cast<int>(m_Response.size());
    m_pList->clear();
    QList<QTreeWidgetItem*> rows;
    // Rows are numbered from 1: a length of 512 gives "0001" to "0256". The size check keeps the
    // index inside m_Response should m_nLength not match it, as both are public.
    for (std::int32_t i = 0; i < m_nLength / 2 && static_cast<std::size_t>(i) < m_Response.size(); ++i)
        rows.append(new QTreeWidgetItem(QStringList{QString::asprintf("%04d", static_cast<int>(i + 1)),
                                                    QString::asprintf("%.5f", m_Response[i])}));
    m_pList->addTopLevelItems(rows);
}

void MCDlgFFTCustom::SaveToFile(const std::filesystem::path& path) {
    const std::size_t half = static_cast<std::size_t>(std::max(0, m_nLength / 2));
    // first() must not be asked for more than the span holds, hence the smaller of the half length
    // and the actual size.
    if (!WriteFFTFilterFile(path, std::span<const double>(m_Response).first(std::min(half, m_Response.size()))))
        viewer::ShowErrorBox("Error in file creation    ");
}

void MCDlgFFTCustom::LoadFromFile(const std::filesystem::path& path) {
    if (m_nLength < 1 || m_Response.empty()) {
        viewer::ShowErrorBox("Error in reading file");
        return;
    }
    // A file that cannot be read is passed over without a word.
    std::optional<std::vector<double>> values = ReadFFTFilterFile(path);
    if (!values) return;
    // Writes into the existing entries without reallocating; a file without values leaves them as
    // they were. The rows and the chart are then refreshed separately, since neither follows the
    // vector by itself.
    ResampleFFTFilter(std::move(*values), m_Response);
    FillList();
    m_pChart->update();
}

// Cancelling, or accepting without a path, writes nothing.
void MCDlgFFTCustom::OnSaveToFile() {
    const std::filesystem::path folder = FFTFiltersFolder();
    media::MCFileDialogSimple dialog(false, "fft", "filter", media::kOfnHideReadOnly | media::kOfnOverwritePrompt,
                                     kFFTFilter, this);
    dialog.setWindowTitle(tr("Save FFT Filter File"));
    dialog.setDirectory(QString::fromStdString(folder.string()));
    if (dialog.exec() != QDialog::Accepted || dialog.GetPathName().empty()) return;
    SaveToFile(dialog.GetPathName());
}

void MCDlgFFTCustom::OnLoadFromFile() {
    const std::filesystem::path folder = FFTFiltersFolder();
    media::MCFileDialogSimple dialog(true, "fft", "filter", media::kOfnHideReadOnly, kFFTFilter, this);
    dialog.setWindowTitle(tr("Load FFT Filter File"));
    dialog.setDirectory(QString::fromStdString(folder.string()));
    if (dialog.exec() != QDialog::Accepted || dialog.GetPathName().empty()) return;
    LoadFromFile(dialog.GetPathName());
}

// ---- Power spectrum

MCDlgFFTPowerSpectrum::MCDlgFFTPowerSpectrum(QWidget* parent) : QDialog(parent) {
    setModal(true);
    setWindowTitle(tr("Power Spectrum"));
    auto* outer = new QVBoxLayout(this);
    auto* group = new QGroupBox(this);
    auto* inside = new QVBoxLayout(group);
    m_pChannels = new QComboBox(group);
    m_pChannels->setObjectName(QStringLiteral("1191"));
    inside->addWidget(m_pChannels, 0, Qt::AlignLeft);
    m_pPicture = new MCChartButton(group, 1059, kSpectrumPictureSize);
    // The background is filled first, so a channel without an image shows an empty area.
    // m_nChannel is -1 until FillChannels has run.
    m_pPicture->draw = [this](QPainter& painter) {
        painter.fillRect(m_pPicture->rect(), palette().color(QPalette::Button));
        if (m_nChannel < 0 || m_nChannel > 3) return;
        const QImage& image = m_Spectra[static_cast<std::size_t>(m_nChannel)];
        if (image.isNull()) return;
        painter.drawImage(SpectrumRect(m_pPicture->size(), image.size()), image);
    };
    inside->addWidget(m_pPicture);
    outer->addWidget(group);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    outer->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pChannels, &QComboBox::currentIndexChanged, this, [this] { OnChannelChange(); });
}

// A 512 x 512 spectrum in a 507 x 406 picture: 406 / 512 / 1.05 gives a scale of 0.755 and a side
// of 386.67. The corners are truncated to (60, 9) and (446, 395), which makes a 386 x 386
// rectangle. A 100 x 100 image keeps scale 1.
QRect MCDlgFFTPowerSpectrum::SpectrumRect(QSize client, QSize image) {
    const double W = client.width(), H = client.height(), w = image.width(), h = image.height();
    if (w <= 0 || h <= 0) return {};
    const double scale = std::min(1.0, std::min(H / h, W / w) / 1.05);
    const int x = static_cast<int>((W - w * scale) / 2), y = static_cast<int>((H - h * scale) / 2);
    const int right = static_cast<int>(w * scale + x), bottom = static_cast<int>(h * scale + y);
    return QRect(x, y, right - x, bottom - y);
}

// The bitmap is borrowed from the document and must stay alive while the dialog may compute from
// it. Before the first showing it is just remembered, and showEvent does the work.
void MCDlgFFTPowerSpectrum::SetDocument(viewer::CZeltoDICOMDoc* document) {
    m_pSource = document ? document->GetCurrentBitmap() : nullptr;
    if (m_pSource && m_bInitialised) {
        FillChannels();
        OnCompute();
    }
}

void MCDlgFFTPowerSpectrum::showEvent(QShowEvent* event) {
    if (!m_bInitialised) {
        m_bInitialised = true;
        // Computed before the first painting, so that the picture never shows without its image.
        if (m_pSource) {
            FillChannels();
            OnCompute();
        }
        if (auto* ok = findChild<QPushButton*>(QStringLiteral("1"))) ok->setFocus();
    }
    QDialog::showEvent(event);
}

void MCDlgFFTPowerSpectrum::FillChannels() {
    // Signals are held back so that refilling the box does not run OnChannelChange; m_nChannel is
    // therefore set by hand below. Both callers have checked m_pSource.
    m_pChannels->blockSignals(true);
    m_pChannels->clear();
    m_pChannels->addItem(tr("Luminance"));
    if (MCBitmap::IsColor(m_pSource->GetBlock()))
        m_pChannels->addItems({tr("Red Channel"), tr("Green Channel"), tr("Blue Channel")});
    m_pChannels->setCurrentIndex(0);
    m_pChannels->blockSignals(false);
    m_nChannel = 0;
}

void MCDlgFFTPowerSpectrum::OnCompute() {
    if (!m_pSource || !m_pSource->GetBlock()) return;
    const SpectrumWaitCursor wait;
    const int bits = m_pSource->GetHeader().bitsPerPixel;
    using Spectrum = std::unique_ptr<MCBitmap> (MCImageProc::*)() const;
    // The functions stand in the order of the combo box entries, so a channel's index is also its
    // slot in m_Spectra. Other bit depths leave the list empty and compute nothing.
    std::vector<Spectrum> spectra;
    if (bits == 8 || bits == 16) spectra = {&MCImageProc::PowerSpectrum};
    else if (bits == 24 || bits == 32)
        spectra = {&MCImageProc::PowerSpectrum, &MCImageProc::PowerSpectrumRed, &MCImageProc::PowerSpectrumGreen,
                   &MCImageProc::PowerSpectrumBlue};
    for (std::size_t slot = 0; slot < spectra.size(); ++slot) {
        // Cleared first, so a failure cannot leave the previous bitmap's image in this slot. The
        // try sits inside the loop, so the remaining spectra are still computed.
        m_Spectra[slot] = QImage();
        try {
            const MCImageProc proc(m_pSource);
            if (const std::unique_ptr<MCBitmap> spectrum = (proc.*spectra[slot])())
                m_Spectra[slot] = imaging::MCBitmapToGdiplusBitmap(*spectrum, nullptr, false, false);
        } catch (...) {
            // A spectrum that cannot be made leaves its picture empty.
        }
    }
}

// The images exist already, so a repaint is enough. The focus returns to OK.
void MCDlgFFTPowerSpectrum::OnChannelChange() {
    m_nChannel = m_pChannels->currentIndex();
    if (auto* ok = findChild<QPushButton*>(QStringLiteral("1"))) ok->setFocus();
    m_pPicture->update();
}

}  // namespace tavren::processing
