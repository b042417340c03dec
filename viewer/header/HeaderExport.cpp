// The header text export.
#include "viewer/header/HeaderExport.h"

#include "platform/files/SafeWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

namespace tavren::header {

std::string HeaderText(dicom::MCDicom& ds) {
    std::string charset;
    if (dicom::MCDicomTag* cs = ds.FindTag(0x0008, 0x0005)) charset = cs->GetValueText("");
    std::string out;
    for (const auto& t : ds.Tags()) dicom::MCDicomTag::WriteText(out, t.get(), -1, charset);
    return out;
}

std::string HeaderExportBase(const std::string& fileName) {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0) return fileName;
    return fileName.substr(0, dot);
}

std::string HeaderExportName(const std::string& fileName) { return HeaderExportBase(fileName) + "-Header.txt"; }

bool WriteHeaderText(const std::string& path, dicom::MCDicom& ds) {
    try {
        const QString text = QString::fromUtf8(HeaderText(ds));
        QByteArray bytes;
        bytes.reserve(2 + text.size() * 2);
        bytes.append('\xFF').append('\xFE');
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            bytes.append(static_cast<char>(u & 0xFF)).append(static_cast<char>(u >> 8));
        }
        const QString name = QString::fromStdString(path);
        // A read-only file of that name is replaced, as the user asked for it; the save refuses a
        // target it may not write, so the file is made writable first.
        // Root may write anything, but the save still refuses a file whose owner may not write it.
        if (QFile::exists(name) && (!QFileInfo(name).isWritable() || !(QFile::permissions(name) & QFile::WriteOwner)))
            QFile::setPermissions(name, QFile::permissions(name) | QFile::WriteOwner | QFile::ReadOwner);
        if (!files::writeFileSafely(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
            return false;
        QFile::setPermissions(name, QFile::permissions(name) | QFile::WriteOwner | QFile::ReadOwner);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tavren::header
