/*
 * Command-line verbs that list, index, measure, search and download DICOM files, answering with
 * text and an exit status. The listing and large-series verbs share two steps: SourceProblem turns
 * away a path that cannot serve, then LoadList fills an MCStudyList from a folder or a DICOMDIR,
 * whose patients, studies and series are then walked. The DICOMDIR verb loads its folder directly
 * and passes the list to the writer. The search prints its rows from a callback while it runs.
 * Wrong arguments end a verb with status 2 before it reads any source.
 */
#include "tools/zvtool/Media.h"

#include "viewer/app/AvailableMemory.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/dicom/OpenFailure.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/media/DicomdirWriter.h"
#include "viewer/media/FileSearch.h"
#include "viewer/media/LargeDataset.h"
#include "viewer/media/MCStudyList.h"
#include "viewer/media/dialogs/MCDlgOpenFromInternet.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace tavren::zvtool {

namespace {

// Filled by Parse for the verbs that take PATH [--recursive] [--template FILE].
struct ListOptions {
    std::string path;
    bool recursive = false;
    std::string templatePath;
};

// On false `o` may be partly filled, so callers must not use it. An option given twice keeps its
// last value.
bool Parse(int argc, char** argv, ListOptions& o)
{
    if (argc < 3)
        return false;
    o.path = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        // A --template in last place has no value, fails its test and falls to the final branch,
        // so it is refused like an unknown option.
        if (a == "--recursive")
            o.recursive = true;
        else if (a == "--template" && i + 1 < argc)
            o.templatePath = argv[++i];
        else
            return false;
    }
    return true;
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
    // examined counts as none.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Why a listing verb cannot read PATH, a folder (or with `dicomdir` a file: the DICOMDIR is read
// once, by LoadList); "" when it can. A verb that lists nothing from a path that is not there
// would pass for an empty one.
std::string SourceProblem(const std::string& path, bool dicomdir)
{
    if (IsFolder(path))
        return {};
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return path + " does not exist";
    // With `dicomdir` any existing path passes; whether the file really is a DICOMDIR is left to
    // LoadList, which saves reading it twice.
    if (!dicomdir)
        return path + " is not a folder";
    return {};
}

// The list of a folder, or of a DICOMDIR read whole once; "" when it was read, else why not.
std::string LoadList(const std::string& path, bool recursive, const std::string& templatePath,
                     media::MCStudyList& list)
{
    if (IsFolder(path)) {
        // A folder reports no problem from here, so one without DICOM files gives an empty list
        // and callers that mind must count the patients.
        list.LoadFolder(path, recursive, templatePath);
        return {};
    }
    imaging::MCDicomFile dicomdir;
    bool read = false;
    try {
        // Ordinary DICOM files open too, so the Directory Record Sequence (0004,1220) is required
        // as the mark of a DICOMDIR. An MCError leaves `read` false and is handled like a failed
        // open.
        read = dicomdir.Open(path) && dicomdir.dicom.FindTag(0x0004, 0x1220);
    } catch (const dicom::MCDicom::MCError&) {
    }
    // A file refused for lack of memory may well be a valid DICOMDIR, so it gets its own message
    // and not the one about the wrong kind of file.
    if (!read)
        return dicomdir.dicom.memoryRefusal.empty() ? path + " is neither a folder nor a DICOMDIR"
                                                    : dicom::CannotOpenMessage(path, dicomdir.dicom.memoryRefusal);
    // File references in a DICOMDIR are relative to its folder. A bare "DICOMDIR" has no folder
    // part, so "." stands for the current one.
    const std::string folder = dicom::GetFolderOfPath(path);
    // The list takes the file object over by move, so `dicomdir` must not be used after this call.
    list.BuildFromDicomdirFile(std::move(dicomdir), folder.empty() ? std::string(".") : folder);
    return {};
}

// The message of a verb that cannot read its source; status 1.
int CannotRead(const char* verb, const std::string& problem)
{
    std::fprintf(stderr, "zvtool: %s: %s\n", verb, problem.c_str());
    return 1;
}

void Print(const media::MCStudyList& list)
{
    // The output's nesting is shown by two more spaces per level: patient, study, series, file.
    std::printf("root \"%s\"\n", list.GetFolder().c_str());
    for (const auto& p : list.patients) {
        std::printf("patient name=\"%s\" id=\"%s\"\n", p->patientName.c_str(), p->patientID.c_str());
        for (const auto& s : p->studies) {
            // The three bit figures are allocated, stored and high bit; a usual 12-bit image shows
            // as 16/12/11.
            std::printf("  study date=\"%s\" id=\"%s\" uid=\"%s\" description=\"%s\" rows=%d columns=%d "
                        "bits=%d/%d/%d\n",
                        s->studyDate.c_str(), s->studyID.c_str(), s->studyInstanceUID.c_str(),
                        s->studyDescription.c_str(), s->rows, s->columns, s->bitsAllocated, s->bitsStored,
                        s->highBit);
            for (const auto& r : s->series) {
                // `kept` is the number of tags kept for the series, not their contents.
                std::printf("    series modality=\"%s\" number=\"%s\" uid=\"%s\" description=\"%s\" frame=\"%s\" "
                            "kept=%zu size=%llu\n",
                            r->modality.c_str(), r->seriesNumber.c_str(), r->seriesInstanceUID.c_str(),
                            r->seriesDescription.c_str(), r->frameOfReferenceUID.c_str(), r->keptTags.size(),
                            static_cast<unsigned long long>(r->totalSize));
                for (const auto& f : r->files)
                    std::printf("      file \"%s\" instance=%u type=\"%s\" estimate=%llu\n", f->fileName.c_str(),
                                f->instanceNumber, f->imageType.c_str(),
                                static_cast<unsigned long long>(f->memoryEstimate));
            }
        }
    }
}

}  // namespace

int StudyList(int argc, char** argv)
{
    ListOptions o;
    if (!Parse(argc, argv, o))
        return 2;
    if (const std::string problem = SourceProblem(o.path, true); !problem.empty())
        return CannotRead("studylist", problem);
    media::MCStudyList list;
    if (const std::string problem = LoadList(o.path, o.recursive, o.templatePath, list); !problem.empty())
        return CannotRead("studylist", problem);
    Print(list);
    return 0;
}

int MakeDicomdir(int argc, char** argv)
{
    ListOptions o;
    if (!Parse(argc, argv, o))
        return 2;
    media::MCStudyList list;
    // The path is not checked beforehand, so the patient count below is what reveals a path that
    // gave nothing.
    list.LoadFolder(o.path, o.recursive, o.templatePath);
    if (list.GetPatientCount() == 0) {
        std::fprintf(stderr, "zvtool: no readable DICOM file in %s\n", o.path.c_str());
        // Status 3 sets an empty source apart from a failed write, which returns 1.
        return 3;
    }
    std::string why;
    if (!media::WriteFolderListDicomdir(list, o.recursive, "QUARNETIX", &why)) {
        std::fprintf(stderr, "zvtool: mkdicomdir %s: %s\n", o.path.c_str(), why.c_str());
        return 1;
    }
    return 0;
}

int LargeSet(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string path = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--available-mb" && i + 1 < argc) {
            // The lambda is called after this loop turn has ended, so it holds `mb` by value. The
            // replacement must be in place before the available memory is read below.
            const double mb = std::atof(argv[++i]);
            viewer::SetAvailableMemorySource([mb] { return mb; });
        } else {
            return 2;
        }
    }
    if (const std::string problem = SourceProblem(path, true); !problem.empty())
        return CannotRead("largeset", problem);
    media::MCStudyList list;
    // Folders are read with their subfolders here; there is no option to turn that off.
    if (const std::string problem = LoadList(path, true, "", list); !problem.empty())
        return CannotRead("largeset", problem);
    // Read once, after the list is loaded, so that all series are measured against the same
    // figure.
    const double available = viewer::GetAvailableMemoryMB();
    for (const auto& p : list.patients)
        for (const auto& s : p->studies)
            for (const auto& r : s->series) {
                // The series size goes in as mebibytes to match the available memory: 524288000
                // bytes / 1048576 = 500.0. The figures drawn from it are the only input of the
                // proposal.
                const auto n = static_cast<std::int32_t>(r->GetFileCount());
                const media::LargeDatasetFigures f =
                    media::LargeDatasetFiguresOf(n, double(r->GetTotalSize()) / 1048576.0, available);
                const media::LargeDatasetProposal proposal = media::ProposeLargeDataset(f);
                std::printf("%s files=%d from=%d to=%d range-step=%d subseries-size=%d subset-step=%d\n",
                            r->seriesInstanceUID.c_str(), n, proposal.from, proposal.to, proposal.rangeStep,
                            proposal.subseriesSize, proposal.subsetStep);
            }
    return 0;
}

int Download(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    // QCoreApplication keeps using argc and argv after its constructor, so they are static.
    static int appArgc = 1;
    static char appName[] = "zvtool";
    static char* appArgv[] = {appName, nullptr};
    // An existing application object is reused, since Qt allows only one. One made here is not
    // deleted and lives until the process ends.
    if (!QCoreApplication::instance())
        new QCoreApplication(appArgc, appArgv);
    const QString address = QString::fromLocal8Bit(argv[2]);
    const QString folder = QDir(QString::fromLocal8Bit(argv[3])).absolutePath();
    QString reason;
    // The local file name comes from the address. If none can be derived, nothing is fetched, and
    // the message has the same form as that of a failed transfer.
    const auto name = media::MCDlgOpenFromInternet::LocalNameFromAddress(address, &reason);
    if (!name) {
        std::printf("Download failed.  Error = 0x%08lX\n\n%s\n", static_cast<unsigned long>(net::kDownloadBadAddress),
                    reason.toLocal8Bit().constData());
        return 1;
    }
    QString shown;
    const auto result = net::DownloadToFile(address, folder + QLatin1Char('/') + *name,
                                            [&](std::uint64_t done, std::uint64_t total) {
                                                // Progress is reported far more often than its text
                                                // changes, so a line is printed only when it differs
                                                // from the last. The flush shows it at once when the
                                                // output goes to a pipe.
                                                const QString line = media::MCBindStatusCallback::StatusText(done, total);
                                                if (line != shown) {
                                                    shown = line;
                                                    std::printf("%s\n", line.toLocal8Bit().constData());
                                                    std::fflush(stdout);
                                                }
                                                // True on every call: nothing here stops a transfer
                                                // part way.
                                                return true;
                                            });
    if (!result.ok) {
        std::printf("Download failed.  Error = 0x%08lX\n\n%s\n", static_cast<unsigned long>(result.code),
                    result.message.isEmpty() ? "No message available." : result.message.toLocal8Bit().constData());
        return 1;
    }
    std::printf("Download completed successfully!\n");
    return 0;
}

namespace {

// "GGGG,EEEE" in hexadecimal.
bool ParseSearchTag(const std::string& text, int& group, int& element)
{
    unsigned g = 0, e = 0;
    char tail = 0;
    // The length test demands all digits: "0010,0020" has 4 + 1 + 4 = 9 characters, while "10,20"
    // is refused. The %c catches a bad last digit: "0010,002G" converts three items, not two.
    if (text.size() != 9 || std::sscanf(text.c_str(), "%4x,%4x%c", &g, &e, &tail) != 2)
        return false;
    // The outputs are written only on success; "0010,0020" gives 16 and 32.
    group = static_cast<int>(g);
    element = static_cast<int>(e);
    return true;
}

}  // namespace

int Search(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string folder = argv[2];
    bool subfolders = false;
    media::FileSearchCriteria c;
    bool tagMode = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--subfolders") {
            subfolders = true;
            continue;
        }
        // Every option from here on takes a value, so one in last place is an error.
        if (!hasValue)
            return 2;
        const std::string v = argv[++i];
        // A --tag whose value does not parse matches no branch and ends with status 2, like an
        // unknown option. The --value pattern is trimmed and put in upper case before it is
        // stored.
        if (a == "--patient")
            c.patientName = v;
        else if (a == "--patient-id")
            c.patientID = v;
        else if (a == "--physician")
            c.physician = v;
        else if (a == "--study-id")
            c.studyID = v;
        else if (a == "--from")
            c.dateFrom = v;
        else if (a == "--to")
            c.dateTo = v;
        else if (a == "--tag" && ParseSearchTag(v, c.searchedGroup, c.searchedElement))
            tagMode = true;
        else if (a == "--value")
            c.valuePattern = media::UpperTrimmed(v);
        else
            return 2;
    }
    // A value pattern needs an element to be compared with. The reverse is allowed: --tag may
    // stand without --value.
    if (!c.valuePattern.empty() && !tagMode)
        return 2;
    // Passing false means that only a folder will do; a DICOMDIR file is refused here.
    if (const std::string problem = SourceProblem(folder, false); !problem.empty())
        return CannotRead("search", problem);
    // The two dialogs: header criteria, or one element and its value.
    c.criteriaOn = !tagMode;
    // Asks for the element's value in each row, which the callback prints after the path in tag
    // mode.
    c.valueColumn = tagMode;
    media::FileSearch search;
    // Must be set before Search starts, because the rows reach the output only through it, one
    // line for each call.
    search.onRow = [&](const media::FileSearchRow& row, imaging::MCDicomFile&) {
        if (tagMode)
            std::printf("%s\t%s\n", row.path.c_str(), row.value.c_str());
        else
            std::printf("%s\n", row.path.c_str());
    };
    // A search that finds nothing is no error: it prints no line and the status is still 0.
    search.Search(folder, subfolders, false, c);
    return 0;
}

}  // namespace tavren::zvtool
