// The DICOM hex viewer.
#include "viewer/header/MCDlgHexViewer.h"
#include "OpenFailure.h"
#include "platform/files/RegularFile.h"
#include "viewer/header/HeaderRead.h"
#include "viewer/header/HexFileRead.h"

#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/header/OpenFileChooser.h"
#include "viewer/ui/controls/ListGridLines.h"
#include "viewer/ui/controls/MCDropFilesCombo.h"
#include "viewer/ui/controls/MCWndHexEditor.h"

#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

namespace tavren::header {

namespace {

// Shows a DICOM file as a tree of elements, a property list for the selected one and its raw
// bytes, read-only. LoadFile opens the bytes and parses the elements together, and keeps them in
// file_ and dicom_ only if both succeed. BuildTagTree then makes the nodes and records each with
// its byte range in itemMap_, the link between tree and bytes. Selecting a node fills the
// properties and marks its range through ShowTagProperties, while moving the caret picks a node
// through SelectTagAtCaret. The nodes and ranges must be dropped whenever the file changes,
// because they point into the tree and dicom_.
constexpr int kRows = 7;
const char* const kPropertyNames[kRows] = {"Tag", "Description", "VR", "Tag Offset", "Data Offset", "Data Size",
                                           "Data Value"};

// Auto-default is turned off so that a focused button does not take Enter away from Close, the
// dialog's default.
QPushButton* HexButton(const QString& text, const char* id, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(id));
    b->setAutoDefault(false);
    return b;
}

void HexError(QWidget* parent, const char* text) {
    ui::prompts().message(text, parent->windowTitle().toStdString(), ui::MsgIcon::Critical, parent);
}

}  // namespace

MCDlgHexViewer::MCDlgHexViewer(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("MCDlgHexViewer"));
    setWindowTitle(QStringLiteral("DICOM Hexadecimal Viewer"));
    fileBox_ = new ui::MCDropFilesCombo(this);
    fileBox_->setObjectName(QStringLiteral("1426"));
    auto* browse = HexButton(QStringLiteral("Browse..."), "1427", this);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("1504"));
    tree_->setHeaderHidden(true);
    properties_ = new QTreeWidget(this);
    properties_->setObjectName(QStringLiteral("1505"));
    ui::ShowGridLines(properties_);
    properties_->setRootIsDecorated(false);
    properties_->setColumnCount(2);
    properties_->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    properties_->setColumnWidth(0, 120);
    properties_->setColumnWidth(1, 360);
    // SetValue addresses the properties by row number, so the rows must stay in the order of
    // kPropertyNames.
    properties_->setSortingEnabled(false);
    for (int r = 0; r < kRows; ++r) {
        auto* row = new QTreeWidgetItem(QStringList{QString::fromLatin1(kPropertyNames[r]), QString()});
        for (int c = 0; c < 2; ++c) {
            row->setBackground(c, r % 2 == 0 ? QColor(224, 224, 224) : QColor(Qt::white));
            row->setForeground(c, Qt::black);
        }
        properties_->addTopLevelItem(row);
    }
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("1230"));
    size_ = new QLabel(QStringLiteral("Size : 0"), this);
    size_->setMinimumWidth(160);
    size_->setObjectName(QStringLiteral("1433"));
    auto* close = HexButton(QStringLiteral("Close"), "1", this);
    close->setDefault(true);
    auto* helpButton = HexButton(QStringLiteral("Help"), "1367", this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("File : "), this));
    top->addWidget(fileBox_, 1);
    top->addWidget(browse);
    auto* right = new QVBoxLayout;
    right->addWidget(properties_, 1);
    right->addWidget(frame, 2);
    auto* middle = new QHBoxLayout;
    middle->addWidget(tree_, 1);
    middle->addLayout(right, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(size_);
    bottom->addStretch();
    bottom->addWidget(close);
    bottom->addWidget(helpButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);
    resize(1020, 700);

    recent_.Load();
    RefillFileBox();

    editor_ = new ui::MCWndHexEditor(false, frame);
    editor_->setObjectName(QStringLiteral("MCWndHexEditor"));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(editor_);
    // Lets eventFilter see the editor's key events before the editor does.
    editor_->installEventFilter(this);

    connect(fileBox_, &ui::MCDropFilesCombo::FileChosen, this, &MCDlgHexViewer::LoadFile);
    connect(browse, &QPushButton::clicked, this, &MCDlgHexViewer::OnBrowse);
    // These two connections work in opposite directions. Making a node current in SelectTagAtCaret
    // changes the tree's selection, which runs ShowTagProperties in turn; choosing the node that
    // is already selected changes nothing, and the chain stops there.
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &MCDlgHexViewer::ShowTagProperties);
    connect(editor_, &ui::MCWndHexEditor::HexValueChanged, this, &MCDlgHexViewer::SelectTagAtCaret);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(helpButton, &QPushButton::clicked, this, &MCDlgHexViewer::OnHelp);
}

// The editor is a child widget and is deleted after file_ has been released, so it is emptied
// while the member still exists.
MCDlgHexViewer::~MCDlgHexViewer() {
    if (editor_) editor_->SetData(nullptr, 0);
}

void MCDlgHexViewer::RefillFileBox() {
    const QSignalBlocker block(fileBox_);
    fileBox_->clear();
    for (const std::string& p : recent_.NewestFirst()) fileBox_->addItem(QString::fromStdString(p));
    fileBox_->setCurrentIndex(-1);
    fileBox_->setEditText(QString());
}

// The editor is emptied before file_ is released. The entries of itemMap_ hold pointers to tags of
// dicom_, so they must not outlive it. The tree's nodes remain until BuildTagTree runs, which is
// why LoadFile ends with that call on success and failure alike; until then the null root_ makes
// SelectTagAtCaret do nothing.
void MCDlgHexViewer::ClearFile() {
    editor_->SetData(nullptr, 0);
    file_.reset();
    dicom_.reset();
    itemMap_.clear();
    root_ = nullptr;
}

void MCDlgHexViewer::LoadFile() {
    try {
        path_ = fileBox_->currentText().toStdString();
        ClearFile();
        bool loaded = false;
        if (!path_.empty()) {
            // A path that does not exist passes this test and goes on to the open below, where the
            // failure also takes it off the recent list.
            if (QFileInfo::exists(QString::fromStdString(path_)) && !files::isRegularFile(path_)) {
                // A pipe or a device is no DICOM file to show: named as every open road names it.
                HexError(this, dicom::CannotOpenBoxLine(path_).c_str());
            } else {
                // The elements are read beside the bytes' first page, on the same worker.
                const std::string path = path_;
                // The worker fills local objects. The members change after the read has ended, on
                // the window's own thread, so a file given up or rejected leaves no half-read
                // elements in dicom_.
                auto ds = std::make_unique<dicom::MCDicom>();
                bool parsed = false;
                const HexFileRead read = OpenHexFile(path, [&] { parsed = ReadElements(*ds, path); });
                if (!read.finished) {
                    // Given up: nothing is shown, and nothing more said.
                } else if (!parsed || !read.file) {
                    // One message covers elements that did not parse and bytes that could not be
                    // opened. This case removes the path from the recent list; an empty file or a
                    // read given up does not.
                    HexError(this, "Invalid DICOM file    ");
                    recent_.Remove(path_);
                    RefillFileBox();
                } else if (read.file->Size() == 0) {
                    HexError(this, "File does not contain data    ");
                } else {
                    file_ = read.file;
                    dicom_ = std::move(ds);
                    loaded = true;
                }
            }
        }
        // The editor gets its bytes before BuildTagTree runs, because that call ends by clearing
        // the editor's marked range. root_ is still null at this point, so caret signals raised by
        // the new source do not touch the tree.
        if (loaded) {
            recent_.Add(path_);
            editor_->setUpdatesEnabled(false);
            editor_->SetSource(file_);
            editor_->setUpdatesEnabled(true);
            size_->setText(QStringLiteral("Size : %1").arg(qulonglong(file_->Size())));
            editor_->update();
        } else {
            ClearFile();
            size_->setText(QStringLiteral("Size : 0"));
        }
        BuildTagTree();
    } catch (const std::exception&) {
        ClearFile();
        size_->setText(QStringLiteral("Size : 0"));
        BuildTagTree();
        HexError(this, "Memory allocation error    ");
    }
}

// Signals stay blocked while nodes are deleted and added, since a selection change halfway would
// run ShowTagProperties on a partly built map. The properties are refreshed once by the direct
// call at the end, which also runs when there is no file.
void MCDlgHexViewer::BuildTagTree() {
    const QSignalBlocker block(tree_);
    tree_->clear();
    itemMap_.clear();
    root_ = nullptr;
    if (dicom_) {
        root_ = new QTreeWidgetItem(QStringList{QString::fromStdString(path_)});
        tree_->addTopLevelItem(root_);
        // The ranges come in tree pre-order with their depth: a stack of parents rebuilds the tree.
        std::vector<QTreeWidgetItem*> parents{root_};
        for (const TagRange& r : TagRanges(*dicom_)) {
            // Cuts the stack back to the ancestors of this range. For depths 0, 1, 2, 0 it is cut
            // to 1, 2, 3 and 1 entries, so the parents are the root, the first node, the second
            // node and the root again. The depth may rise by no more than one from a range to the
            // next, or resize would add null parents.
            parents.resize(std::size_t(r.depth) + 1);
            char head[24];
            std::snprintf(head, sizeof head, "(%04X,%04X)  ", r.tag->group, r.tag->element);
            // In DICOM the tag (FFFE,E000) starts an item of a sequence, so it gets a fixed label
            // here and in ShowTagProperties.
            const bool item = r.tag->group == 0xFFFE && r.tag->element == 0xE000;
            const std::string text = std::string(head) + (item ? std::string("SQ Item") : r.tag->GetDescriptionText());
            auto* node = new QTreeWidgetItem(parents.back(), QStringList{QString::fromStdString(text)});
            // Entries are kept in tree order, and SelectTagAtCaret takes the first match in that
            // order.
            itemMap_.push_back({node, r});
            parents.push_back(node);
        }
        root_->setExpanded(true);
    }
    ShowTagProperties();
}

void MCDlgHexViewer::SetValue(int row, const QString& text) { properties_->topLevelItem(row)->setText(1, text); }

// Finds the selected node in itemMap_ and shows its element. The root node is not in the map, so
// selecting the file name counts as no element, just as an empty selection does.
void MCDlgHexViewer::ShowTagProperties() {
    try {
        const auto selected = tree_->selectedItems();
        QTreeWidgetItem* current = selected.isEmpty() ? nullptr : selected.first();
        const TagItem* found = nullptr;
        for (const TagItem& t : itemMap_)
            if (t.item == current) found = &t;
        if (itemMap_.empty() || !found) {
            for (int r = 0; r < kRows; ++r) SetValue(r, QStringLiteral(" "));
            // With no elements there is nothing marked to clear, so the editor is left alone.
            if (!itemMap_.empty()) {
                editor_->SelectRange(-1, -1);
                editor_->update();
            }
            return;
        }
        dicom::MCDicomTag* tag = found->range.tag;
        char number[16];
        std::snprintf(number, sizeof number, "%04X, %04X", tag->group, tag->element);
        SetValue(0, QString::fromLatin1(number));
        // An item shows its tag and label alone. The return comes before SelectRange, so the range
        // marked earlier stays marked.
        if (tag->group == 0xFFFE && tag->element == 0xE000) {
            SetValue(1, QStringLiteral("SQ Item"));
            for (int r = 2; r < kRows; ++r) SetValue(r, QString());
            return;
        }
        const TagRange& range = found->range;
        SetValue(1, QString::fromStdString(tag->GetDescriptionText()));
        SetValue(2, QString::fromStdString(tag->GetVRText()));
        SetValue(3, QString::number(range.tagOffset));
        SetValue(4, QString::number(range.valueOffset));
        // An undefined length is shown as the value DICOM stores in the length field, not as a
        // byte count.
        SetValue(5, tag->IsUndefinedLength() ? QStringLiteral("FFFFFFFF") : QString::number(range.length));
        // The file's own character set is passed along so that text values can be decoded with it.
        // dicom_ is set whenever itemMap_ has entries, because BuildTagTree fills the map from it.
        SetValue(6, QString::fromStdString(tag->GetValueText(dicom_->GetSpecificCharacterSet())));
        // The marked range starts at the tag and not at the value, so the element's header is
        // marked as well.
        editor_->SelectRange(range.tagOffset, range.lastByte);
        editor_->update();
    } catch (const std::exception&) {
        // An exception may come after some rows were filled, so all are blanked to avoid mixing
        // two elements.
        for (int r = 0; r < kRows; ++r) SetValue(r, QStringLiteral(" "));
    }
}

// A caret of -1, or one outside each range, selects the file's root node. Both ends of a range
// belong to it: with a range from 132 to 143 a caret at 143 matches and one at 144 does not. Where
// ranges overlap, the earliest in tree order wins.
void MCDlgHexViewer::SelectTagAtCaret() {
    if (!root_) return;
    const std::int64_t caret = editor_->model().CaretOffset();
    QTreeWidgetItem* target = root_;
    if (caret != -1) {
        for (const TagItem& t : itemMap_)
            if (caret >= t.range.tagOffset && caret <= t.range.lastByte) {
                target = t.item;
                break;
            }
    }
    tree_->setCurrentItem(target);
    target->setExpanded(true);
    tree_->setFocus();
}

void MCDlgHexViewer::ChooseFile(const std::string& path) {
    const QString text = QString::fromStdString(path);
    {
        // The box changes silently here, and the single load is the call after this block, which
        // takes its path from the box's text.
        const QSignalBlocker block(fileBox_);
        int found = fileBox_->findText(text, Qt::MatchStartsWith);
        if (found < 0) {
            fileBox_->addItem(text);
            found = fileBox_->count() - 1;
        }
        fileBox_->setCurrentIndex(found);
    }
    LoadFile();
    tree_->setFocus();
}

void MCDlgHexViewer::OnBrowse() {
    if (auto path = ChooseFileToOpen(path_, kChooseHideReadOnly, this)) ChooseFile(*path);
}

void MCDlgHexViewer::OnHelp() { ui::help().show(std::to_string(131554), this); }

bool MCDlgHexViewer::eventFilter(QObject* watched, QEvent* event) {
    // The paging keys belong to the hex window while it has the focus, not to the dialog.
    if (watched == editor_ && event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Accepting a ShortcutOverride tells Qt to deliver the key to the focused widget as an
        // ordinary key press instead of trying it as a shortcut. Other keys, and events of other
        // objects, go on to the base class.
        if (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_End || key == Qt::Key_Home ||
            key == Qt::Key_Up || key == Qt::Key_Down) {
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace tavren::header
