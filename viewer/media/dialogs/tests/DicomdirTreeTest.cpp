/*
 * Fills study lists in memory and checks the rows, records and selection that MCTreeDicomDir
 * builds from them. A test hands the tree a pointer to its list through SetStudyList and reads the
 * result back as text rows or as records. A record's node points at an entry owned by the list, so
 * the list is declared before the tree and outlives it.
 */
#include "viewer/media/dialogs/MCTreeDicomDir.h"

#include "viewer/media/MCStudyList.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

namespace tavren::media {
namespace {

// The rows come from the tree's script state as plain text, with two spaces of indentation for
// each level below the root.
QStringList Rows(const MCTreeDicomDir& tree)
{
    QStringList rows;
    for (const auto& v : tree.scriptState()["rows"].toArray())
        rows << v.toString();
    return rows;
}

TEST(DicomdirTree, EmptyListShowsOnlyTheEmptyRoot)
{
    ui::test::app();
    MCStudyList list;
    MCTreeDicomDir tree;
    tree.SetStudyList(&list, true, true);
    EXPECT_EQ(Rows(tree), QStringList{"DICOMDIR (empty)"});
    ASSERT_EQ(tree.RecordCount(), 1u);
    EXPECT_EQ(MCTreeDicomDir::RecordOf(tree.topLevelItem(0))->level, MCTreeItemRecord::kRoot);
}

TEST(DicomdirTree, ItemTextsAndRecordsFollowTheList)
{
    ui::test::app();
    MCStudyList list;
    list.rootFolder = "/media/cd/";
    auto patient = std::make_unique<MCPatientEntry>(&list);
    patient->patientName = "DOE^JANE";
    auto study = std::make_unique<MCStudyEntry>(patient.get());
    study->studyDate = "20240101";  // no description
    auto inFolder = std::make_unique<MCSeriesEntry>(study.get());
    inFolder->seriesDescription = "Head";
    inFolder->modality = "CT";
    for (const char* name : {"IMAGES\\IM0001", "IMAGES\\IM0002", "IMAGES\\IM0003"})
        inFolder->AddFileEntry(nullptr, name, 0);
    auto atRoot = std::make_unique<MCSeriesEntry>(study.get());
    atRoot->seriesDescription = "Scout";
    atRoot->modality = "MR";
    atRoot->AddFileEntry(nullptr, "IM0009", 0);
    // Moving a unique_ptr changes the owner but not the address, so the parent pointers passed to
    // the constructors above stay good.
    study->series.push_back(std::move(inFolder));
    study->series.push_back(std::move(atRoot));
    patient->studies.push_back(std::move(study));
    list.patients.push_back(std::move(patient));

    MCTreeDicomDir tree;
    tree.SetStudyList(&list, true, true);
    // Patients, studies and series are numbered from 1, images from 0. Three files under IMAGES
    // give "(CT, 3, IMAGES\)", while a file with no folder gives just "(MR, 1)". The empty
    // description leaves two spaces after "Study 1:".
    EXPECT_EQ(Rows(tree), (QStringList{"DICOMDIR",
                                       "  Patient 1: DOE^JANE",
                                       "    Study 1:  (20240101, /media/cd/)",
                                       "      Series 1: Head (CT, 3, IMAGES\\)",
                                       "        Image 0: IMAGES\\IM0001",
                                       "        Image 1: IMAGES\\IM0002",
                                       "        Image 2: IMAGES\\IM0003",
                                       "      Series 2: Scout (MR, 1)",
                                       "        Image 0: IM0009"}));
    // Index 2 is the third file row, counting from zero, so the record must read series 0, file 2.
    ASSERT_TRUE(tree.SelectLevelItem(MCTreeItemRecord::kFile, 2));
    const MCTreeItemRecord* third = tree.SelectedRecord();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->series, 0u);
    EXPECT_EQ(third->file, 2u);
    EXPECT_EQ(third->node, list.patients[0]->studies[0]->series[0]->GetFile(2));

    // Without series the studies have no children and no series or file records exist.
    tree.SetStudyList(&list, false, true);
    // Setting the list again replaces the earlier rows: nine shrink to three, for the root, the
    // patient and the study.
    EXPECT_EQ(Rows(tree), (QStringList{"DICOMDIR", "  Patient 1: DOE^JANE", "    Study 1:  (20240101, /media/cd/)"}));
    EXPECT_EQ(tree.RecordCount(), 3u);
    EXPECT_FALSE(tree.SelectLevelItem(MCTreeItemRecord::kSeries, 0));
    ui::test::SaveScreenshot(tree, "MCTreeDicomDir");
}

}  // namespace
}  // namespace tavren::media
