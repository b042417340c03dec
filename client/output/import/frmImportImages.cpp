/*
 * Builds a fixed-size window and runs the folder import behind its button. A press hands the
 * folder text to RunImageImport together with hooks that lead back into the window: log entries go
 * through append, while questions and refusals become message boxes. The import runs inside the
 * click handler, so the window stays responsive only through the hook that processes events.
 * Summary lines join the same log afterwards, when there is something to add to it.
 */
#include "client/output/import/frmImportImages.h"

#include "client/core/ClientError.h"
#include "client/core/LogRoutines.h"
#include "client/output/import/ImageImport.h"
#include "platform/ui/PromptService.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace tavren::client {

namespace {

// Hands back the pointer with its own type, so a control can be created, named and stored in its
// member in one statement.
template <class T>
T* importControl(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

}  // namespace

frmImportImages::frmImportImages(QWidget* parent) : ClientForm(QStringLiteral("frmImportImages"), parent)
{
    setWindowTitle(QStringLiteral("Import Images"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The layout keeps a 120 twip margin: Text1 ends at 120 + 6720 = 6840 of 6960 across and at
    // 960 + 4320 = 5280 of 5400 down.
    setFixedSize(TwipsToPixels(6960), TwipsToPixels(5400));
    Label1 = importControl(new QLabel(QStringLiteral("Verify  *.DCM files are in folder below"), this), "Label1");
    PlaceTwips(Label1, 120, 120, 6600, 285);
    txtDir = importControl(new QLineEdit(QStringLiteral("c:\\temp"), this), "txtDir");
    PlaceTwips(txtDir, 120, 480, 5160, 315);
    cmdImport = importControl(new QPushButton(QStringLiteral("Import"), this), "cmdImport");
    PlaceTwips(cmdImport, 5400, 420, 1440, 435);
    Text1 = importControl(new QPlainTextEdit(this), "Text1");
    Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    PlaceTwips(Text1, 120, 960, 6720, 4320);
    connect(cmdImport, &QPushButton::clicked, this, &frmImportImages::cmdImport_Click);
}

void frmImportImages::append(const QString& entry)
{
    log_ += QStringLiteral("\r\n") + entry;
    // The replacement works on a copy, because QString::replace changes the string in place and
    // log_ must keep its CR LF breaks for LogText.
    Text1->setPlainText(QString(log_).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Setting the whole text anew loses the scroll position, so the view is moved back to the
    // newest entry.
    Text1->verticalScrollBar()->setValue(Text1->verticalScrollBar()->maximum());
}

void frmImportImages::cmdImport_Click()
{
    // Events run between files: a second press must not start an import inside this one.
    if (importing_) {
        LogMessage(QStringLiteral("cmdImport_Click: an import is running already."));
        return;
    }
    importing_ = true;
    try {
        ImportHooks hooks;
        hooks.Log = [this](const QString& entry) { append(entry); };
        hooks.Resume = [this](const QString& question) {
            return ui::prompts().messageBox({question.toStdString(), "Import Images", ui::MsgButtons::YesNo,
                                             ui::MsgIcon::Question},
                                            this) == ui::MsgResult::Yes;
        };
        hooks.LetEventsRun = [] { QCoreApplication::processEvents(); };
        // Set by the Refused hook, so that a refusal is told in its box alone and no summary
        // follows in the log.
        bool refused = false;
        hooks.Refused = [this, &refused](const QString& why) {
            refused = true;
            ui::prompts().message(why.toStdString(), "Import Images", ui::MsgIcon::None, this);
        };
        ImportSummary summary;
        RunImageImport(txtDir->text(), hooks, &summary);
        // A run that left files behind, found none, sent images the archive held already or the
        // node took with a warning, or could not read a DICOMDIR says so under its "done".
        if (!refused && (!ImportWhole(summary) || summary.sentHeldBefore > 0 || !summary.sentWithWarning.isEmpty()))
            for (const QString& line : ImportSummaryLines(summary, txtDir->text()))
                append(line);
    } catch (const std::exception& e) {
        LogMessage(QStringLiteral("cmdImport_Click: ") + ErrorDescription(e));
    }
    // Reached after a normal run and after a caught exception alike; left set, the flag would turn
    // away every later press.
    importing_ = false;
}

void RegisterImportForms()
{
    RegisterFormType(QStringLiteral("frmImportImages"), [] { return new frmImportImages; });
}

}  // namespace tavren::client
