// The value-entry dialogs.
#include "viewer/header/MCDlgTagValue.h"

#include "platform/ui/PromptService.h"
#include "viewer/header/MCVREdits.h"
#include "viewer/ui/controls/MCEditTag.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace tavren::header {

namespace {

// Looks up the table entry for a VR and falls back to the UT entry, which must therefore exist.
// The dialog keeps the result as a reference, so the entry has to outlive it.
const VRValueEntry& EntryOf(const char* vr)
{
    const VRValueEntry* entry = FindVRValueEntry(QLatin1String(vr));
    return entry ? *entry : *FindVRValueEntry(QStringLiteral("UT"));
}

// A multi-line value box whose typing stops at a number of characters, as a one-line box's limit
// does: a key past it is refused and a paste or drop is cut to what fits. A longer value already
// there stays; deleting shortens it. No limit (0) takes everything.
class LimitedTextEdit : public QPlainTextEdit {
public:
    LimitedTextEdit(int limit, QWidget* parent) : QPlainTextEdit(parent), limit_(limit) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const QString typed = event->text();
        // Only keys that would add a character are held back. Shortcuts with Ctrl or Alt, arrows,
        // Backspace and Delete pass through, so a full box can still be edited down; Tab and Enter
        // count because each adds one character.
        const bool inserts = !typed.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
                             (typed.at(0).isPrint() || typed == QLatin1String("\t") ||
                              event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
        if (inserts && Room() < 1) {
            // The refused key is marked as handled so that it goes no further; an Enter passed on
            // to the dialog would press its default button.
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void insertFromMimeData(const QMimeData* source) override
    {
        // Without a limit, or for data that has no text, the base class decides what to insert.
        if (limit_ <= 0 || !source || !source->hasText())
            return QPlainTextEdit::insertFromMimeData(source);
        const int room = Room();
        // The test also covers a negative room, which arises when the loaded value is over the
        // limit: QString::left returns the whole string for a negative count, so the paste would
        // go in uncut.
        if (room > 0)
            textCursor().insertText(source->text().left(room));
    }

private:
    // The characters that may still be added in place of the selection.
    int Room() const
    {
        if (limit_ <= 0)
            return 1 << 30;
        // The character count of a QTextDocument includes the closing paragraph separator, so an
        // empty box reports 1.
        const int length = document()->characterCount() - 1;
        const int selected = textCursor().selectionEnd() - textCursor().selectionStart();
        // The selection will be replaced, so it counts as free. With a limit of 10, a length of 10
        // and 3 selected, 10 - (10 - 3) leaves 3; with a length of 12 and no selection the result
        // is -2.
        return limit_ - (length - selected);
    }

    int limit_;
};

}  // namespace

// Builds one of three kinds of value control: four byte edits for AT, text_ for a multi-line
// entry, line_ for the rest. The pointers of the other kinds stay null, and the other methods tell
// the kinds apart by testing them. The element is not read here but in OnInitDialog.
MCDlgTagValue::MCDlgTagValue(const char* vr, dicom::MCDicomTag* tag, const QString& charset, QWidget* parent)
    : QDialog(parent), m_strCharSet(charset), entry_(EntryOf(vr)), m_pTag(tag)
{
    setObjectName(QLatin1String(entry_.className));
    setWindowTitle(QLatin1String(entry_.caption));
    auto* tagFrame = new QGroupBox(this);
    name_ = new QLabel(QStringLiteral("Tag"), tagFrame);
    name_->setObjectName(QStringLiteral("33091"));
    name_->setWordWrap(true);
    (new QVBoxLayout(tagFrame))->addWidget(name_);

    auto* valueFrame = new QGroupBox(QStringLiteral("Value"), this);
    auto* valueLayout = new QHBoxLayout(valueFrame);
    const bool isPN = QLatin1String(entry_.vr) == QLatin1String("PN");
    if (QLatin1String(entry_.vr) == QLatin1String("AT")) {
        valueFrame->setTitle(QString());
        for (int i = 0; i < 4; ++i) {
            auto* column = new QVBoxLayout;
            column->addWidget(new QLabel(QStringLiteral("Value %1").arg(i + 1), valueFrame));
            auto* edit = new MCEditHex(valueFrame);
            edit->setObjectName(QString::number(33004 + i));
            // Two hex digits hold one byte, up to FF (255).
            edit->setMaxLength(2);
            column->addWidget(edit);
            valueLayout->addLayout(column);
            bytes_[static_cast<std::size_t>(i)] = edit;
        }
    } else if (entry_.multiLine) {
        // The multi-line box gets its limit here, while a one-line box gets it in OnInitDialog,
        // once the length of the loaded value is known.
        text_ = new LimitedTextEdit(entry_.maxLength, valueFrame);
        text_->setObjectName(QStringLiteral("33003"));
        text_->setLineWrapMode(QPlainTextEdit::NoWrap);
        valueLayout->addWidget(text_);
    } else {
        line_ = MakeVREdit(entry_.filter, valueFrame);
        line_->setObjectName(isPN ? QStringLiteral("33009") : QStringLiteral("33003"));
        valueLayout->addWidget(line_);
    }
    if (isPN)
        valueFrame->setTitle(QString());

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    auto* help = new QPushButton(QStringLiteral("Help..."), this);
    help->setObjectName(QStringLiteral("33071"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    // The button goes to OnOK directly; accept() is overridden to lead there as well, so both
    // routes run the same check.
    connect(ok, &QPushButton::clicked, this, &MCDlgTagValue::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, &MCDlgTagValue::OnValueHelp);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tagFrame);
    layout->addWidget(valueFrame, 1);
    layout->addLayout(buttons);
    if (entry_.multiLine)
        resize(430, 400);
    else
        resize(QLatin1String(entry_.vr) == QLatin1String("UI") ? 390 : 290, 150);
}

QWidget* MCDlgTagValue::ValueEdit() const
{
    if (bytes_[0])
        return bytes_[0];
    if (text_)
        return text_;
    return line_;
}

QString MCDlgTagValue::EditText() const
{
    // An attribute tag has neither box and gives an empty string; OnOK reads its byte edits
    // instead.
    return text_ ? text_->toPlainText() : line_ ? line_->text() : QString();
}

bool MCDlgTagValue::OnInitDialog()
{
    try {
        // Recorded first, so that a failure below is final for exec, which otherwise would try
        // once more.
        initialised_ = true;
        valid_ = false;
        if (!m_pTag)
            return false;
        // The getters below are chosen by the entry's VR, not the element's, so the two must agree
        // before any value is read.
        if (QString::fromStdString(m_pTag->GetVR()).compare(QLatin1String(entry_.vr), Qt::CaseInsensitive) != 0)
            return false;
        m_strTagName = QString::fromStdString(m_pTag->GetDescriptionText());
        name_->setText(m_strTagName);
        const QString vr = QLatin1String(entry_.vr);
        if (vr == QLatin1String("AT")) {
            m_abyValue = {};
            const std::string raw = m_pTag->GetValueString();
            // Both lengths are tested because the loop indexes the first four bytes of the string.
            // A shorter value leaves the bytes at zero and the edits empty.
            const bool has = m_pTag->GetDataLength() >= 4 && raw.size() >= 4;
            for (int i = 0; i < 4; ++i) {
                if (has)
                    m_abyValue[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(raw[static_cast<std::size_t>(i)]);
                // Bytes appear in their stored order and without padding: 10 00 20 00 (hex) shows
                // as 10, 0, 20, 0. The cast to an unsigned byte above keeps values from 80 hex up
                // from turning negative where char is signed.
                bytes_[static_cast<std::size_t>(i)]->setText(
                    has ? QString::number(m_abyValue[static_cast<std::size_t>(i)], 16).toUpper() : QString());
            }
        } else if (entry_.number != VRNumber::None) {
            // Both are reset since only one is read below, yet both go to FormatVRNumber.
            m_dValue = 0;
            m_nValue = 0;
            // Each number kind has its own getter. For UInt32 the cast to 32 unsigned bits comes
            // before the widening to 64, so a result of -1 from GetInteger becomes 4294967295 and
            // not a negative number.
            if (entry_.number == VRNumber::Float32 || entry_.number == VRNumber::Float64)
                m_dValue = m_pTag->GetFloat();
            else if (entry_.number == VRNumber::IntText)
                m_nValue = m_pTag->GetIntegerFromText();
            else if (entry_.number == VRNumber::UInt32)
                m_nValue = static_cast<std::uint32_t>(m_pTag->GetInteger());
            else if (entry_.number == VRNumber::UInt16)
                m_nValue = m_pTag->GetUnsigned();
            else
                m_nValue = m_pTag->GetInteger();
            // line_ is used without a test, so a table entry with a number kind must not be
            // multi-line.
            line_->setText(FormatVRNumber(entry_, m_dValue, m_nValue));
        } else {
            // The element's own value, whatever the caller put into the member before.
            m_strValue = QString::fromStdString(
                m_pTag->GetValueText(entry_.withCharset ? m_strCharSet.toStdString() : std::string()));
            // Text entries are the only ones that may use either box.
            if (text_)
                text_->setPlainText(m_strValue);
            else
                line_->setText(m_strValue);
        }
        // QLineEdit cuts its text when the maximum is set below the present length. The limit is
        // therefore raised to fit the loaded value: a limit of 16 with 20 characters loaded
        // becomes 20, and the value stays whole.
        if (line_ && entry_.maxLength > 0)
            line_->setMaxLength(std::max(entry_.maxLength, static_cast<int>(line_->text().size())));
        valid_ = true;
        FocusEdit(0);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int MCDlgTagValue::exec()
{
    // The result of an earlier OnInitDialog is reused; the window is filled here only if nobody
    // has done so. -1 differs from both QDialog results, 0 and 1.
    if (!(initialised_ ? valid_ : OnInitDialog()))
        return -1;
    return QDialog::exec();
}

// Selects the whole text, so that typing replaces it. The field number matters only for the byte
// edits and is clamped, so -1 goes to the first and 7 to the fourth.
void MCDlgTagValue::FocusEdit(int field)
{
    if (bytes_[0]) {
        QLineEdit* edit = bytes_[static_cast<std::size_t>(std::clamp(field, 0, 3))];
        edit->selectAll();
        edit->setFocus();
    } else if (text_) {
        text_->selectAll();
        text_->setFocus();
    } else if (line_) {
        line_->selectAll();
        line_->setFocus();
    }
}

// Collects the text, has CheckVRValue judge it, and stores the result and closes only on Accept.
// After any other verdict the window stays open and the result members keep their values.
void MCDlgTagValue::OnOK()
{
    try {
        QStringList fields;
        // The check gets four strings in byte order for an attribute tag and a single string for
        // everything else.
        if (bytes_[0])
            for (QLineEdit* edit : bytes_)
                fields << edit->text();
        else
            fields << EditText();
        const VRCheckResult r = CheckVRValue(entry_, fields);
        switch (r.kind) {
        case VRCheckResult::Accept:
            break;
        case VRCheckResult::Help:
            OnValueHelp();
            return;
        case VRCheckResult::Message:
        case VRCheckResult::Prompt: {
            ui::MessageRequest request;
            request.text = r.message.toStdString();
            request.icon = r.error ? ui::MsgIcon::Critical : ui::MsgIcon::Information;
            ui::prompts().messageBox(request, this);
            // The focus goes back to the field the check names, which for an attribute tag picks
            // one of the four bytes.
            FocusEdit(r.field);
            return;
        }
        }
        // Exactly one result member is filled, chosen by the kind of entry. Bytes and numbers come
        // converted from the check, while text is taken as typed.
        if (bytes_[0]) {
            m_abyValue = r.bytes;
        } else if (entry_.number == VRNumber::Float32 || entry_.number == VRNumber::Float64) {
            m_dValue = r.number;
        } else if (entry_.number != VRNumber::None) {
            m_nValue = r.integer;
        } else {
            m_strValue = fields.first();
        }
        // The base class is named on purpose: a plain accept() would reach the override, which
        // calls OnOK again without end.
        QDialog::accept();
    } catch (const std::exception&) {
        // An exception ends the dialog as cancelled, so the caller does not take a result.
        reject();
    }
}

void MCDlgTagValue::accept()
{
    // Every way of accepting (a script's answer too) goes through the check and fills the result.
    OnOK();
}

// Serves both the Help button and a Help verdict in OnOK. The help window is modal, and afterwards
// the focus returns to the first value field.
void MCDlgTagValue::OnValueHelp()
{
    try {
        MCDlgHelp help;
        help.m_strText = VRHelpText(QLatin1String(entry_.vr));
        help.exec();
        FocusEdit(0);
    } catch (const std::exception&) {
    }
}

MCDlgHelp::MCDlgHelp() : QDialog(nullptr)
{
    setObjectName(QStringLiteral("MCDlgHelp"));
    setWindowTitle(QStringLiteral("Help"));
    text_ = new ui::MCEditDisabledText(this);
    text_->setObjectName(QStringLiteral("33014"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_, 1);
    layout->addWidget(ok, 0, Qt::AlignRight);
    resize(340, 320);
}

int MCDlgHelp::exec()
{
    // Works on a copy, so m_strText keeps its line ends. The text is set here rather than in the
    // constructor because the caller assigns m_strText in between.
    text_->setPlainText(QString(m_strText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    text_->setFocus();
    return QDialog::exec();
}

}  // namespace tavren::header
