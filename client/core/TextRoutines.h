#pragma once
// modMain's shared text, name, file and geometry routines: a patient name cut into its parts, a
// text cleaned for a file name, files of one extension copied or moved, a folder tree removed
// under the configured folders only, the angle between two measured lines, a DICOM node setting
// with its INI fallback, and a result text checked against the patient's sex.

#include <QString>

#include <array>

namespace tavren::client {

// DICOM "LAST^FIRST^MIDDLE^TITLE", "Last, Given" or words separated by blanks. Parts the name
// does not give keep what the caller set. Commas go and the parts are trimmed; quotes stay as
// they are (every statement binds its values).
void SplitPatientName(const QString& name, QString& title, QString& first, QString& middle, QString& last);

// "^", "/" and "+" become "_", "'" and "*" go. Text keeps the untrimmed form; the result is trimmed.
QString CleanFileName(QString& text);

// Copies every visible file "*.<extension>" ("*": every file) of FromFolder to ToFolder, replacing
// files of the same name; Mode "M" then deletes exactly the files it copied. Both folders get a
// trailing separator. Throws ClientError (a missing folder, a failed copy or deletion).
void CopyFilesByExtension(QString& fromFolder, QString& toFolder, const QString& extension, const QString& mode);

// Deletes the folder with everything in it. Refuses an empty path, a root, the home folder, a
// symbolic link and anything that is not the configured get or cache folder or inside one; never
// follows links inside the tree. True when the folder is gone.
bool RemoveFolder(const QString& path);

// The acute angle in degrees (two decimals) between the lines (x1,y1)-(x2,y2) and (x3,y3)-(x4,y4).
// Throws ClientError on an overflow of the coordinate differences.
double AngleBetweenLines(const std::array<short, 8>& points);
// The same of lines given in any unit (millimetres of an image whose pixels are not square).
double AngleBetweenMeasuredLines(const std::array<double, 8>& points);

// "TAVRENPACS"/"MAIN"/Key when not empty, else Key of the current INI file, else Default (also
// when neither store holds the key).
QString GetNodeSetting(const QString& key, const QString& defaultValue);

// Whether a result may be saved for a patient of this sex: "FETAL" passes; "M" is checked against
// the female keywords and "F" against the male ones (empty keywords skipped); any other sex
// fails. Interactive asks about each hit; otherwise the first hit fails and is logged.
bool CheckGenderKeywords(const QString& sex, const QString& resultText, bool interactive);

}  // namespace tavren::client
