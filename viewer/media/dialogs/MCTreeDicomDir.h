#pragma once
// The tree of a study list under one root item: patients, their studies and, when asked, the
// series of each study and the files of each series. Every item carries a record telling its owner
// which level and which node was picked, so that the dialogs act on the selection without
// searching. The control handles no events of its own; the owner reads the records.
//
// The records point into the list: the owner calls SetStudyList again (or drops the control)
// before it changes or deletes the list.

#include "platform/ui/ScriptRunner.h"

#include <QTreeWidget>

#include <cstdint>
#include <memory>
#include <vector>

namespace tavren::media {

class MCStudyList;

struct MCTreeItemRecord {
    enum Level : std::int32_t { kRoot = 0, kPatient = 1, kStudy = 2, kSeries = 3, kFile = 4 };
    std::int32_t level = kRoot;
    std::uint32_t patient = 0;
    std::uint32_t study = 0;
    std::uint32_t series = 0;
    std::uint32_t file = 0;
    void* node = nullptr;  // the MCPatientEntry, MCStudyEntry, MCSeriesEntry or MCFileEntry; none for the root
};

class MCTreeDicomDir : public QTreeWidget, public ui::ScriptDumpable {
    Q_OBJECT
public:
    explicit MCTreeDicomDir(QWidget* parent = nullptr);
    ~MCTreeDicomDir() override;

    // Rebuilds the whole tree for `list` (none leaves it empty).
    void SetStudyList(MCStudyList* list, bool showSeries, bool showFiles);
    void Fill();
    void DeleteItemData();

    MCStudyList* StudyList() const { return list_; }
    // The record of an item, of the current item; none without one.
    static const MCTreeItemRecord* RecordOf(const QTreeWidgetItem* item);
    const MCTreeItemRecord* SelectedRecord() const;
    std::size_t RecordCount() const { return records_.size(); }
    // Makes the n-th item (0-based, in insertion order) of a level current; false without one.
    bool SelectLevelItem(std::int32_t level, std::size_t n);
    // The item texts, children indented by two blanks per level.
    QJsonObject scriptState() const override;

    bool m_bShowSeries = true;
    bool m_bShowFiles = true;

private:
    QTreeWidgetItem* Insert(QTreeWidgetItem* parent, const QString& text, int icon, const MCTreeItemRecord& record);

    MCStudyList* list_ = nullptr;
    std::vector<std::unique_ptr<MCTreeItemRecord>> records_;
    std::vector<QTreeWidgetItem*> items_;  // in the order of records_
    std::vector<QIcon> icons_;
};

// The folder part of a list name: up to and with its last "\"; empty without one.
std::string FolderPartOf(const std::string& name);

}  // namespace tavren::media
