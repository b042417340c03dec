// The hex editor dialog.
#include "viewer/header/MCDlgHexEditor.h"

#include "MCDicom.h"
#include "platform/files/SafeWrite.h"
#include "OpenFailure.h"
#include "platform/files/RegularFile.h"
#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/BackgroundRead.h"
#include "viewer/dicom/ReadMonitor.h"
#include "viewer/header/HexFileRead.h"
#include "viewer/header/OpenFileChooser.h"
#include "viewer/ui/controls/ListGridLines.h"
#include "viewer/ui/controls/MCDropFilesCombo.h"
#include "viewer/ui/controls/MCHexBytes.h"
#include "viewer/ui/controls/MCWndHexEditor.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

namespace tavren::header {

namespace {

// Runs the hex editing dialog in its two modes, one over a file on disc and one over an element's
// value bytes held in data_. Bytes reach the editor through ShowBytes, which takes file_ when it
// has content and data_ otherwise, and the editor's signals then refresh the value list. LoadFile
// and OnLoadFromFile replace file_, while loaded_ records whether path_ was really opened, which
// OnSave checks before writing. Saving and exporting copy the edited bytes out of the editor and
// write them on a worker. OnInitDialog sets the buttons for the mode, so it has to run before the
// dialog is shown.
constexpr int kValueRows = 13;
// The index of a name is its row in the list. UpdateValueList fills an array in this same order,
// so a name moved or added here needs its text moved or added there. The two empty names leave a
// gap before Position, which is row 12.
const char* const kValueNames[kValueRows] = {"Char", "Signed Byte", "Unsigned Byte", "Signed Short", "Unsigned Short",
                                             "Signed Long", "Unsigned Long", "Float", "Double", "String", "", "",
                                             "Position"};

// The parent supplies both the caption and the owner of the box, so it must not be null.
void EditorError(QWidget* parent, const char* text) {
    ui::prompts().message(text, parent->windowTitle().toStdString(), ui::MsgIcon::Critical, parent);
}

// Writes every byte shown to `fd` a piece at a time: bytes read a page at a time from a file of
// any size are never all held. The wait window's Cancel stops it (errno ECANCELED).
bool WriteWhole(int fd, const ui::MCHexBytes& bytes) {
    // With a length of zero the loop is not entered: nothing is written and the result is success.
    const std::uint64_t total = bytes.Length();
    try {
        // The buffer is 1 MiB at most, and smaller for a short input. For 2,500,000 bytes the loop
        // writes 1,048,576, then 1,048,576, then the remaining 402,848.
        std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(total, 1 << 20)));
        for (std::uint64_t at = 0; at < total;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), total - at));
            // A piece that cannot be read in full fails the whole write. The result is a plain
            // false, so the reason travels in errno and is set by hand here.
            if (!bytes.ReadExactly(at, chunk.data(), n)) {
                errno = EIO;
                return false;
            }
            if (!files::writeAll(fd, std::string_view(reinterpret_cast<const char*>(chunk.data()), n))) return false;
            at += n;
            // Asked after each piece, the last one included, so a Cancel during the final piece
            // still makes the write fail. SaveEdits looks for ECANCELED to tell this from a real
            // write error.
            if (!dicom::ReadGoesOn(at, total)) {
                errno = ECANCELED;
                return false;
            }
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory for the buffer is reported the same way as a failed read, through
        // false and errno.
        errno = ENOMEM;
        return false;
    }
    return true;
}

// Replaces `path` with every byte shown, as every save does (a failure keeps the old file; the
// file keeps its owner, mode and links).
bool WriteWhole(const std::string& path, const ui::MCHexBytes& bytes, std::string& error) {
    // The call inside the lambda passes an int and so picks the overload above, which fills the
    // descriptor handed to it.
    return files::replaceFileSafely(path, [&bytes](int fd) { return WriteWhole(fd, bytes); }, &error);
}

// Runs `write` on a worker under the wait window saying `text`; empty, or why it failed.
std::string WriteUnderWaitWindow(const std::string& text, const std::string& path,
                                 const std::function<bool(std::string& error)>& write) {
    // Both variables are set by the callback and read after ReadInBackground returns, so this
    // depends on that call not returning while the callback still runs.
    std::string error;
    bool written = false;
    viewer::ReadInBackground(text, [&] {
        // An exception is turned into text inside the callback, so it does not have to cross from
        // the worker to the caller.
        try {
            written = write(error);
        } catch (const std::exception& e) {
            written = false;
            error = "Cannot write " + path + ": " + e.what();
        }
    });
    // An empty result stands for success, so a callback that returns false must also set the error
    // text, or its caller needs another way to know. SaveEdits has one in its changed flag.
    return written ? std::string() : error;
}

}  // namespace

const std::vector<std::string>& CalculatorPrograms() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order is the order of preference for both functions below.
    static const std::vector<std::string> programs = {"gnome-calculator", "kcalc",    "qalculate-qt", "qalculate-gtk",
                                                      "galculator",       "mate-calc", "speedcrunch",  "xcalc"};
    return programs;
}

std::string FindCalculator() {
    for (const std::string& p : CalculatorPrograms()) {
        // With no folders given, findExecutable searches the PATH and returns a full path, or an
        // empty string when the name is not there.
        const QString found = QStandardPaths::findExecutable(QString::fromStdString(p));
        if (!found.isEmpty()) return found.toStdString();
    }
    return {};
}

bool StartCalculator(std::int64_t* pid) {
    for (const std::string& p : CalculatorPrograms()) {
        const QString found = QStandardPaths::findExecutable(QString::fromStdString(p));
        qint64 started = 0;
        // A program that is found but does not start is passed over for the next name, so the one
        // started can differ from the one FindCalculator returns. The process is detached and
        // keeps running after the dialog closes.
        if (!found.isEmpty() && QProcess::startDetached(found, {}, QString(), &started)) {
            // Written on success alone; when the function returns false the caller's value is
            // untouched.
            if (pid) *pid = started;
            return true;
        }
    }
    return false;
}

MCDlgHexEditor::MCDlgHexEditor(QWidget* parent, bool tagDataMode, bool editable)
    : QDialog(parent), tagDataMode_(tagDataMode), editable_(editable) {
    setObjectName(QStringLiteral("MCDlgHexEditor"));
    setWindowTitle(QStringLiteral("HEX Editor"));
    // The id becomes the object name, which is how Button finds the button again. Push buttons in
    // a dialog are auto-default unless told otherwise, and one with the focus would then take
    // Enter away from Save.
    auto button = [this](const char* text, int id) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::number(id));
        b->setAutoDefault(false);
        return b;
    };
    fileLabel_ = new QLabel(QStringLiteral("File : "), this);
    fileLabel_->setObjectName(QStringLiteral("1442"));
    fileBox_ = new ui::MCDropFilesCombo(this);
    fileBox_->setObjectName(QStringLiteral("1426"));
    auto* browse = button("Browse...", 1427);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("1443"));
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("1230"));
    values_ = new QTreeWidget(this);
    values_->setObjectName(QStringLiteral("1425"));
    ui::ShowGridLines(values_);
    values_->setRootIsDecorated(false);
    values_->setColumnCount(2);
    values_->setHeaderLabels({QStringLiteral("Type"), QStringLiteral("Value")});
    values_->setColumnWidth(0, 110);
    values_->setColumnWidth(1, 90);
    // UpdateValueList addresses rows by index, so sorting must not move them.
    values_->setSortingEnabled(false);
    for (int r = 0; r < kValueRows; ++r) {
        auto* row = new QTreeWidgetItem(QStringList{QString::fromLatin1(kValueNames[r]), QString()});
        for (int c = 0; c < 2; ++c) {
            // Both shades are fixed and light, so the text colour is fixed too; a dark desktop
            // theme could otherwise put light text on them.
            row->setBackground(c, r % 2 == 0 ? QColor(224, 224, 224) : QColor(Qt::white));
            row->setForeground(c, Qt::black);
        }
        values_->addTopLevelItem(row);
    }
    size_ = new QLabel(QStringLiteral("Size : 0"), this);
    size_->setObjectName(QStringLiteral("1433"));
    size_->setMinimumWidth(120);
    auto* add = button("Add bytes...", 1432);
    auto* del = button("Delete", 1087);
    auto* reload = button("Reload", 1430);
    auto* calc = button("Calculator...", 1429);
    auto* save = button("Save", 1);
    save->setDefault(true);
    auto* cancel = button("Cancel", 2);
    auto* exportButton = button("Export to file...", 1165);
    auto* load = button("Load from file...", 375);
    auto* helpButton = button("Help...", 1367);

    auto* top = new QHBoxLayout;
    top->addWidget(fileLabel_);
    top->addWidget(fileBox_, 1);
    top->addWidget(browse);
    top->addWidget(label_, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(values_, 1);
    side->addWidget(size_);
    side->addWidget(add);
    side->addWidget(del);
    side->addWidget(reload);
    side->addSpacing(12);
    side->addWidget(calc);
    auto* middle = new QHBoxLayout;
    middle->addWidget(frame, 1);
    middle->addLayout(side);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    for (QPushButton* b : {save, cancel, exportButton, load, helpButton}) bottom->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);
    resize(1000, 680);

    // The frame is the editor's parent, so Qt deletes the editor along with the dialog and editor_
    // does not own it.
    editor_ = new ui::MCWndHexEditor(editable_, frame);
    editor_->setObjectName(QStringLiteral("MCWndHexEditor"));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(editor_);

    // The recent list has to be loaded before the box is filled from it.
    recent_.Load();
    RefillFileBox();

    connect(fileBox_, &ui::MCDropFilesCombo::FileChosen, this, &MCDlgHexEditor::LoadFile);
    connect(browse, &QPushButton::clicked, this, &MCDlgHexEditor::OnBrowse);
    connect(editor_, &ui::MCWndHexEditor::HexValueChanged, this, &MCDlgHexEditor::UpdateValueList);
    connect(editor_, &ui::MCWndHexEditor::HexEditChanged, this, [this] {
        if (QPushButton* b = Button(1087)) b->setEnabled(true);
    });
    connect(values_, &QTreeWidget::itemClicked, this, &MCDlgHexEditor::OnValueListClicked);
    connect(values_, &QTreeWidget::itemDoubleClicked, this, &MCDlgHexEditor::OnValueListClicked);
    connect(add, &QPushButton::clicked, this, &MCDlgHexEditor::OnAddBytes);
    connect(del, &QPushButton::clicked, this, &MCDlgHexEditor::OnDelete);
    connect(reload, &QPushButton::clicked, this, &MCDlgHexEditor::OnReload);
    connect(calc, &QPushButton::clicked, this, &MCDlgHexEditor::OnCalculator);
    connect(save, &QPushButton::clicked, this, &MCDlgHexEditor::OnSave);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(exportButton, &QPushButton::clicked, this, &MCDlgHexEditor::OnExport);
    connect(load, &QPushButton::clicked, this, &MCDlgHexEditor::OnLoadFromFile);
    connect(helpButton, &QPushButton::clicked, this, &MCDlgHexEditor::OnHelp);
}

// Members are destroyed before the base class deletes the child widgets, so the editor outlives
// data_ and file_. It is emptied here, while both still exist.
MCDlgHexEditor::~MCDlgHexEditor() {
    if (editor_) editor_->SetData(nullptr, 0);
}

// Searches nested children too, but finds push buttons alone, so a label with a numeric name does
// not match. An unknown id gives null, and most callers use the result unchecked, so they must
// pass an id made in the constructor.
QPushButton* MCDlgHexEditor::Button(int id) const { return findChild<QPushButton*>(QString::number(id)); }

// Null bytes, a zero length or a failed allocation leave data_ empty instead of raising an error.
// The bytes are handed to the editor when OnInitDialog calls ShowBytes, so a call after that
// changes data_ without changing the display.
void MCDlgHexEditor::SetData(std::uint32_t length, const std::uint8_t* bytes) {
    data_.clear();
    try {
        if (bytes && length != 0) data_.assign(bytes, bytes + length);
    } catch (const std::exception&) {
        data_.clear();
    }
}

void MCDlgHexEditor::SetLabelText(const QString& text) { label_->setText(text); }

// The number comes from the editor and not from file_ or data_, so this has to run after the
// editor has received or changed its bytes.
void MCDlgHexEditor::SetSizeText() { size_->setText(QStringLiteral("Size : %1").arg(qulonglong(editor_->Length()))); }

// In tag-data mode button 1432 keeps the state OnInitDialog gave it. Export is not handled here at
// all; AfterBytesChanged looks after it.
void MCDlgHexEditor::EnableEditing(bool on) {
    if (!tagDataMode_) Button(1432)->setEnabled(on);
    Button(1087)->setEnabled(on);
    Button(1430)->setEnabled(on);
}

// Only a tag's bytes are held whole; a file (also one loaded in place of a tag's bytes) stays where
// it is.
void MCDlgHexEditor::TakeEditorData() {
    if (tagDataMode_ && !file_) data_ = editor_->Data();
}

// An empty file takes the second branch. Both loaders clear data_ before they set file_, so that
// branch then passes null and zero and the editor shows nothing.
void MCDlgHexEditor::ShowBytes() {
    if (file_ && file_->Size() > 0) editor_->SetSource(file_);
    else editor_->SetData(data_.empty() ? nullptr : data_.data(), data_.size());
    SetSizeText();
    editor_->update();
}

// The flag set here stops exec from doing the setup a second time when a caller has already run
// it.
bool MCDlgHexEditor::OnInitDialog() {
    initialised_ = true;
    if (tagDataMode_) {
        Button(1)->setText(QStringLiteral("OK"));
        fileLabel_->hide();
        fileBox_->hide();
        Button(1427)->hide();
        Button(1432)->setEnabled(true);
        Button(1087)->setEnabled(!data_.empty());
        Button(1430)->setEnabled(!data_.empty());
        // Offered for an empty value too, which it then says has nothing to write.
        Button(1165)->setEnabled(true);
        if (!data_.empty()) ShowBytes();
    } else {
        // In file mode the editing buttons start disabled, and LoadFile enables them once a file
        // has been opened.
        label_->hide();
        Button(1165)->hide();
        Button(375)->hide();
        Button(1432)->setEnabled(false);
        Button(1087)->setEnabled(false);
        Button(1430)->setEnabled(false);
    }
    // This comes after the mode's own setup so that it has the last word in either mode. Hidden
    // buttons still exist, so later calls to Button with these ids keep working.
    if (!editable_) {
        for (int id : {1432, 1087, 1430, 375}) Button(id)->hide();
        Button(1)->setText(QStringLiteral("OK"));
    }
    return true;
}

int MCDlgHexEditor::exec() {
    if (!initialised_) OnInitDialog();
    return QDialog::exec();
}

// Signals are blocked because LoadFile calls this itself: a change in the box that was taken for a
// choice would start another load from inside the first.
void MCDlgHexEditor::RefillFileBox() {
    const QSignalBlocker block(fileBox_);
    fileBox_->clear();
    for (const std::string& p : recent_.NewestFirst()) fileBox_->addItem(QString::fromStdString(p));
    // Adding the first item to an empty combo box makes it current, so the selection is cleared
    // again afterwards. path_ is left alone and still names the last file asked for.
    fileBox_->setCurrentIndex(-1);
    fileBox_->setEditText(QString());
}

// The path is taken from the box's text, so whoever calls this must have set the box first. The
// old content is dropped before anything is checked, and each failure therefore ends with an empty
// editor and loaded_ false.
void MCDlgHexEditor::LoadFile() {
    try {
        path_ = fileBox_->currentText().toStdString();
        // The editor lets go of its bytes before data_ and file_, which it was showing, are
        // cleared.
        editor_->SetData(nullptr, 0);
        data_.clear();
        file_.reset();
        loaded_ = false;
        bool enable = false;
        if (!path_.empty()) {
            // A save killed while it wrote the file in place left its old content beside it.
            files::recoverInterruptedSaves(std::filesystem::path(path_).parent_path());
            std::error_code ec;
            // The form with an error code does not throw. It also gives false when the path cannot
            // be examined, so such a path is reported as not found.
            if (!std::filesystem::exists(path_, ec)) {
                EditorError(this, "The file could not be found    ");
                // Just a path that was not found leaves the recent list; one that is not a regular
                // file or cannot be read stays in it.
                recent_.Remove(path_);
                RefillFileBox();
            } else if (!files::isRegularFile(path_)) {
                // Its open would wait on a named pipe for good.
                EditorError(this, dicom::CannotOpenBoxLine(path_).c_str());
            } else {
                // Only the first page is read, on a worker under the wait window, as every open
                // reads: a slow disc keeps the window alive and can be given up.
                HexFileRead opened = OpenHexFile(path_);
                if (!opened.finished) {
                    // Given up: nothing is shown, and nothing more said.
                } else if (!opened.file) {
                    // The editor shows nothing: the user is told why, rather than left to take the
                    // empty editor for an empty file.
                    EditorError(this, ("Cannot open " + path_ + ": it cannot be read (" + std::strerror(opened.error) +
                                       ")    ")
                                          .c_str());
                } else {
                    // An empty file still counts as loaded. OnSave then takes its normal way, and
                    // SaveEdits finds nothing to write.
                    if (opened.file->Size() == 0) EditorError(this, "File does not contain data    ");
                    file_ = std::move(opened.file);
                    recent_.Add(path_);
                    loaded_ = true;
                    enable = true;
                }
            }
        }
        ShowBytes();
        EnableEditing(enable);
    } catch (const std::exception&) {
        // path_ keeps its value here while loaded_ is false, and that pair is what makes OnSave
        // refuse to write over the file.
        data_.clear();
        file_.reset();
        loaded_ = false;
        ShowBytes();
        EnableEditing(false);
        EditorError(this, "Memory allocation error    ");
    }
}

void MCDlgHexEditor::ChooseFile(const std::string& path) {
    path_ = path;
    const QString text = QString::fromStdString(path);
    int found = -1;
    for (int i = 0; i < fileBox_->count() && found < 0; ++i)
        if (fileBox_->itemText(i).startsWith(text, Qt::CaseInsensitive)) found = i;
    {
        // Signals are blocked so that selecting the entry does not load the file as well. The one
        // load is the call after this block, which reads the text selected here.
        const QSignalBlocker block(fileBox_);
        if (found < 0) {
            fileBox_->addItem(text);
            found = fileBox_->count() - 1;
        }
        fileBox_->setCurrentIndex(found);
    }
    LoadFile();
}

void MCDlgHexEditor::OnBrowse() {
    if (const auto chosen = ChooseFileToOpen(path_, kChooseHideReadOnly, this);
        chosen && !chosen->empty())
        ChooseFile(*chosen);
    editor_->setFocus();
}

// Each text stands at the index of its name in kValueNames, with two empty ones for rows 10 and
// 11. It assumes the constructor has made all thirteen rows, since topLevelItem returns null for a
// missing one.
void MCDlgHexEditor::UpdateValueList() {
    const QString texts[kValueRows] = {editor_->ValueAsChar(),         editor_->ValueAsSignedByte(),
                                       editor_->ValueAsUnsignedByte(), editor_->ValueAsSignedShort(),
                                       editor_->ValueAsUnsignedShort(), editor_->ValueAsLong(),
                                       editor_->ValueAsUnsignedLong(), editor_->ValueAsFloat(),
                                       editor_->ValueAsDouble(),       editor_->ValueAsString(),
                                       QString(),                      QString(),
                                       editor_->CaretPositionText()};
    for (int r = 0; r < kValueRows; ++r) values_->topLevelItem(r)->setText(1, texts[r]);
}

// The list is there to be read, not picked from: a click loses its highlight at once and the
// keyboard goes back to the bytes.
void MCDlgHexEditor::OnValueListClicked() {
    values_->clearSelection();
    values_->setCurrentItem(nullptr);
    editor_->setFocus();
}

void MCDlgHexEditor::OnDelete() {
    editor_->DeleteBytes();
    AfterBytesChanged(true);
}

void MCDlgHexEditor::OnReload() {
    // The buttons stay as they were: an edit enables Delete again.
    editor_->Reload();
    AfterBytesChanged(false);
}

// In tag-data mode data_ is brought up to date first, so that Data() agrees with the size and
// values shown next.
void MCDlgHexEditor::AfterBytesChanged(bool enableByLength) {
    TakeEditorData();
    SetSizeText();
    if (enableByLength) {
        // When the last byte is deleted the length is 0 and both buttons go off, while Reload
        // stays as it was.
        Button(1087)->setEnabled(editor_->Length() != 0);
        Button(1165)->setEnabled(editor_->Length() != 0);
    }
    UpdateValueList();
    editor_->setFocus();
}

void MCDlgHexEditor::OnAddBytes() { editor_->setFocus(); }

void MCDlgHexEditor::OnCalculator() {
    if (!StartCalculator())
        ui::prompts().message("No calculator program is installed.", windowTitle().toStdString(),
                              ui::MsgIcon::Information, this);
    editor_->setFocus();
}

void MCDlgHexEditor::OnExport() {
    TakeEditorData();
    if (editor_->Length() == 0) {
        EditorError(this, "There are not data for writing!    ");
        return;
    }
    SimpleFileRequest request;
    request.title = "Export to file";
    request.fileName = "Tag Data.bin";
    request.filter = "Binary Files (*.bin)|*.bin||";
    const auto chosen = ChooseFileSimple(request, this);
    if (!chosen || chosen->empty()) return;
    const std::string path = *chosen;
    // A separate object is made here on the window's own thread, so the worker does not call into
    // the widget while it writes.
    const ui::MCHexBytes bytes = editor_->Bytes();
    if (const std::string why = WriteUnderWaitWindow("Writing " + path + "...", path,
                                                     [&](std::string& error) { return WriteWhole(path, bytes, error); });
        !why.empty())
        EditorError(this, ("I cannot create file!    \n" + why).c_str());
}

void MCDlgHexEditor::OnLoadFromFile() {
    SimpleFileRequest request;
    request.open = true;
    request.title = "Load from file";
    request.filter = "All Files (*.*)|*.*||";
    const auto chosen = ChooseFileSimple(request, this);
    if (!chosen || chosen->empty()) return;
    // Read a page at a time as it is shown, as a file of file mode is, never whole.
    HexFileRead opened;
    if (files::isRegularFile(*chosen)) opened = OpenHexFile(*chosen);
    if (!opened.finished) return;
    if (!opened.file) {
        EditorError(this, "I cannot read file!    ");
        return;
    }
    // The old bytes are dropped only now, so a cancelled choice or a failed open leaves the
    // display as it was. While file_ is set TakeEditorData does nothing, so data_ stays empty and
    // the bytes are reached through the editor.
    data_.clear();
    file_ = std::move(opened.file);
    ShowBytes();
    EnableEditing(file_->Size() != 0);
}

// Tag-data mode, or file mode with no path, goes straight to accept. Answering No also closes the
// dialog, without writing. A save that reports a problem is the one case that returns early and
// keeps it open.
void MCDlgHexEditor::OnSave() {
    if (!tagDataMode_ && !path_.empty() && !loaded_) {
        // What the editor shows is not the file: saving it would put an empty file in its place.
        EditorError(this, ("Nothing was read from " + path_ + ", so nothing is saved over it    ").c_str());
    } else if (!tagDataMode_ && !path_.empty()) {
        ui::MessageRequest ask;
        ask.text = "Do you want to save the file?    ";
        ask.caption = windowTitle().toStdString();
        ask.buttons = ui::MsgButtons::YesNo;
        ask.icon = ui::MsgIcon::Question;
        // The question does not depend on there being edits; SaveEdits decides whether anything
        // needs writing.
        if (ui::prompts().messageBox(ask, this) == ui::MsgResult::Yes) {
            if (const SaveProblem problem = SaveEdits(); !problem.why.empty()) {
                EditorError(this, ((problem.writeFailed ? "I cannot create file!    \n" : "") + problem.why).c_str());
                // The edits stay on screen to be saved again.
                return;
            }
        }
    }
    accept();
}

// Checks that the file on disc is still the one that was read, then either patches it in place or
// replaces it with a full copy. An empty reason in the result means there is nothing to report,
// and OnSave may close the dialog.
MCDlgHexEditor::SaveProblem MCDlgHexEditor::SaveEdits() {
    // Nothing edited leaves the file as it is, byte for byte (an empty file has nothing to edit).
    if (!file_ || file_->Size() == 0 || !editor_->Bytes().Edited()) return {};
    // The editor reads the file as it is shown: what another program wrote since is not written over.
    ui::MCHexFile::Identity now;
    const std::string refused = path_ + " was written or removed since it was read, so nothing is saved over it";
    // Failing to get the identity counts as a change, which covers a file that has been removed.
    if (!ui::MCHexFile::IdentityOf(path_, now) || !(now == file_->identity())) return {refused};
    // The path and the edits are copied for the worker, so it reads neither the dialog's path_ nor
    // the editor widget.
    const std::string path = path_;
    const ui::MCHexBytes edits = editor_->Bytes();
    const ui::MCHexFile::Identity& read = file_->identity();
    // Seconds and nanoseconds are joined into one count of nanoseconds: 5 s and 250 ns become
    // 5,000,000,250. The LL suffix keeps the product in 64 bits.
    const files::FileIdentity expected{true, static_cast<unsigned long long>(read.device),
                                       static_cast<unsigned long long>(read.inode), static_cast<long long>(read.size),
                                       read.modifiedSeconds * 1000000000LL + read.modifiedNanoseconds};
    bool changed = false, cancelled = false;
    std::filesystem::path kept;
    const std::string why = WriteUnderWaitWindow("Saving " + path + "...", path, [&](std::string& error) {
        // Without deletions each byte keeps its offset, so typing over two bytes of a large file
        // writes just those two. Removing a byte shifts everything after it, and the file has to
        // be written whole.
        if (!edits.Deleted()) {
            // The bytes typed over are written where they stand; nothing else of the file is.
            std::vector<files::BytePatch> patches;
            for (const auto& [offset, run] : edits.TypedRuns()) patches.push_back({offset, run});
            return files::patchFileInPlace(path, patches, &error);
        }
        // The copy takes a while: the file is looked at again just before the copy replaces it,
        // and one another program wrote meanwhile stays as it is, the copy kept beside it.
        const files::ReplaceOutcome outcome = files::replaceFileIfUnchanged(
            path, expected,
            [&](int fd) {
                const bool written = WriteWhole(fd, edits);
                // errno is read straight after the write, before the steps that follow can
                // overwrite it.
                cancelled = !written && errno == ECANCELED;
                return written;
            },
            &error, 0644, &kept);
        // Changed is kept apart from other failures because it has its own message. It also makes
        // the callback return false, since the file was not replaced.
        changed = outcome == files::ReplaceOutcome::Changed;
        return outcome == files::ReplaceOutcome::Replaced;
    });
    // A changed file may come back without any error text, so an empty reason alone does not prove
    // that the save went through.
    if (why.empty() && !changed) return {};
    if (changed)
        return {kept.empty() ? refused
                             : path + " was written or removed while it was saved, so nothing is saved over it; the "
                                      "edited bytes are in " + kept.string()};
    // A cancelled write has failed too, so it is tested before the general case. That leaves
    // writeFailed false, and OnSave shows the message without its line about creating the file.
    if (cancelled) return {"The save of " + path + " was cancelled; the file is as it was"};
    return {why, true};
}

void MCDlgHexEditor::OnHelp() { ui::help().show(std::to_string(tagDataMode_ ? 98333 : 131512), this); }

}  // namespace tavren::header
