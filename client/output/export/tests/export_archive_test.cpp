// A patient saved into the local images folder from the archive server (the study fetch of the
// search window's "&Get Selected", for two studies) exports to the same numbered tree as a
// hand-made one.
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "server/core/tests/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>

#include <csignal>

using namespace tavren;

namespace {

const QString kBin = QStringLiteral(TAVREN_BINARY_DIR "/bin/");

QStringList tree(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

TEST(ExportArchive, APatientFetchedFromTheArchiveExportsToTheNumberedTree)
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "client_output_export_archive_test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    if (!test::haveTool("storescu")) GTEST_SKIP() << "the DCMTK tools are not installed";
    test::TempSuiteFolders folders;
    const auto at = [&](const QString& name) { return QString::fromStdString(folders.root().string()) + "/" + name; };
    const int port = test::freePort();
    SaveSetting("PACS", "SERVER", "PORT", std::to_string(port));

    // Two studies of two series of three images of one patient.
    std::vector<test::ImageRecipe> recipes;
    QStringList inputs;
    for (int study = 1; study <= 2; ++study)
        for (int series = 1; series <= 2; ++series)
            for (int image = 1; image <= 3; ++image) {
                const QString studyUid = QStringLiteral("1.2.46.%1").arg(study);
                const QString seriesUid = QStringLiteral("%1.%2").arg(studyUid).arg(series);
                const QString file = at(QStringLiteral("in%1_%2_%3.dcm").arg(study).arg(series).arg(image));
                inputs << file;
                recipes.push_back({file.toStdString(),
                                   QJsonObject{{"PatientName", "ROE^ANN"}, {"PatientID", "P46"},
                                               {"StudyInstanceUID", studyUid}, {"SeriesInstanceUID", seriesUid},
                                               {"SeriesNumber", QString::number(series)},
                                               {"InstanceNumber", QString::number(image)},
                                               {"SOPInstanceUID", QStringLiteral("%1.%2").arg(seriesUid).arg(image)},
                                               {"StudyDate", QStringLiteral("2016030%1").arg(study)}},
                                   {}});
            }
    if (!test::makeImages(recipes, folders.root())) GTEST_SKIP() << "pydicom is not available";

    QProcess server;
    struct Stop {
        QProcess& p;
        ~Stop()
        {
            if (p.state() == QProcess::NotRunning) return;
            ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
            p.waitForFinished(10000);
        }
    } stop{server};
    server.start(kBin + "TavrenServer", {"--headless", "--config", QString::fromStdString(folders.config().string())});
    QString out;
    ASSERT_TRUE(test::waitForOutput(server, out, "listening", 60000)) << out.toStdString();
    const auto store = test::storeFiles(port, inputs);
    ASSERT_EQ(store.exitCode, 0) << store.output.toStdString();

    SaveSetting("PACS", "Main", "txtLocalFolder", at("local").toStdString());
    const auto pacstool = [&](QStringList args) {
        args.prepend(QString::fromStdString(folders.config().string()));
        args.prepend("--config");
        QProcess p;
        p.start(kBin + "pacstool", args);
        p.closeWriteChannel();
        p.waitForFinished(120000);
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    };
    // The fetch "&Get Selected" runs for each marked study (the tool's search window only records it).
    int rc = 0;
    QString log;
    for (const char* study : {"1.2.46.1", "1.2.46.2"}) {
        std::tie(rc, log) = pacstool({"get-study", study});
        ASSERT_EQ(rc, 0) << log.toStdString();
    }
    const QStringList patients = QDir(at("local")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(patients.size(), 1) << log.toStdString();

    std::tie(rc, log) = pacstool({"export-local", "--patient", patients[0], "--to", at("P"), "--own-folder"});
    ASSERT_EQ(rc, 0) << log.toStdString();
    QStringList expected{patients[0] + ".txt", "DICOMDIR", "STU00001/result.txt", "STU00002/result.txt"};
    for (const char* study : {"STU00001", "STU00002"})
        for (const char* series : {"SER00001", "SER00002"})
            for (int image = 1; image <= 3; ++image)
                for (const char* kind : {".dcm", ".jpg"})
                    expected << QStringLiteral("%1/%2/I0000%3%4").arg(study, series).arg(image).arg(kind);
    QStringList written = tree(at("P/") + patients[0]);
    // The installation's own files are not part of a test build; their copies are only logged.
    written.removeIf([&](const QString& f) { return !expected.contains(f); });
    expected.sort();
    EXPECT_EQ(written, expected);
}

}  // namespace
