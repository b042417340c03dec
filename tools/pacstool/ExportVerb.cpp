/*
 * Runs the client's export and disc burning from the command line, either through the shared
 * export routines and the burner or by driving the client's own windows on an offscreen platform.
 * Each verb reads its options, sets up the Qt application and client state it needs, does the work
 * and turns the outcome into an exit status: 0 for a whole export or good burn, 1 for a failure, 2
 * for bad options. The window verbs share one scripted prompt service, which must be installed
 * before a window is built, as it supplies the answers and keeps the transcript printed
 * afterwards.
 */
#include "ExportVerb.h"

#include "client/core/ClientState.h"
#include "client/core/LogRoutines.h"
#include "client/core/SettingsLoad.h"
#include "client/core/StartUp.h"
#include "client/core/FlexGrid.h"
#include "client/output/export/LocalPatientExport.h"
#include "client/output/export/frmBurnCD.h"
#include "client/output/export/frmBurnManager.h"
#include "platform/burn/DiscBurner.h"
#include "platform/files/Folders.h"
#include "platform/ui/PromptService.h"

#include "ClientVerbs.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

namespace tavren::pacstool {

namespace {

// Also handed over as the client's log sink and as the receiver of the burner's log lines, so
// progress goes to standard error and stays apart from the results on standard output.
void exportErr(const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }

int exportLocal(int argc, char** argv, const std::vector<std::string>& args)
{
    QString patient, to, viewers;
    bool patientGiven = false, ownFolder = false, anonymize = false, noResult = false, viewersGiven = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Taking the value moves i on, so the loop doesn't read it as an option. The reference a
        // still names the option itself, which is what the error message below prints.
        auto value = [&](QString& into) {
            if (i + 1 >= args.size())
                return false;
            into = QString::fromStdString(args[++i]);
            return true;
        };
        bool ok = true;
        // The flag records that the option came with a value, even an empty one. An empty
        // --patient therefore passes the check below, while an empty --to does not.
        if (a == "--patient") ok = patientGiven = value(patient);
        else if (a == "--to") ok = value(to);
        else if (a == "--viewers") ok = viewersGiven = value(viewers);
        else if (a == "--own-folder") ownFolder = true;
        else if (a == "--anonymize") anonymize = true;
        else if (a == "--no-result") noResult = true;
        else ok = false;
        if (!ok) {
            exportErr(QStringLiteral("export-local: unknown or incomplete option %1").arg(QString::fromStdString(a)));
            return 2;
        }
    }
    if (!patientGiven || to.isEmpty()) {
        exportErr(QStringLiteral("export-local: --patient FOLDER and --to DIR are needed"));
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    client::ResetClientState();
    // Set ahead of InitModule and ReloadSettingsOptions, so that what they log while loading
    // already reaches standard error.
    client::SetLogSink(exportErr);
    client::Client().SystemDrive = QString::fromStdString(files::dataDir().string());
    client::InitModule();
    client::ReloadSettingsOptions();

    // The loaded options are the starting point, and each switch moves its box one way only:
    // without --anonymize or --no-result the loaded value stands.
    client::ExportOptions options = client::LoadExportOptions(client::ExportWindow::Studio);
    if (anonymize) options.Anonymize = true;
    if (noResult) options.IncludeResult = false;
    if (viewersGiven) {
        // All five boxes are cleared before the named ones are ticked, so the list replaces the
        // loaded choice instead of adding to it: "MD,EZ" leaves just those two on, and an empty
        // list leaves none.
        for (const char* caption : {"TAVREN", "MD", "Zeltoe", "EZ", "KPACS"})
            client::SetViewerByCaption(options, QLatin1String(caption), false);
        for (const QString& caption : viewers.split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (!client::SetViewerByCaption(options, caption, true)) {
                exportErr(QStringLiteral("export-local: no viewer box \"%1\"").arg(caption.trimmed()));
                return 2;
            }
    }
    bool stopped = false, whole = false;
    // The exit status rests on the last out-parameter alone; the one before it is not consulted.
    client::ExportPatient(to, ownFolder, patient, options, {}, &stopped, &whole);
    if (whole)
        return 0;
    exportErr(QStringLiteral("The patient %1 was not exported whole (see the log).").arg(patient));
    return 1;
}

void exportOut(const QString& line) { std::fprintf(stdout, "%s\n", line.toUtf8().constData()); }

// The viewer boxes set to the captions of a list (TAVREN,MD,Zeltoe,EZ,KPACS); false for another.
bool setViewers(client::ExportOptions& options, const QString& viewers)
{
    for (const char* caption : {"TAVREN", "MD", "Zeltoe", "EZ", "KPACS"})
        client::SetViewerByCaption(options, QLatin1String(caption), false);
    // Empty parts are skipped, so "MD,,EZ" reads as two captions. A caption that matches no box
    // ends the loop with the boxes before it already ticked, so a caller must give up the export
    // on false.
    for (const QString& caption : viewers.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!client::SetViewerByCaption(options, caption, true)) {
            exportErr(QStringLiteral("no viewer box \"%1\"").arg(caption.trimmed()));
            return false;
        }
    return true;
}

// Drives the burn manager window through one study and reads the result back from its grid and the
// prompt transcript. The caller must already have made the QApplication and installed the scripted
// prompt service, since answers are queued on that service here.
int exportStudy(const std::vector<std::string>& args)
{
    QString study, staging, viewers, name, id, answers;
    bool multi = false, anonymize = false, viewersGiven = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](QString& into) {
            if (i + 1 >= args.size())
                return false;
            into = QString::fromStdString(args[++i]);
            return true;
        };
        bool ok = true;
        if (a == "--study") ok = value(study);
        else if (a == "--staging") ok = value(staging);
        else if (a == "--viewers") ok = viewersGiven = value(viewers);
        else if (a == "--name") ok = value(name);
        else if (a == "--id") ok = value(id);
        else if (a == "--answer") ok = value(answers);
        else if (a == "--multi") multi = true;
        else if (a == "--anonymize") anonymize = true;
        else ok = false;
        if (!ok) {
            exportErr(QStringLiteral("export-study: unknown or incomplete option %1").arg(QString::fromStdString(a)));
            return 2;
        }
    }
    if (study.isEmpty()) {
        exportErr(QStringLiteral("export-study: --study UID is needed"));
        return 2;
    }
    auto connection = startClientWithSettings();
    if (!connection)
        return 1;
    client::SetLogSink(exportErr);
    // The answers are queued before the window exists, so they are ready for the first prompt it
    // raises. "Yes, No" queues Yes and then No; a comma always separates, so no answer can contain
    // one.
    for (const QString& answer : answers.split(QLatin1Char(','), Qt::SkipEmptyParts))
        ui::prompts().queueAnswer(answer.trimmed().toStdString());
    client::RegisterBurnManagerForms();
    auto* w = client::DefaultFormAs<client::frmBurnManager>(QStringLiteral("frmBurnManager"));
    if (!w) {
        exportErr(QStringLiteral("Window not available: frmBurnManager"));
        return 1;
    }
    // A relative folder is resolved against the current directory here. Without the option the
    // window keeps the staging folder it has.
    if (!staging.isEmpty())
        w->UseStagingFolder(QDir::current().absoluteFilePath(staging));
    if (anonymize)
        w->Options().Anonymize = true;
    if (viewersGiven && !setViewers(w->Options(), viewers))
        return 2;
    if (multi)
        w->setMultiPatient();
    else
        w->setOnePatient();
    // The window's options and its one-patient or multi-patient mode must be set by now, as this
    // call does the export.
    w->CreateStudy(study, name, id);
    // What the window said is printed whether or not the study came out whole, so a failed run
    // still shows its messages and folders.
    for (const auto& r : ui::prompts().transcript())
        if (r.kind != ui::PromptKind::Dialog)
            exportOut(QStringLiteral("Message: ") + QString::fromStdString(r.text));
    for (int row = 0; row < w->Grid1->Rows(); ++row)
        exportOut(QStringLiteral("Folder: ") + w->Grid1->TextMatrix(row, 0));
    if (w->LastStudyComplete())
        return 0;
    exportErr(QStringLiteral("The study %1 was not exported whole (see the messages).").arg(study));
    return 1;
}

// Burns without a window: burnFolder starts the work, the event loop carries it, and the Finished
// handler stores the outcome and ends the loop.
int burnVerb(int argc, char** argv, const std::vector<std::string>& args)
{
    QString folder, drive;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--folder" && i + 1 < args.size()) folder = QString::fromStdString(args[++i]);
        else if (a == "--drive" && i + 1 < args.size()) drive = QString::fromStdString(args[++i]);
        else {
            exportErr(QStringLiteral("usage: pacstool [--config DIR] burn [--folder DIR] [--drive ADDRESS]"));
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    burn::Burner burner;
    QObject::connect(&burner, &burn::Burner::LogLine, exportErr);
    bool good = false;
    QObject::connect(&burner, &burn::Burner::Finished, [&](bool ok, const QString& message) {
        good = ok;
        exportOut(message);
        QCoreApplication::quit();
    });
    // A burn that is refused returns before the event loop is entered, because nothing but the
    // Finished handler quits that loop.
    if (!burner.burnFolder(folder.isEmpty() ? QString() : QDir::current().absoluteFilePath(folder), drive))
        return 1;
    QCoreApplication::exec();
    return good ? 0 : 1;
}

// Presses the burn button of either burn window and waits in a local event loop until the window
// stops burning. The window's last message row then decides the status.
int burnWindowVerb(int argc, char** argv, const std::vector<std::string>& args)
{
    QString which = QStringLiteral("new"), folder;
    std::vector<std::string> drives;
    // Negative means no abort was asked for, which leaves 0 usable as an abort as soon as the
    // event loop runs.
    double abortAfter = -1;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool more = i + 1 < args.size();
        if (a == "--window" && more) which = QString::fromStdString(args[++i]);
        else if (a == "--folder" && more) folder = QString::fromStdString(args[++i]);
        // "--device" is the option's older name.
        else if ((a == "--drive" || a == "--device") && more) drives.push_back(args[++i]);
        else if (a == "--abort-after" && more) abortAfter = std::atof(args[++i].c_str());
        else which.clear();
    }
    if ((which != "new" && which != "old") || folder.isEmpty()) {
        exportErr(QStringLiteral("usage: pacstool burn-window --window new|old --folder DIR [--drive ADDRESS]... "
                                 "[--abort-after SECONDS]"));
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
    // The given drives, in their order, stand in for the drive scan.
    if (!drives.empty()) burn::setDriveLister([drives] { return drives; });
    folder = QDir::current().absoluteFilePath(folder);
    std::unique_ptr<client::frmBurnCDNew> fresh;
    std::unique_ptr<client::frmBurnCD> old;
    client::BurnWindowBase* w = nullptr;
    // The device the window offers, which its burn takes.
    if (which == "new") {
        fresh = std::make_unique<client::frmBurnCDNew>();
        exportErr(QStringLiteral("Device: ") + fresh->AvailableDevices->currentText());
        // The folder goes in with a closing slash, "/tmp/disc" becoming "/tmp/disc/", and must be
        // set before LoadBurnFolder and the click that follow. The old window below takes it
        // without the slash.
        fresh->valDirPath = folder + QLatin1Char('/');
        fresh->LoadBurnFolder();
        fresh->Burn_Click();
        w = fresh.get();
    } else {
        old = std::make_unique<client::frmBurnCD>();
        // The list has no current item when nothing is selected, so the pointer is checked before
        // its text is read.
        const QListWidgetItem* offered = old->lst_AvailableDevices->currentItem();
        exportErr(QStringLiteral("Device: ") + (offered ? offered->text() : QString()));
        old->DirPath = folder;
        old->cmd_Burn_Click();
        w = old.get();
    }
    if (abortAfter >= 0) {
        // Seconds become whole milliseconds, so 1.5 fires after 1500. The timer can only fire
        // inside the loop below, while the windows it captures by reference are still alive.
        QTimer::singleShot(static_cast<int>(abortAfter * 1000), [&] {
            if (fresh) {
                fresh->btnAbort_Click();
            } else {
                // Queued before the click, so a question raised by the old window's abort finds
                // its Yes waiting.
                ui::prompts().queueAnswer("Yes");
                old->cmd_Abort_Click();
            }
        });
    }
    QEventLoop loop;
    QTimer poll;
    // The window is asked every 50 ms instead of signalling its end. A burn that never started is
    // noticed at the first tick, so the loop ends then too.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!w->Burning()) loop.quit();
    });
    poll.start(50);
    loop.exec();
    QStringList rows = fresh ? fresh->MessageLog().split(QStringLiteral("\r\n")) : old->Messages();
    // A log that ends in a line break splits into a final empty row. It is dropped because the
    // status below is read from the last row: "a\r\nb\r\n" must end in "b".
    if (fresh && !rows.isEmpty() && rows.back().isEmpty()) rows.removeLast();
    for (const auto& r : ui::prompts().transcript())
        if (r.kind == ui::PromptKind::Message) exportErr(QStringLiteral("Message: ") + QString::fromStdString(r.text));
    for (const QString& row : rows) exportOut(row);
    const QString last = rows.isEmpty() ? QString() : rows.back();
    // Any other last row, or no rows at all, counts as a failed burn.
    return last.startsWith(QStringLiteral("Burn finished successfully")) ? 0 : 1;
}

}  // namespace

bool runExportVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc)
{
    if (args.empty())
        return false;
    if (args[0] == "export-local") {
        rc = exportLocal(argc, argv, args);
    } else if (args[0] == "export-study") {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QApplication app(argc, argv);
        // Installed before exportStudy queues its answers. The application outlives that call, so
        // the window and connection used inside it never run without one.
        ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
        rc = exportStudy(args);
        std::fflush(stdout);
    } else if (args[0] == "burn-window") {
        rc = burnWindowVerb(argc, argv, args);
        std::fflush(stdout);
    } else if (args[0] == "burn") {
        rc = burnVerb(argc, argv, args);
    } else {
        return false;
    }
    return true;
}

}  // namespace tavren::pacstool
