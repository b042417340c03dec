// The external tools' list file and launcher.
#include "viewer/ui/exttools/ExtToolList.h"

#include "platform/files/SafeWrite.h"
#include "viewer/app/MCAppState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstring>

namespace tavren::ui {

namespace {

// Turns the list of tools into fixed-size records and back, starts a tool as a detached process,
// and lists the menu entries. Reading goes from the file's bytes through DecodeExtTools, writing
// from EncodeExtTools through a safe file write. Both directions use the one table of field
// offsets below, so a change of layout belongs there and in the sizes of the header.
struct Field {
    int offset;  // in bytes
    int chars;   // characters before the terminator
};
// Each offset is the one before plus that field's characters and terminator at two bytes each: 256
// * 2 = 512, 512 + 260 * 2 = 1032, 1032 + 512 = 1544, and 1544 + 520 = 2064, the record size.
constexpr Field kTitle{0, kExtToolTitleChars};
constexpr Field kCommand{512, kExtToolCommandChars};
constexpr Field kArguments{1032, kExtToolArgumentsChars};
constexpr Field kDirectory{1544, kExtToolDirectoryChars};
// Two mark bytes, then four for the version and four for the count.
constexpr int kHeaderSize = 10;

void PutInt32(QByteArray& out, qint32 v) {
    for (int i = 0; i < 4; ++i) out.append(char((quint32(v) >> (8 * i)) & 0xFF));
}
qint32 GetInt32(const char* p) {
    quint32 v = 0;
    // Without the cast to quint8 a byte of 0x80 or more could be sign-extended and spoil the
    // higher bytes.
    for (int i = 0; i < 4; ++i) v |= quint32(quint8(p[i])) << (8 * i);
    return qint32(v);
}

// Writes no terminator: the record must arrive zero-filled, and the cut to f.chars leaves the
// field's last unit untouched.
void PutField(char* record, const Field& f, const QString& text) {
    const QString cut = text.left(f.chars);
    for (int i = 0; i < cut.size(); ++i) {
        const char16_t u = cut.at(i).unicode();
        record[f.offset + 2 * i] = char(u & 0xFF);
        record[f.offset + 2 * i + 1] = char(u >> 8);
    }
}

// Stops at f.chars even when no zero is found, so an unterminated field cannot run into its
// neighbour.
QString GetField(const char* record, const Field& f) {
    QString text;
    for (int i = 0; i < f.chars; ++i) {
        const char16_t u = char16_t(quint8(record[f.offset + 2 * i]) | (quint8(record[f.offset + 2 * i + 1]) << 8));
        if (u == 0) break;
        text.append(QChar(u));
    }
    return text;
}

}  // namespace

ExtTool FittedTool(const ExtTool& tool) {
    return {tool.title.left(kExtToolTitleChars), tool.command.left(kExtToolCommandChars),
            tool.arguments.left(kExtToolArgumentsChars), tool.directory.left(kExtToolDirectoryChars)};
}

QByteArray EncodeExtTools(const std::vector<ExtTool>& tools) {
    QByteArray out;
    out.append(char(0xFF)).append(char(0xFE));
    PutInt32(out, kExtToolsVersion);
    PutInt32(out, qint32(tools.size()));
    for (const ExtTool& t : tools) {
        QByteArray record(kExtToolRecordSize, '\0');
        PutField(record.data(), kTitle, t.title);
        PutField(record.data(), kCommand, t.command);
        PutField(record.data(), kArguments, t.arguments);
        PutField(record.data(), kDirectory, t.directory);
        out.append(record);
    }
    return out;
}

std::vector<ExtTool> DecodeExtTools(const QByteArray& bytes) {
    std::vector<ExtTool> tools;
    // The size is tested first, as the mark bytes and both header integers are read without
    // further checks.
    if (bytes.size() < kHeaderSize || quint8(bytes[0]) != 0xFF || quint8(bytes[1]) != 0xFE) return tools;
    if (GetInt32(bytes.constData() + 2) != kExtToolsVersion) return tools;
    const qint32 count = GetInt32(bytes.constData() + 6);
    // The division drops a partial record at the end. With 4138 bytes, (4138 - 10) / 2064 = 2
    // records are read even if the count says 5; a negative count gives none.
    const qint64 present = (bytes.size() - kHeaderSize) / kExtToolRecordSize;
    const qint64 n = count > 0 ? std::min<qint64>(count, present) : 0;
    for (qint64 i = 0; i < n; ++i) {
        const char* r = bytes.constData() + kHeaderSize + i * kExtToolRecordSize;
        tools.push_back({GetField(r, kTitle), GetField(r, kCommand), GetField(r, kArguments), GetField(r, kDirectory)});
    }
    return tools;
}

// The name is appended as it is, so dataFolder must end with a separator.
std::string ExtToolsPath() { return viewer::AppState().dataFolder + "ExtTools.tls"; }

std::vector<ExtTool> ReadExtTools(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // A list file is a header and a few records; anything far larger is not one.
    constexpr qint64 kLimit = kHeaderSize + qint64(kExtToolRecordSize) * 100000;
    return DecodeExtTools(file.read(kLimit));
}

bool WriteExtTools(const std::string& path, const std::vector<ExtTool>& tools) {
    const QByteArray bytes = EncodeExtTools(tools);
    if (!files::writeFileSafely(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
        return false;
    QFile::setPermissions(QString::fromStdString(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                           QFile::ReadOther);
    return true;
}

bool IsRunnableProgram(const QString& command) {
    if (command.isEmpty()) return false;
    const QFileInfo info(command);
    // An absolute path is required, so the program is not searched for in PATH or taken relative
    // to the current folder.
    return info.isAbsolute() && info.isFile() && info.isExecutable();
}

bool StartExternalTool(const ExtTool& tool, QString* error) {
    try {
        if (!IsRunnableProgram(tool.command)) {
            if (error) *error = QStringLiteral("The program %1 cannot be run.").arg(tool.command);
            return false;
        }
        // Quotes group words and are removed: "a b" c in quotes as written gives the two arguments
        // a b and c.
        const QStringList arguments = QProcess::splitCommand(tool.arguments);
        const QString folder = tool.directory;
        // An empty folder is allowed and leaves the tool in the viewer's own working directory.
        if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
            if (error) *error = QStringLiteral("The folder %1 does not exist.").arg(folder);
            return false;
        }
        if (!QProcess::startDetached(tool.command, arguments, folder)) {
            if (error) *error = QStringLiteral("The program %1 could not be started.").arg(tool.command);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
}

std::vector<ExtToolMenuRecord> ExternalToolsMenuRecords(const std::vector<ExtTool>& tools) {
    std::vector<ExtToolMenuRecord> records;
    if (tools.empty()) {
        records.push_back({ID_EXTERNAL_TOOLS_NONE, QStringLiteral("(not configured)"), false});
        return records;
    }
    // The id carries the index, so the third tool gets 37502 and the entries must stay in list
    // order.
    for (std::size_t i = 0; i < tools.size(); ++i)
        records.push_back({ID_EXTERNAL_TOOL_FIRST + int(i), tools[i].title, true});
    return records;
}

}  // namespace tavren::ui
