// The patient photo as the webcam tool stores it, printed at the top right of the page header.

#include "client/output/print/tests/PrintFixture.h"
#include "platform/db/Connection.h"
#include "platform/db/testing/TestDatabases.h"
#include "platform/shell/UserStore.h"

#include <QProcess>
#include <QStandardPaths>

namespace tavren::client::test {
namespace {

// Prepares a database that separate programs can share. The connection and the table setup are
// made here, and the connection file in the configuration folder is what lets the tools started by
// Tool reach the same database.
class PrintPhoto : public tavren::test::BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // The base class decides whether this backend can be used. If not, there are no settings
        // to connect with, and the test body leaves early by the same check.
        if (!ready())
            return;
        QString why;
        auto connection = db::Connection::open(settings_, &why, shell::shellDatabases());
        ASSERT_TRUE(connection) << why.toStdString();
        // The tables have to exist before a tool stores a photo, so they are set up before the
        // connection file is written.
        ASSERT_TRUE(shell::migrateShellDatabases(*connection, &why)) << why.toStdString();
        tavren::test::writeConnectionFile(folders_.config(), settings_);
    }

    // Runs one of the built programs against the test's configuration folder and returns its exit
    // code. The error text is handed over only if the caller asks for it.
    int Tool(const char* name, const QStringList& args, QString* err = nullptr)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAVREN_CONFIG_DIR"), QString::fromStdString(folders_.config().string()));
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/") + QLatin1String(name), args);
        EXPECT_TRUE(tool.waitForFinished(120000));
        if (err)
            *err = QString::fromUtf8(tool.readAllStandardError());
        return tool.exitCode();
    }
};

// The photo travels through two programs that share nothing but the database: webcamtool stores it
// under the patient's ID, and pacstool finds it by the ID in the image. The PDF is then turned
// into pixels, because the photo leaves no text to search for.
TEST_P(PrintPhoto, StoredPhotoIsPrintedTopRight)
{
    if (!ready())
        return;
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        TAVREN_MISSING_TOOL() << "poppler-utils are not installed";
    const std::filesystem::path root = folders_.root();
    // The frame has the 4:3 shape of the photo box, 1280 by 960 twips, so it can fill the box
    // without empty edges.
    QImage red(320, 240, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    const QString frame = QString::fromStdString((root / "frame.png").string());
    ASSERT_TRUE(red.save(frame));
    QString err;
    ASSERT_EQ(Tool("webcamtool", {"capture", "--id", "P44", "--source", frame}, &err), 0) << err.toStdString();

    Fixture f;  // patient P44
    f.width = f.height = 32;
    const std::string image = (root / "i.dcm").string();
    WriteFixture(image, f);
    const QString pdf = QString::fromStdString((root / "photo.pdf").string());
    ASSERT_EQ(Tool("pacstool", {"print", "--pdf", pdf, "--header", "--photo", "--grid", "2x2",
                                QString::fromStdString(image)}, &err), 0)
        << err.toStdString();
    QProcess render;
    const QString png = QString::fromStdString((root / "page").string());
    // At 72 dots an inch one pixel is 1440 / 72 = 20 twips, hence the divisions by 20 below. With
    // -singlefile the name gets no page number, so the result is page.png.
    render.start(QStringLiteral("pdftoppm"), {"-r", "72", "-png", "-singlefile", pdf, png});
    ASSERT_TRUE(render.waitForFinished(60000));
    QImage page(png + ".png");
    ASSERT_FALSE(page.isNull());
    // Letter at DPI 1350: the photo box spans 10095..11375 by 10..970 twips (72 dots an inch).
    const QColor inPhoto = page.pixelColor(qRound(10735 / 20.0), qRound(490 / 20.0));
    // The limits leave room for small colour changes on the way through storage, PDF and
    // rendering, where an exact red could fail.
    EXPECT_GT(inPhoto.red(), 200);
    EXPECT_LT(inPhoto.green(), 60);
    // This point lies 295 twips left of the box. Green tells the two apart: it is near 0 in the
    // red photo and near 255 on white paper.
    const QColor leftOfIt = page.pixelColor(qRound(9800 / 20.0), qRound(490 / 20.0));
    EXPECT_GT(leftOfIt.green(), 200);  // white paper
}

// Each test of the class runs once for every database backend, since the photo is stored and read
// through the database.
INSTANTIATE_TEST_SUITE_P(Db, PrintPhoto, tavren::test::allBackends(), tavren::test::backendName);

}  // namespace
}  // namespace tavren::client::test
