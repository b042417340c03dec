#pragma once
// Finds the DICOM images of a folder tree by patient and study criteria, or by one element and a
// pattern for its value. Widget-free: the owner receives progress texts and rows through callbacks
// and lets pending window messages run from the progress callback, which is where a stop request
// reaches the search.

#include <cstdint>
#include <functional>
#include <string>

namespace tavren::imaging {
class MCDicomFile;
}

namespace tavren::media {

// The file searches' match: "?" is any one character, "*" any run of characters up to the first
// occurrence of the character after it; once the pattern's last character is found the rest of
// the text is not examined. Without "*" or "?" the texts must be equal. Characters compare
// exactly; callers upper-case what is to be compared without regard to case.
bool WildcardMatch(const std::string& pattern, const std::string& text);

// Digits only count (1999-12-31 reads as 19991231). A date or a set bound with fewer than eight
// digits fails; bounds are inclusive; no bounds accept every date.
bool StudyDateInRange(const std::string& date, const std::string& from, const std::string& to);

// Letters upper-cased (of every script, in UTF-8 text; ASCII letters in other bytes), white space
// removed at both ends.
std::string UpperTrimmed(const std::string& text);

struct FileSearchCriteria {
    // Header criteria; "*" or "?" alone counts as no criterion.
    bool criteriaOn = false;
    std::string patientName;
    std::string patientID;
    std::string physician;
    std::string studyID;
    std::string dateFrom;
    std::string dateTo;
    // Value test: with no searched tag (-1) every image passes with an empty value.
    bool valueColumn = false;
    int searchedGroup = -1;
    int searchedElement = -1;
    // Upper case: without "*" or "?" equal to the value whatever its case; with them a pattern
    // over the value as it is written.
    std::string valuePattern;
};

struct FileSearchRow {
    std::string patientName;
    std::string studyID;
    std::string studyDate;
    std::string modality;
    std::string frames;
    std::string value;
    std::string path;  // the folder searched, a "/", the file name
};

class FileSearch {
public:
    // Progress texts ("Search (%d) : %s%s", then "Finished!"); the owner lets messages run here.
    std::function<void(const std::string&)> onStatus;
    // One call per file taken; the file is open (decoded when thumbnails were asked for).
    std::function<void(const FileSearchRow&, imaging::MCDicomFile&)> onRow;

    // Returns when the walk ends or Stop() was called; rows found so far stay delivered. Never
    // throws.
    void Search(const std::string& folder, bool subfolders, bool thumbnails, const FileSearchCriteria& criteria);
    void Stop() { stop_ = true; }
    bool IsRunning() const { return !stop_; }
    int FilesExamined() const { return filesExamined_; }

    // The header criteria of `criteria` (already upper-cased and trimmed) against one file.
    static bool Matches(imaging::MCDicomFile& file, const FileSearchCriteria& criteria);
    // The value test; `value` gets the element's display text, trimmed.
    static bool ReadSearchedValue(imaging::MCDicomFile& file, const FileSearchCriteria& criteria, std::string& value);

private:
    void SearchFolder(const std::string& folder, bool subfolders, bool thumbnails, const FileSearchCriteria& criteria);
    void Status(const std::string& text);
    bool stop_ = true;
    int filesExamined_ = 0;
};

}  // namespace tavren::media
