/*
 * Runs the Export Studio window and the image import from the command line, on an offscreen Qt
 * application unless the environment names another platform. runStudioVerb takes the user option
 * out, installs scripted prompts and hands over to studio or import, which check their options
 * before they bring up the client state. studio fills in the window, clicks its Add button and
 * reads the outcome back from the window and the prompt transcript. import opens no window and
 * follows RunImageImport through hooks. Both give 2 for bad usage, 1 for a failed or incomplete
 * run and 0 for success.
 */
#include "StudioVerbs.h"

#include "ClientVerbs.h"

#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/LogRoutines.h"
#include "client/core/StartUp.h"
#include "client/output/export/frmExportStudio.h"
#include "client/output/import/ImageImport.h"
#include "platform/files/Folders.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>

namespace tavren::pacstool {

namespace {

// The temporary from toUtf8 lives until the whole fprintf call ends, so the pointer into it stays
// valid.
void studioOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }
void studioErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

// The client as the windows find it; both windows work without the database.
void startStudioClient()
{
    // State left from before goes first. The sink and SystemDrive are set before InitModule and
    // LoadSettings, so both run with them in place, and log lines go to standard error, apart from
    // the results.
    client::ResetClientState();
    client::SetLogSink(studioErr);
    client::Client().SystemDrive = QString::fromStdString(files::dataDir().string());
    client::InitModule();
    client::Client().Options.LoadSettings();
}

int studio(const std::vector<std::string>& args, const QString& user)
{
    QString tab, patient, to, answer = QStringLiteral("no");
    bool anonymize = false;
    // args[0] is the verb. An unknown option, or one whose value is missing at the end, clears tab
    // and pushes i past the end, so the check below turns it into a usage error.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool more = i + 1 < args.size();
        if (a == "--tab" && more) tab = QString::fromStdString(args[++i]).toLower();
        else if (a == "--patient" && more) patient = QString::fromStdString(args[++i]);
        else if (a == "--to" && more) to = QString::fromStdString(args[++i]);
        else if (a == "--answer" && more) answer = QString::fromStdString(args[++i]).toLower();
        else if (a == "--anonymize") anonymize = true;
        else tab.clear(), i = args.size();
    }
    // The order must match the pages of SSTab1, because the position found here becomes the page
    // index: "email" selects page 2.
    static const QStringList kTabs{"cd", "usb", "email", "transmit"};
    // "cd" has no destination to set, so --to is refused with it; otherwise it would fall into the
    // node branch below.
    if (!kTabs.contains(tab) || patient.isEmpty() || (tab == "cd" && !to.isEmpty()) ||
        (answer != "yes" && answer != "no")) {
        studioErr(QStringLiteral("usage: pacstool [--config DIR] [--user CODE] studio --tab usb|email|cd|transmit --patient FOLDER "
                                 "[--to DIR|NODE:PORT[:AE]] [--anonymize] [--answer yes|no]"));
        return 2;
    }
    startStudioClient();
    // Transmit sends the patient's images to another node: as the window, only in a logged-in session.
    if (QString why; tab == "transmit" &&
                     !logInForChange(user, QStringLiteral("studio --tab transmit --patient ") + patient, &why)) {
        studioErr(why);
        return 1;
    }
    client::RegisterExportStudioForms();
    auto* w = client::DefaultFormAs<client::frmExportStudio>(QStringLiteral("frmExportStudio"));
    if (!w) {
        studioErr(QStringLiteral("Window not available: frmExportStudio"));
        return 1;
    }
    if (!w->SelectPatient(patient)) {
        studioErr(QStringLiteral("No patient folder \"%1\" in the local images folder %2")
                      .arg(patient, client::Client().Settings.txtLocalFolder));
        return 1;
    }
    // The page, the check box and the destination must all be in place before cmdAddStudy_Click,
    // which acts on the window as it stands.
    w->SSTab1->setCurrentIndex(static_cast<int>(kTabs.indexOf(tab)));
    if (anonymize)
        w->chkAnonymize->setChecked(true);
    if (!to.isEmpty()) {
        if (tab == "usb") {
            w->txtUSBPath->setText(to);
        } else if (tab == "email") {
            w->txtTempAttach->setText(to);
        } else {
            // "node1:104" fills host and port and leaves the window's own AE title alone;
            // "node1:104:STORE" replaces that too. Without a colon, value(1) is an empty string
            // and the port field is emptied.
            const QStringList parts = to.split(QLatin1Char(':'));
            w->StorageNode->setText(parts.value(0));
            w->StoragePort->setText(parts.value(1));
            if (parts.size() > 2)
                w->StorageAE->setText(parts.value(2));
        }
    }
    // The one question "Add" may ask: whether to empty a staging folder that holds a study.
    ui::prompts().queueAnswer(answer.toStdString());
    // The answer has to be queued before the click, since the question comes up inside it. One
    // that was not needed is cleared afterwards, so it cannot answer a later prompt.
    w->cmdAddStudy_Click();
    ui::prompts().clearAnswers();
    int rc = 0;
    // A patient that was to be written and was not written whole is no success (a "No" says so below).
    const bool asked = !ui::prompts().transcript().empty() && ui::prompts().transcript().back().answer == "no";
    if (tab != "transmit" && !asked && !w->LastExportWhole()) {
        studioErr(QStringLiteral("The patient %1 was not exported whole (see the log).").arg(patient));
        rc = 1;
    }
    // Here row 0 is already a folder, so the loop does not skip a header.
    if (tab == "cd")
        for (int row = 0; row < w->Grid1->Rows(); ++row)
            studioOut(QStringLiteral("Folder: ") + w->Grid1->TextMatrix(row, 0));
    if (tab == "email") {
        studioOut(QStringLiteral("File: ") + w->txtZipFile->text());
        // Packing comes before the transcript is read, so message boxes it raises are reported as
        // well.
        const QString archive = w->PackAttachment();
        if (archive.isEmpty())
            rc = 1;
        else
            studioOut(QStringLiteral("Archive: ") + archive);
    }
    // A yes/no question goes to standard error, and "yes" leaves rc as it was. Any other message
    // box goes to standard output and makes the run fail, except for transmit, whose rc is set
    // anew below.
    for (const auto& r : ui::prompts().transcript()) {
        if (r.kind != ui::PromptKind::Message)
            continue;
        if (r.answer == "yes" || r.answer == "no") {
            studioErr(QStringLiteral("Question: %1 %2").arg(QString::fromStdString(r.text), QString::fromStdString(r.answer)));
            // "No" adds nothing.
            if (r.answer == "no")
                rc = 1;
            continue;
        }
        studioOut(QStringLiteral("Message: ") + QString::fromStdString(r.text));
        rc = 1;
    }
    // A transmit's box is its report: whether every image went decides.
    if (tab == "transmit")
        rc = w->LastTransmitWhole() ? 0 : 1;
    return rc;
}

int import(const std::vector<std::string>& args, const QString& user)
{
    QString dir, answer = QStringLiteral("yes");
    bool good = true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool more = i + 1 < args.size();
        if (a == "--dir" && more) dir = QString::fromStdString(args[++i]);
        else if (a == "--answer" && more) answer = QString::fromStdString(args[++i]).toLower();
        else good = false;
    }
    if (!good || dir.isEmpty() || (answer != "yes" && answer != "no")) {
        studioErr(QStringLiteral("usage: pacstool [--config DIR] --user CODE import --dir DIR [--answer yes|no]"));
        return 2;
    }
    startStudioClient();
    // The images go into the archive: "Import Images" is on the Settings window's administrator tab
    // "Database".
    if (QString why; !logInForChange(user, QStringLiteral("import --dir ") + dir, &why, ChangeRight::Administrator)) {
        studioErr(why);
        return 1;
    }
    QString log;
    client::ImportHooks hooks;
    // The hooks hold references to log, answer and refused, so these locals must outlive
    // RunImageImport. Each entry brings its newline in front: "a" and "b" give "\na\nb", so the
    // printed log opens with an empty line.
    hooks.Log = [&](const QString& entry) { log += QLatin1Char('\n') + entry; };
    // Every question gets the same answer, however many the import asks.
    hooks.Resume = [&](const QString& question) {
        studioErr(QStringLiteral("Question: ") + question);
        return answer == "yes";
    };
    bool refused = false;
    hooks.Refused = [&](const QString& why) {
        studioErr(why);
        refused = true;
    };
    client::ImportSummary summary;
    const bool whole = client::RunImageImport(dir, hooks, &summary);
    // A refusal has already been explained on standard error, so neither log nor summary is
    // printed.
    if (refused)
        return 1;
    for (const QString& line : client::ImportSummaryLines(summary, dir))
        log += QLatin1Char('\n') + line;
    std::fprintf(stdout, "%s\n", log.toUtf8().constData());
    // An import that sent not every file it found, found none or could not read a DICOMDIR is no
    // success.
    return whole && client::ImportWhole(summary) ? 0 : 1;
}

}  // namespace

bool runStudioVerb(int argc, char** argv, const std::vector<std::string>& all, int& rc)
{
    // The option is taken from a copy, so when false is returned the caller's list is unchanged
    // for the next verb to try, and rc is untouched.
    std::vector<std::string> args = all;
    const QString user = takeUserOption(args);
    if (args.empty() || (args[0] != "import" && args[0] != "studio"))
        return false;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt picks its platform while QApplication is constructed, so the variable has to be set
    // before this.
    QApplication app(argc, argv);
    ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
    rc = args[0] == "studio" ? studio(args, user) : import(args, user);
    std::fflush(stdout);
    // The logged-in user's connection goes while the application is still there.
    client::ResetClientState();
    // True means the verb was handled here, even if it failed; success or failure is in rc.
    return true;
}

}  // namespace tavren::pacstool
