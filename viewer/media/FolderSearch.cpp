/*
 * Walks folder trees with readdir and builds lists of names relative to the root, joined by "\"
 * while the disk paths use "/". One walk, behind SearchDicomFiles, takes files whose extension
 * passes IsDicomFileName; the other, behind FindFileSetDicomdirs, looks for DICOMDIRs and for
 * folders of DICOM files lacking one. Both classify entries through KindOf, which keeps linked
 * folders out and so keeps the recursion free of cycles. Nothing is shared between calls except
 * the constant tables; results travel in the caller's lists.
 */
#include "viewer/media/FolderSearch.h"

#include "platform/files/SafeWrite.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/dicom/OpenFailure.h"
#include "platform/text/TextCodec.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace tavren::media {

// IsDicomFileName also accepts these codes as file extensions, so a new row widens what a folder
// search lists. Each id equals its row index. The count in the header must change with the table:
// too few rows would leave null code pointers for that loop to compare.
const ModalityCode kModalityCodes[kModalityCodeCount] = {
    {0, "", ""},
    {1, "CR", "Computed Radiography"},
    {2, "CT", "Computed Tomography"},
    {3, "MR", "Magnetic Resonance"},
    {4, "NM", "Nuclear Medicine"},
    {5, "US", "Ultrasound"},
    {6, "OT", "Other"},
    {7, "SC", "Secondary Capture"},
    {8, "SR", "SR Document"},
    {9, "PR", "Presentation State"},
    {10, "BI", "Biomagnetic Imaging"},
    {11, "CD", "Color Flow Doppler"},
    {12, "DD", "Duplex Doppler"},
    {13, "DG", "Diaphanography"},
    {14, "ES", "Endoscopy"},
    {15, "LS", "Laser Surface Scan"},
    {16, "MA", "Magnetic Resonance Angiography"},
    {17, "MS", "Magnetic Resonance Spectroscopy"},
    {18, "PT", "Positron Emission Tomography"},
    {19, "RG", "Radiographic Imaging"},
    {20, "ST", "Single-Photon Emission Computed Tomography"},
    {21, "TG", "Thermography"},
    {22, "XA", "X-Ray Angiography"},
    {23, "RF", "Radio Fluoroscopy"},
    {24, "RT", "Radiotherapy"},
    {25, "HC", "Hard Copy"},
    {26, "DX", "Digital Radiography"},
    {27, "MG", "Mammography"},
    {28, "IO", "Intra-oral Radiography"},
    {29, "PX", "Panoramic X-Ray"},
    {30, "GM", "General Microscopy"},
    {31, "SM", "Slide Microscopy"},
    {32, "XC", "External-camera Photography"},
    {33, "IVUS", "Intravascular Ultrasound"},
    {34, "DS", "Digital Subtraction Angiography (retired)"},
    {35, "CF", "Cinefluorography (retired)"},
    {36, "DF", "Digital Fluoroscopy (retired)"},
    {37, "VF", "Videofluorography (retired)"},
    {38, "AS", "Angioscopy (retired)"},
    {39, "CS", "Cystoscopy (retired)"},
    {40, "EC", "Echocardiography (retired)"},
    {41, "LP", "Laparoscopy (retired)"},
    {42, "FA", "Fluorescein Angiography (retired)"},
    {43, "CP", "Culposcopy (retired)"},
    {44, "DM", "Digital Microscopy (retired)"},
    {45, "FS", "Fundoscopy (retired)"},
};

namespace {

// Written without the dot and compared without regard to case; the modality codes are accepted
// besides these.
constexpr const char* kDicomExtensions[] = {"dcm", "dic", "img", "ima", "nema", "nema2", "acr", "ani", "dat", "sl"};

// The number an extension starts with is not 0: white space, a sign, then digits, the rest ignored.
bool StartsWithNonZeroNumber(const std::string& text)
{
    // Examples: "001" and "-12a" pass; "000" and "0x1" do not, since after the zeros a digit 1 to
    // 9 must follow at once.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    return i < text.size() && text[i] >= '1' && text[i] <= '9';
}

// UTF-16 code units of a UTF-8 name; the bytes themselves when the name is not UTF-8.
std::u16string CodeUnits(const std::string& name)
{
    std::u16string out;
    if (!dicom::IsValidUtf8(name)) {
        for (unsigned char c : name)
            out.push_back(c);
        return out;
    }
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        // Reads the continuation bytes without a bounds check; the IsValidUtf8 test above is what
        // guarantees they are there.
        for (int k = 1; k <= extra; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(name[i + k]) & 0x3F);
        i += static_cast<std::size_t>(extra) + 1;
        // Characters beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600,
        // giving 0xD83D and 0xDE00. Such names therefore sort before those starting at U+E000 and
        // up, which plain byte order would reverse.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Case is folded byte by byte. The casts to unsigned char are needed because tolower is undefined
// for negative values, which bytes above 0x7F would be where char is signed.
bool LessNoCase(const std::string& a, const std::string& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;  // names that differ only in case keep one order
}

// Callers skip Other silently, whereas Special can be reported to the user of the search by name.
enum class EntryKind { Other, File, Folder, Special };

// Links count as what they point at, except that a link to a folder is not followed; devices,
// pipes and sockets are Special, left alone since opening one could block the search.
EntryKind KindOf(const std::string& path, unsigned char type)
{
    struct stat st {};
    if (type == DT_DIR)
        return EntryKind::Folder;
    // A save killed part-way leaves its temporary beside the file: not a file of the folder.
    if (files::isSaveTemporary(dicom::GetFileNameOfPath(path)))
        return EntryKind::Other;
    if (type == DT_REG)
        return EntryKind::File;
    // Some file systems do not report a type with the entry. lstat looks at the entry itself, so a
    // link is recognised as one and goes on to the stat below instead of passing for its target.
    if (type == DT_UNKNOWN) {
        if (::lstat(path.c_str(), &st) != 0)
            return EntryKind::Other;
        if (S_ISDIR(st.st_mode))
            return EntryKind::Folder;
        if (S_ISREG(st.st_mode))
            return EntryKind::File;
        if (!S_ISLNK(st.st_mode))
            return EntryKind::Special;
    } else if (type != DT_LNK) {
        return EntryKind::Special;
    }
    // stat follows the link: a dangling one fails and is dropped, and one to a folder is dropped
    // too, since entering it could lead back to a parent.
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return EntryKind::Other;
    return S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Special;
}

}  // namespace

void ClearFileNameList(FileNameList& names) { names.clear(); }

// Swapping with an empty temporary releases the list's memory, which clear() alone would normally
// keep reserved.
void DeleteFileNameList(FileNameList& names) { FileNameList().swap(names); }

std::string GetFileNameAt(const FileNameList& names, std::size_t index)
{
    return index < names.size() ? names[index] : std::string();
}

bool IsDirectoryFileName(const std::string& name)
{
    return dicom::EqualsNoCase(name, "DICOMDIR") || dicom::EqualsNoCase(name, "DICOMDIR.OLD");
}

bool IsDicomFileName(const std::string& relativeName)
{
    if (relativeName.empty())
        return true;
    // The last dot of the whole relative name counts, folder part included: "1.2\IM1" has the
    // extension "2\IM1", which passes as a number.
    const std::size_t dot = relativeName.rfind('.');
    if (dot == std::string::npos)
        return true;
    const std::string extension = relativeName.substr(dot + 1);
    if (dicom::CountCharacters(extension) == 1)
        return true;
    if (StartsWithNonZeroNumber(extension))
        return true;
    for (const char* known : kDicomExtensions)
        if (dicom::EqualsNoCase(extension, known))
            return true;
    // The longest code in the table has four characters, so the length limit turns away no
    // extension that could match.
    const std::string narrow = dicom::ToNarrow(extension);
    if (narrow.size() > 63)
        return false;
    for (const ModalityCode& row : kModalityCodes)
        if (dicom::EqualsNoCase(narrow, row.code))
            return true;
    return false;
}

void SearchFolderForFiles(FileNameList& names, const std::string& folder, const std::string& prefix,
                          const std::string& pattern, bool recursive, FileNameList* special)
{
    // The root may be "." or ".."; entries below it never are (they are skipped as read).
    if (folder.empty())
        return;
    // The folder is read to its end and closed before any subfolder is entered, so a deep tree
    // holds just one directory handle open at a time.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const std::string at = folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> files, folders;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // A "\" inside a name would read as a folder separator in the list.
        if (name == "." || name == ".." || IsDirectoryFileName(name) || name.find('\\') != std::string::npos)
            continue;
        // The pattern applies to folders as well as files: with "*.dcm" a subfolder SERIES1 would
        // not be entered. SearchDicomFiles passes "*", which lets every name through.
        if (::fnmatch(pattern.c_str(), name.c_str(), 0) != 0)
            continue;
        switch (KindOf(at + name, entry->d_type)) {
        case EntryKind::Folder:
            if (recursive)
                folders.push_back(name);
            break;
        case EntryKind::File:
            if (IsDicomFileName(prefix + name))
                files.push_back(name);
            break;
        case EntryKind::Special:
            // These names are appended as the folder lists them, without the sorting that files
            // get.
            if (special && IsDicomFileName(prefix + name))
                special->push_back(prefix + name);
            break;
        case EntryKind::Other:
            break;
        }
    }
    ::closedir(dir);
    // Sorts only this folder's files; sorting `names` itself would mix in the entries already
    // gathered from other folders.
    std::sort(files.begin(), files.end(), LessNoCase);
    for (const std::string& name : files)
        names.push_back(prefix + name);
    if (!recursive)
        return;
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return CodeUnits(a) < CodeUnits(b); });
    // Path and prefix grow side by side: below "/d", SERIES1 is read as "/d/SERIES1" and its files
    // are listed as "SERIES1\IM0001".
    for (const std::string& name : folders)
        SearchFolderForFiles(names, at + name, prefix + name + "\\", pattern, recursive, special);
}

namespace {

// Whether the folder holds a DICOM file anywhere down to `depth` levels below it.
bool HoldsDicomFile(const std::string& folder, int depth)
{
    // Stops at the first hit. The handle stays open during the recursion, so `depth` also bounds
    // how many are open at once; at depth 0 the folder's own files are still tested. A folder that
    // cannot be opened counts as holding none.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    const std::string at = folder.back() == '/' ? folder : folder + "/";
    bool holds = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const EntryKind kind = KindOf(at + name, entry->d_type);
        if ((kind == EntryKind::File && dicom::HasDicomPreamble(at + name)) ||
            (kind == EntryKind::Folder && depth > 0 && HoldsDicomFile(at + name, depth - 1))) {
            holds = true;
            break;
        }
    }
    ::closedir(dir);
    return holds;
}

// `bare` collects the folders beside a file set that hold DICOM files but no file set: only the
// outermost such folder, never one inside another.
void AddFileSetDicomdirs(FileNameList& found, FileNameList* bare, const std::string& folder, const std::string& prefix,
                         int depth)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const std::string at = folder.back() == '/' ? folder : folder + "/";
    std::string dicomdir;
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name.find('\\') != std::string::npos)
            continue;
        const EntryKind kind = KindOf(at + name, entry->d_type);
        // Of names that differ only in case, one in byte order, whatever order the folder lists.
        if (kind == EntryKind::File && dicom::EqualsNoCase(name, "DICOMDIR") && (dicomdir.empty() || name < dicomdir))
            dicomdir = name;
        else if (kind == EntryKind::Folder && depth > 0)
            folders.push_back(name);
    }
    ::closedir(dir);
    // A DICOMDIR here claims the whole subtree, so the subfolders collected above are not visited
    // and none of them is reported as bare.
    if (!dicomdir.empty()) {
        found.push_back(prefix + dicomdir);
        return;
    }
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return CodeUnits(a) < CodeUnits(b); });
    for (const std::string& name : folders) {
        // Growth of `found` across the recursive call tells whether this subfolder contains a file
        // set at any level searched.
        const std::size_t before = found.size();
        FileNameList inner;
        AddFileSetDicomdirs(found, bare ? &inner : nullptr, at + name, prefix + name + "\\", depth - 1);
        if (!bare)
            continue;
        // With X\P1\DICOMDIR and loose images in X\P2, X has a file set, so the inner result
        // "X\P2" is passed up. Without P1's DICOMDIR, `inner` is dropped and X itself is named,
        // which keeps a bare folder from being listed along with its parent.
        if (found.size() > before)
            bare->insert(bare->end(), inner.begin(), inner.end());
        else if (HoldsDicomFile(at + name, kMaxDiscDepth))
            bare->push_back(prefix + name);
    }
}

}  // namespace

FileNameList FindFileSetDicomdirs(const std::string& folder, int depth, FileNameList* withoutDicomdir)
{
    // Collected locally and then assigned, so the caller's earlier list is replaced, also when
    // `folder` is empty. Images lying directly in `folder` are not reported, as only subfolders
    // are named.
    FileNameList found, bare;
    if (!folder.empty())
        AddFileSetDicomdirs(found, withoutDicomdir ? &bare : nullptr, folder, std::string(), depth);
    // Named whether or not a file set was found beside them: a folder of loose files and
    // subfolders is read no further than a disc of file sets is.
    if (withoutDicomdir)
        *withoutDicomdir = bare;
    return found;
}

bool SearchDicomFiles(FileNameList& names, const std::string& folder, bool recursive, FileNameList* special)
{
    // Both lists are emptied before the folder is checked, so a failed search leaves no names from
    // an earlier one.
    ClearFileNameList(names);
    if (special)
        ClearFileNameList(*special);
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0)
        return false;
    SearchFolderForFiles(names, folder, std::string(), "*", recursive, special);
    // Only listed files count: a folder with nothing but pipes or devices gives false even though
    // `special` has names. A path to a plain file also ends here with false, since opendir refuses
    // it.
    return !names.empty();
}

}  // namespace tavren::media
