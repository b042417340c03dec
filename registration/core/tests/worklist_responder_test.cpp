// The worklist responder on a loopback port, queried with findscu: which rows match, what a
// response holds, the statuses, and the refusals.
#include "registration/core/RegistrationLog.h"
#include "registration/core/WorklistResponder.h"

#include "DicomTestSupport.h"
#include "platform/dicom/DicomAnswerValues.h"
#include "platform/dicom/DicomCalls.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

using namespace tavren;
using namespace tavren::registration;
using dicom::DicomDataSet;

namespace {

class RecordingLog : public RegistrationLog {
 public:
  void AddLogLine(const QString& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.prepend(text);
  }
  void AppendLogLine(const QString& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.append(text);
  }
  void KeepLogLine(const QString& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.append(text);
  }
  QStringList lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // What the log file has.
  QStringList kept() {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  std::mutex mutex_;
  QStringList lines_;
  QStringList kept_;
};

struct Result {
  int exitCode = -1;
  std::string output;
  std::vector<DicomDataSet> responses;
  size_t count(const std::string& what) const {
    size_t n = 0;
    for (auto p = output.find(what); p != std::string::npos; p = output.find(what, p + 1)) ++n;
    return n;
  }
  QStringList lastNames() const {
    QStringList names;
    for (const auto& r : responses)
      names << QString::fromStdString(r.getString(0x0010, 0x0010)).section(QLatin1Char('^'), 0, 0);
    return names;
  }
};

class Responder : public ::testing::Test {
 protected:
  void SetUp() override {
    SaveSetting(kSettingsApp, "RemoteAETs", "MODALITY", "");
    std::filesystem::create_directories(folders.data());
    std::ofstream(list.path(), std::ios::binary)
        << "X123^Abc^John^Q^blank^01/02/1970^5^N^CXR^CHEST XRAY^Dr A^^\r\n"
           "X123^Zed^Done^^M^^6^Y^CXR^CHEST XRAY^^^\r\n"
           "Q9^XABCD^Ann^^M^13/45/2000^7^y^US^ABDOMEN^^02/03/2025^\r\n"
           "^ABC^NoId^^F^^8^N^^^^^\r\n"
           "00123^Other^Eve^^F^^9^N^^^^^\r\n";
    responder.now = [] { return QDateTime(QDate(2026, 12, 13), QTime(14, 5, 9)); };
    QString error;
    ASSERT_TRUE(responder.StartListening(port, dispatcher, nullptr, &error)) << error.toStdString();
  }

  Result query(std::vector<std::string> keys, const std::string& callingAe = "MODALITY",
               const std::string& model = "-W") {
    const std::string out = folders.root().string() + "/rsp" + std::to_string(++queries);
    std::filesystem::create_directories(out);
    std::vector<std::string> argv{"findscu", model, "-d", "-X", "-od", out, "-aet", callingAe, "-aec", "TAVREN"};
    for (const auto& k : keys) {
      argv.push_back("-k");
      argv.push_back(k);
    }
    argv.push_back("127.0.0.1");
    argv.push_back(std::to_string(port));
    Result r;
    r.exitCode = dicom::test::runTool(argv, &r.output);
    for (int i = 1;; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/rsp%04d.dcm", i);
      DicomDataSet ds;
      if (!ds.readFile(out + name)) break;
      r.responses.push_back(ds);
    }
    return r;
  }

  test::TempSuiteFolders folders;
  PatientList list{folders.data() / "PatientList.txt"};
  RecordingLog log;
  WorklistResponder responder{list, log};
  dicom::DicomSerialDispatcher dispatcher;
  int port = dicom::test::freePort();
  int queries = 0;
};

TEST_F(Responder, OneKeyDecidesThePatientIdThenTheFamilyNameThenTheAccessionNumber) {
  // A line of ten fields is an exam like any other.
  std::ofstream(list.path(), std::ios::binary | std::ios::app)
      << "S1^SMITH^JOHN^^M^^11^N^^^^^\r\n"
         "T10^ABCD^Ten^^F^^12^N^^\r\n"
         "K1^Kase^^^F^^A123^N^^^^^\r\n"
         "DJ^DOE^JOHN^^M^^14^N^^^^^\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    QStringList lastNames;
  };
  const QStringList open = {"Abc", "XABCD", "Other", "SMITH", "ABCD", "Kase", "DOE"};
  const Case cases[] = {
      {"patient ID, done rows left out", {"0010,0020=X123"}, {"Abc"}},
      {"patient ID without case", {"0010,0020=x123"}, {"Abc"}},
      {"patient ID wildcards", {"0010,0020=Q?"}, {"XABCD"}},
      {"patient ID star inside", {"0010,0020=*1*"}, {"Abc", "Other", "SMITH", "ABCD", "Kase"}},
      {"the patient ID alone decides, whatever the name and accession number",
       {"0010,0020=X123", "0010,0010=ZZZ^Q", "0008,0050=9"}, {"Abc"}},
      {"a star alone is no key: the name decides", {"0010,0020=*", "0010,0010=other"}, {"Other"}},
      {"name star alone: every open exam with an ID", {"0010,0010=*"}, open},
      {"the family name inside the last name", {"0010,0010=ABC"}, {"Abc", "XABCD", "ABCD"}},
      {"the family name without case", {"0010,0010=bcd"}, {"XABCD", "ABCD"}},
      {"the given name plays no part", {"0010,0010=SMITH^J"}, {"SMITH"}},
      {"nor the middle name", {"0010,0010=ABC^DEF^GHI"}, {"Abc", "XABCD", "ABCD"}},
      {"wildcards in the family name", {"0010,0010=X?B*D"}, {"XABCD"}},
      {"a star at the end", {"0010,0010=SMI*"}, {"SMITH"}},
      {"no family name: the accession number decides", {"0010,0010=^ann", "0008,0050=7"}, {"XABCD"}},
      {"no family name and no accession number: every open exam", {"0010,0010=^ann"}, open},
      {"two characters stay whole", {"0010,0010=A^"}, {}},
      {"the alphabetic group, cut at its first caret", {"0010,0010=DOE^JOHN=XYZ"}, {"DOE"}},
      {"the alphabetic group without a caret", {"0010,0010=DOE=XYZ"}, {"DOE"}},
      {"the name before the accession number", {"0010,0010=OTHER", "0008,0050=5"}, {"Other"}},
      {"accession number", {"0008,0050=7"}, {"XABCD"}},
      {"accession number wildcard", {"0008,0050=?"}, {"Abc", "XABCD", "Other"}},
      {"accession number with case", {"0008,0050=A123"}, {"Kase"}},
      {"an accession number in another case is another", {"0008,0050=a123"}, {}},
      {"accession number wildcards, the rest with case", {"0008,0050=A*3"}, {"Kase"}},
      {"accession number wildcards in another case", {"0008,0050=a?23"}, {}},
      {"no keys: every open row with an ID (lower-case y is open)", {"0010,0010"}, open},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> keys = c.keys;
    if (std::none_of(keys.begin(), keys.end(), [](const std::string& k) { return k.rfind("0010,0010", 0) == 0; }))
      keys.push_back("0010,0010");  // the answers name their patients
    const Result r = query(keys);
    EXPECT_EQ(r.lastNames(), c.lastNames) << r.output;
    EXPECT_EQ(r.count("0xff01"), static_cast<size_t>(c.lastNames.size())) << r.output;
    EXPECT_NE(r.output.find("DIMSE Status                  : 0x0000: Success"), std::string::npos) << r.output;
  }
}

TEST_F(Responder, ResponsesHoldOnlyTheRequestedAttributes) {
  const Result r = query({"0008,0005", "0010,0010", "0010,0020", "0010,0030", "0010,0040", "0020,000D", "0008,0020",
                          "0008,0030", "0008,1110", "0038,0300", "0040,0100[0].ScheduledProcedureStepStartDate",
                          "0040,0100[0].ScheduledProcedureStepStartTime", "0040,0100[0].Modality"});
  ASSERT_EQ(r.responses.size(), 3u) << r.output;
  const DicomDataSet& abc = r.responses[0];
  EXPECT_EQ(abc.getString(0x0010, 0x0010), "Abc^John^^Q");
  EXPECT_EQ(abc.getString(0x0010, 0x0020), "X123");
  EXPECT_TRUE(abc.exists(0x0010, 0x0040));
  EXPECT_EQ(abc.getString(0x0010, 0x0040), "");  // "blank"
  EXPECT_EQ(abc.getString(0x0010, 0x0030), "19700102");
  // The queue number "5" belongs to no root: the UID is derived from it and the patient.
  EXPECT_EQ(abc.getString(0x0020, 0x000D), dicom::DicomOrderStudyUID("5", "X123", ""));
  EXPECT_EQ(abc.getString(0x0008, 0x0020), "20261213");  // no study date: today
  EXPECT_EQ(abc.getString(0x0008, 0x0030), "140509");
  EXPECT_EQ(abc.getString(0x0008, 0x0005), "ISO_IR 100");
  EXPECT_EQ(abc.getString(0x0038, 0x0300), "ONSITE");
  EXPECT_EQ(abc.vr(0x0008, 0x1110), "SQ");
  EXPECT_EQ(abc.itemCount(0x0008, 0x1110), 0u);
  for (auto [g, e] : std::vector<std::pair<uint16_t, uint16_t>>{
           {0x0008, 0x0050}, {0x0008, 0x0080}, {0x0040, 0x1001}, {0x0032, 0x1060}, {0x0038, 0x0010}, {0x0040, 0x0002}})
    EXPECT_FALSE(abc.exists(g, e)) << std::hex << g << "," << e;
  ASSERT_EQ(abc.itemCount(0x0040, 0x0100), 1u);
  const DicomDataSet step = abc.item(0x0040, 0x0100, 0);
  EXPECT_EQ(step.getString(0x0040, 0x0002), "20261213");
  EXPECT_EQ(step.getString(0x0040, 0x0003), "140509");
  EXPECT_FALSE(step.exists(0x0008, 0x0060));  // asked, but never answered
  EXPECT_FALSE(step.exists(0x0010, 0x1000));

  const DicomDataSet& xabcd = r.responses[1];
  EXPECT_EQ(xabcd.getString(0x0010, 0x0030), "");  // 13/45/2000 does not read as a date
  EXPECT_EQ(xabcd.getString(0x0008, 0x0020), "20250203");
  EXPECT_EQ(xabcd.getString(0x0010, 0x0040), "M");

  // Without Patient's Sex or a step item in the request: no sex, and an empty item.
  const Result bare = query({"0010,0020=Q9"});
  ASSERT_EQ(bare.responses.size(), 1u) << bare.output;
  EXPECT_FALSE(bare.responses[0].exists(0x0010, 0x0040));
  ASSERT_EQ(bare.responses[0].itemCount(0x0040, 0x0100), 1u);
  EXPECT_TRUE(bare.responses[0].item(0x0040, 0x0100, 0).empty());
}

// Short lines with a Patient ID are exams, down to a line of the ID alone; a whole line without an
// ID is an exam the desk fills in, never answered.
TEST_F(Responder, ShortLinesWithAPatientIdAreAnsweredLinesWithoutOneAreNot) {
  std::ofstream(list.path(), std::ios::binary | std::ios::app)
      << "C:\\notes\\today.txt\r\n"
         "RG9\r\n"
         "RG003^Short\r\n"
         "R7^Blank^Acc^^F^^A 12^N^^^^^\r\n"
         " ^NoId^^\r\n";
  list.setLog(&log);
  const Result r = query({"0010,0020", "0010,0010", "0008,0050", "0020,000D"});
  QStringList ids;
  for (const auto& m : r.responses) ids << QString::fromStdString(m.getString(0x0010, 0x0020));
  EXPECT_EQ(ids, (QStringList{"X123", "Q9", "00123", "RG9", "RG003", "R7"})) << r.output;
  const Result one = query({"0010,0020=rg9", "0010,0010"});
  ASSERT_EQ(one.responses.size(), 1u) << one.output;
  EXPECT_EQ(one.responses[0].getString(0x0010, 0x0010), "");
  const QString lines = log.lines().join('\n');
  EXPECT_TRUE(lines.contains("PatientList.txt line 6 skipped: it has no field separator \"^\" and is no Patient ID"))
      << lines.toStdString();
  // The fixture's whole line without an ID (row 4) and the short one (row 9) are read, and left
  // out of every answer.
  EXPECT_FALSE(lines.contains("line 10 skipped")) << lines.toStdString();
  EXPECT_EQ(list.rowCount(), 9);
  EXPECT_EQ(list.row(3)[LastName], "ABC");
  EXPECT_EQ(list.row(8)[LastName], "NoId");
  EXPECT_TRUE(lines.contains("Row 4 (patient ): it has no Patient ID: not answered")) << lines.toStdString();
  EXPECT_TRUE(lines.contains("Row 9 (patient  ): it has no Patient ID: not answered")) << lines.toStdString();
  // "A 12" is no UID: the answer's is derived from it, the same at every query, and the log
  // says nothing was changed on the way out.
  std::string uid;
  for (const auto& m : r.responses)
    if (m.getString(0x0010, 0x0020) == "R7") uid = m.getString(0x0020, 0x000D);
  EXPECT_EQ(uid, dicom::DicomOrderStudyUID("A 12", "R7", ""));
  EXPECT_FALSE(lines.contains("answered as")) << lines.toStdString();
}

// Rows without an accession number are two exams, not one study: each its own valid UID under the
// suite's root, the same at the next query. Two patients with one queue number or one other
// accession number are two studies; a full UID is kept. Names go out without empty trailing components, and an
// empty one empty.
TEST_F(Responder, RowsWithoutAnAccessionNumberEachGetAUidOfTheirOwn) {
  std::ofstream(list.path(), std::ios::binary)
      << "R001^ALPHA^Ann^^F^^ACC1^N^^^^^\r\n"
         "R002^BETA^Bob^^M^^^N^^^^^\r\n"
         "R003^GAMMA^Cy^^M^^^N^^^^^\r\n"
         "R004^IOTA^^^M^^^N^^^^^\r\n"
         "R005^DELTA^Di^^F^^1001^N^^^^^\r\n"
         "R006^EPS^Ed^^M^^1001^N^^^^^\r\n"
         "R007^ZETA^Zo^^F^^ACC-7^N^^^^^\r\n"
         "R008^ETA^Ed^^M^^ACC-7^N^^^^^\r\n"
         "R009^THETA^Tim^^M^^1.2.840.99.7^N^^^^^\r\n";
  const auto uids = [&] {
    const Result r = query({"0010,0020", "0010,0010", "0008,0090", "0020,000D"});
    std::map<std::string, std::string> out;
    for (const auto& m : r.responses) {
      out[m.getString(0x0010, 0x0020)] = m.getString(0x0020, 0x000D);
      EXPECT_EQ(m.getString(0x0008, 0x0090), "");
      const std::string id = m.getString(0x0010, 0x0020);
      if (id == "R001" || id == "R004") {
        EXPECT_EQ(m.getString(0x0010, 0x0010), id == "R001" ? "ALPHA^Ann" : "IOTA") << id;
      }
    }
    EXPECT_EQ(out.size(), 9u) << r.output;
    return out;
  };
  const auto first = uids();
  const std::string root = dicom::DicomUIDRoot() + ".";
  for (const char* id : {"R002", "R003", "R004", "R005", "R006", "R007", "R008"}) {
    const std::string uid = first.count(id) ? first.at(id) : std::string();
    EXPECT_TRUE(dicom::DicomIsValidUID(uid)) << id << " " << uid;
    EXPECT_EQ(uid.rfind(root, 0), 0u) << uid;
  }
  EXPECT_EQ(first.at("R001"), dicom::DicomOrderStudyUID("ACC1", "R001", ""));
  EXPECT_NE(first.at("R002"), first.at("R003"));
  EXPECT_NE(first.at("R005"), first.at("R006"));
  EXPECT_NE(first.at("R007"), first.at("R008"));
  EXPECT_EQ(first.at("R009"), "1.2.840.99.7");
  EXPECT_NE(first.at("R003"), first.at("R004"));
  EXPECT_EQ(uids(), first);
}

// An exam without an accession number keeps its UID while lines above it are added, removed or
// marked done (clearing finished exams renumbers nothing); identical rows still differ. A
// full-UID accession number two patients hold is answered as it stands, with a warning naming
// both rows.
TEST_F(Responder, AnExamKeepsItsUidWhenOtherLinesComeAndGo) {
  const auto uids = [&](const std::string& lines) {
    std::ofstream(list.path(), std::ios::binary | std::ios::trunc) << lines;
    const Result r = query({"0010,0020", "0010,0010", "0020,000D"});
    std::map<std::string, std::string> out;
    for (const auto& m : r.responses)
      out[m.getString(0x0010, 0x0010) + "/" + m.getString(0x0010, 0x0020)] += m.getString(0x0020, 0x000D) + " ";
    return out;
  };
  const std::string first = "R1^FIRST^A^^F^^^N^^^^^\r\n", done = "R2^DONE^B^^M^^^Y^^^^^\r\n",
                    twin = "R3^TWIN^C^^M^^^N^CXR^^^^\r\n", own = "R4^OWN^D^^F^^^N^^^^^\r\n";
  const auto all = uids(first + done + twin + twin + own);
  ASSERT_EQ(all.size(), 3u);
  const std::string twins = all.at("TWIN^C/R3");
  EXPECT_NE(twins.substr(0, twins.find(' ')), twins.substr(twins.find(' ') + 1)) << twins;
  // The finished exam and the first line cleared; the first twin marked done and its twin kept.
  const auto cleared = uids(twin + twin + own);
  EXPECT_EQ(cleared.at("TWIN^C/R3"), twins);
  EXPECT_EQ(cleared.at("OWN^D/R4"), all.at("OWN^D/R4"));
  const auto oneDone = uids("R3^TWIN^C^^M^^^Y^CXR^^^^\r\n" + twin + own + first);
  EXPECT_EQ(oneDone.at("TWIN^C/R3"), twins.substr(twins.find(' ') + 1));
  EXPECT_EQ(oneDone.at("OWN^D/R4"), all.at("OWN^D/R4"));
  EXPECT_EQ(oneDone.at("FIRST^A/R1"), all.at("FIRST^A/R1"));

  log.clear();
  const auto shared = uids("R5^UID^E^^F^^1.2.840.99.7^N^^^^^\r\n" + own + "R6^UID^F^^M^^1.2.840.99.7^N^^^^^\r\n");
  EXPECT_EQ(shared.at("UID^E/R5"), "1.2.840.99.7 ");
  EXPECT_EQ(shared.at("UID^F/R6"), "1.2.840.99.7 ");
  const QStringList warnings = log.lines().filter(QStringLiteral("Warning: accession number 1.2.840.99.7"));
  ASSERT_EQ(warnings.size(), 1) << log.lines().join('\n').toStdString();
  EXPECT_TRUE(warnings[0].contains(QStringLiteral("row 1 (patient R5) and row 3 (patient R6)")))
      << warnings[0].toStdString();
}

// The log names the character set each answer declares.
TEST_F(Responder, AUtf8ListIsAnsweredInTheSetItsTextIsIn) {
  std::ofstream(list.path(), std::ios::binary | std::ios::app)
      << "U1^M\xC3\x9CLLER^Anna^^F^^9^N^^^^^\r\nU2^\xCE\x94\xCE\xB7\xCE\xBC^Ann^^F^^9^N^^^^^\r\n";
  const Result r = query({"0008,0005", "0010,0020=U1", "0010,0010"});
  ASSERT_EQ(r.responses.size(), 1u) << r.output;
  // Stored once, not twice: "MÜLLER", not "MÃœLLER"; and Latin-1 holds it.
  EXPECT_EQ(r.responses[0].getString(0x0010, 0x0010), "M\xC3\x9CLLER^Anna");
  EXPECT_EQ(r.responses[0].getString(0x0008, 0x0005), "ISO_IR 100");
  EXPECT_TRUE(log.lines().contains(" (0008,0005) ISO_IR 100")) << log.lines().join('\n').toStdString();
  // Greek is not Latin-1: that answer goes in UTF-8, and the log says so.
  log.clear();
  const Result greek = query({"0008,0005", "0010,0020=U2", "0010,0010"});
  ASSERT_EQ(greek.responses.size(), 1u) << greek.output;
  EXPECT_EQ(greek.responses[0].getString(0x0010, 0x0010), "\xCE\x94\xCE\xB7\xCE\xBC^Ann");
  EXPECT_EQ(greek.responses[0].getString(0x0008, 0x0005), "ISO_IR 192");
  const QStringList lines = log.lines();
  EXPECT_TRUE(lines.contains(" (0008,0005) ISO_IR 192")) << lines.join('\n').toStdString();
  EXPECT_FALSE(lines.contains(" (0008,0005) ISO_IR 100")) << lines.join('\n').toStdString();
}

// A list line holds fields of any length: the answer holds what each attribute allows, and a
// row whose accession number or patient ID does not fit is not answered. Each cut and each row
// not answered goes to the log file too, once however often it is asked for.
TEST_F(Responder, AnsweredValuesFitTheirAttributes) {
  std::ofstream(list.path(), std::ios::binary | std::ios::trunc)
      << "L1^" + std::string(210000, 'N') + "^Ann^^F^^" + std::string(16, '1') + "^N^CXR^" + std::string(100, 'D') +
             "^Dr " + std::string(70, 'R') + "^^\r\n"
      << "L2^LONGACC^Bob^^M^^" + std::string(17, '2') + "^N^^^^^\r\n"
      << std::string(65, 'P') + "^LONGID^Cy^^M^^3^N^^^^^\r\n"
      << std::string(64, 'Q') + "^EXACT^Di^^F^^4^N^^^^^\r\n"
      << "L5^UIDACC^Ed^^M^^1.2.840.113619.2.55.3.2831868886.1^N^^^^^\r\n";
  const Result r = query({"0010,0010", "0010,0020", "0008,0050", "0032,1060", "0008,0090", "0020,000D"});
  ASSERT_EQ(r.responses.size(), 3u) << r.output.substr(0, 2000);
  // An accession number that is a full UID names the study as its Study Instance UID; too long for
  // the Accession Number, it goes out empty there rather than cut or the exam left out.
  EXPECT_EQ(r.responses[2].getString(0x0020, 0x000D), "1.2.840.113619.2.55.3.2831868886.1");
  EXPECT_EQ(r.responses[2].getString(0x0008, 0x0050), "");
  const DicomDataSet& cut = r.responses[0];
  EXPECT_EQ(cut.getString(0x0010, 0x0010), std::string(64, 'N'));
  EXPECT_EQ(cut.getString(0x0008, 0x0050), std::string(16, '1'));
  EXPECT_EQ(cut.getString(0x0032, 0x1060), std::string(64, 'D'));
  EXPECT_EQ(cut.getString(0x0008, 0x0090), "Dr " + std::string(61, 'R'));
  EXPECT_EQ(r.responses[1].getString(0x0010, 0x0020), std::string(64, 'Q'));
  const QString lines = log.lines().join('\n');
  EXPECT_TRUE(lines.contains("Patient L1: (0010,0010) of 210004 bytes cut to the 64 the attribute holds"))
      << lines.left(2000).toStdString();
  EXPECT_TRUE(lines.contains("(0032,1060) of 100 bytes cut to the 64")) << lines.left(2000).toStdString();
  EXPECT_TRUE(
      lines.contains("Row 2 (patient L2): its Accession Number \"22222222222222222\" takes 17 bytes, more "
                     "than the 16 the attribute holds: not answered"))
      << lines.left(2000).toStdString();
  EXPECT_TRUE(lines.contains("Row 3 (patient " + QString(64, 'P') + "): its Patient ID"))
      << lines.left(2000).toStdString();
  EXPECT_FALSE(lines.contains("answered as")) << lines.left(2000).toStdString();
  EXPECT_TRUE(lines.contains("Patient L5: (0008,0050) of 34 bytes, more than the 16 the attribute holds, answered empty"))
      << lines.left(2000).toStdString();
  // The log carries each value as answered: a runaway field is not written again at every query.
  for (const QString& line : log.lines()) EXPECT_LT(line.size(), 300) << line.left(200).toStdString();

  query({"0010,0010", "0010,0020", "0008,0050", "0032,1060", "0008,0090", "0020,000D"});
  const QStringList kept = log.kept();
  for (const QString& reason : QStringList{"Patient L1: (0010,0010) of 210004 bytes cut",
                                            "Patient L1: (0032,1060) of 100 bytes cut to the 64",
                                            "Patient L1: (0008,0090) of 73 bytes cut to the 64",
                                            "Row 2 (patient L2): its Accession Number",
                                            "Row 3 (patient " + QString(64, 'P') + "): its Patient ID",
                                            "Patient L5: (0008,0050) of 34 bytes"})
    EXPECT_EQ(kept.filter(reason).size(), 1) << reason.toStdString() << "\n" << kept.join('\n').left(3000).toStdString();
}

// A "\" in a list field never makes a second value, and a "^" or "=" inside a name field never
// another component or group; a row without a patient ID is not answered, with a log line, and
// one with an ID and no name is.
TEST_F(Responder, ListFieldsAreEachOneValueAndRowsWithoutIdAreNotAnswered) {
  std::ofstream(list.path(), std::ios::binary | std::ios::trunc)
      << "R\\P11^O\\BRIEN^A=B^X^F^^A\\B^N^C\\D^DESC \\ X=Y^DR\\A=B^^\r\n"
         "N1^ ^ ^^F^^5^N^^^^^\r\n"
         "^NOID^Al^^F^^6^N^^^^^\r\n";
  const Result r = query({"0010,0010", "0010,0020", "0008,0050", "0032,1060", "0008,0090", "0040,1001"});
  ASSERT_EQ(r.responses.size(), 2u) << r.output.substr(0, 2000);
  const DicomDataSet& m = r.responses[0];
  EXPECT_EQ(m.getString(0x0010, 0x0020), "R P11");
  EXPECT_EQ(m.getString(0x0010, 0x0010), "O BRIEN^A B^^X");
  EXPECT_EQ(m.getString(0x0008, 0x0050), "A B");
  EXPECT_EQ(m.getString(0x0040, 0x1001), "C D");
  EXPECT_EQ(m.getString(0x0032, 0x1060), "DESC   X=Y");
  EXPECT_EQ(m.getString(0x0008, 0x0090), "DR A B");
  EXPECT_EQ(r.responses[1].getString(0x0010, 0x0020), "N1");
  EXPECT_EQ(r.responses[1].getString(0x0010, 0x0010), "");
  const QString lines = log.lines().join('\n');
  EXPECT_TRUE(lines.contains("Row 3 (patient ): it has no Patient ID: not answered")) << lines.toStdString();
  EXPECT_FALSE(lines.contains("Row 2")) << lines.toStdString();
}

// A value an answer changes (a character blanked) is logged with the exam's Patient ID and what
// the list holds, the log file hearing of it once; a value answered as the list holds it is not.
TEST_F(Responder, ValuesTheAnswerChangesAreLogged) {
  std::ofstream(list.path(), std::ios::binary | std::ios::trunc)
      << "C1^CTRL\x01NAME^Ann^^F^^5^N^^^^^\r\n"
         "C2^YAMADA=\xe5\xb1\xb1\xe7\x94\xb0^Taro^^M^^6^N^^^^^\r\n"
         "C3^Plain^Bob^^M^^7^N^P\\1^BACK\\SLASH^Dr^^\r\n";
  const std::vector<std::string> keys{"0010,0010", "0010,0020", "0040,1001", "0032,1060", "0008,0090"};
  const Result r = query(keys);
  ASSERT_EQ(r.responses.size(), 3u) << r.output.substr(0, 2000);
  query(keys);
  const QStringList lines = log.lines();
  const QStringList kept = log.kept();
  for (const QString& change :
       QStringList{"Patient C1: (0010,0010) answered as \"CTRL NAME^Ann\", not \"CTRL\\x01NAME^Ann\"",
                   "Patient C2: (0010,0010) answered as \"YAMADA \u5c71\u7530^Taro\", not \"YAMADA=\u5c71\u7530^Taro\"",
                   "Patient C3: (0040,1001) answered as \"P 1\", not \"P\\1\"",
                   "Patient C3: (0032,1060) answered as \"BACK SLASH\", not \"BACK\\SLASH\""}) {
    EXPECT_EQ(lines.filter(change).size(), 2) << change.toStdString() << "\n" << lines.join('\n').toStdString();
    EXPECT_EQ(kept.filter(change).size(), 1) << change.toStdString() << "\n" << kept.join('\n').toStdString();
  }
  EXPECT_TRUE(kept.filter("Plain").isEmpty() && kept.filter("(0008,0090)").isEmpty()) << kept.join('\n').toStdString();
}

// A date the list holds that reads as none is answered empty, and the log says which, the log
// file hearing of each once; a readable or an empty date says nothing.
TEST_F(Responder, DatesThatDoNotReadAsDatesAreAnsweredEmptyAndLogged) {
  std::ofstream(list.path(), std::ios::binary | std::ios::trunc)
      << "D1^ONE^^^F^13/45/2000^1^N^^^^01/02/2025^\r\n"
         "D2^TWO^^^M^01/02/70^2^N^^^^^\r\n"
         "D3^THREE^^^F^01/02/1970^3^N^^^^garbage^\r\n";
  const std::vector<std::string> keys{"0010,0020", "0010,0030", "0008,0020"};
  const Result r = query(keys);
  query(keys);
  struct Case {
    const char* birthDate;
    const char* studyDate;
    const char* logged;
  };
  const Case cases[] = {
      {"", "20250102", "Patient D1: (0010,0030) \"13/45/2000\" does not read as a date (mm/dd/yyyy): answered empty"},
      {"", "20261213", "Patient D2: (0010,0030) \"01/02/70\" does not read as a date (mm/dd/yyyy): answered empty"},
      {"19700102", "", "Patient D3: (0008,0020) \"garbage\" does not read as a date (mm/dd/yyyy): answered empty"},
  };
  ASSERT_EQ(r.responses.size(), std::size(cases)) << r.output;
  const QStringList lines = log.lines();
  const QStringList kept = log.kept();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].logged);
    EXPECT_EQ(r.responses[i].getString(0x0010, 0x0030), cases[i].birthDate);
    EXPECT_EQ(r.responses[i].getString(0x0008, 0x0020), cases[i].studyDate);
    EXPECT_EQ(lines.filter(cases[i].logged).size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(kept.filter(cases[i].logged).size(), 1) << kept.join('\n').toStdString();
  }
  EXPECT_EQ(kept.filter("does not read as a date").size(), 3) << kept.join('\n').toStdString();
}

// The log file hears of an exam left unanswered once, and of another exam left unanswered at a
// row number already logged too.
TEST_F(Responder, AnotherExamNotAnsweredAtARowAlreadyLoggedIsLoggedAgain) {
  const auto ask = [&](const std::string& second) {
    std::ofstream(list.path(), std::ios::binary | std::ios::trunc) << "A1^FIRST^^^F^^1^N^^^^^\r\n" << second;
    query({"0010,0020", "0010,0010"});
  };
  ask("^NOID^Al^^F^^6^N^^^^^\r\n");
  ask("^NOID^Al^^F^^6^N^^^^^\r\n");
  ask("^OTHER^Bo^^M^^7^N^^^^^\r\n");
  EXPECT_EQ(log.kept().filter("Row 2 (patient ): it has no Patient ID: not answered").size(), 2)
      << log.kept().join('\n').toStdString();
}

// A peer that gave up before its answer went out (a modality's wait ran out) is no silent end:
// the log file says which association failed and why.
TEST_F(Responder, APeerGoneBeforeItsAnswerIsLogged) {
  {
    std::ofstream file(list.path(), std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 500; ++i) file << "G" << i << "^GONE^Ann^^F^^" << i << "^N^^^^^\r\n";
  }
  std::atomic<dicom::test::ChildProcess*> peer{nullptr};
  responder.now = [&] {
    // The answer starts only once the peer has left.
    test::waitUntil([&] { return peer.load() != nullptr; }, 10000);
    peer.load()->kill();
    return QDateTime(QDate(2026, 12, 13), QTime(14, 5, 9));
  };
  dicom::test::ChildProcess findscu({"findscu", "-W", "-aet", "MODALITY", "-aec", "TAVREN", "-k", "0010,0010",
                                     "127.0.0.1", std::to_string(port)},
                                    (folders.root() / "gone.txt").string());
  peer = &findscu;
  EXPECT_TRUE(test::waitUntil([&] { return !log.kept().filter("C-FIND").isEmpty(); }, 20000))
      << log.kept().join('\n').toStdString();
  EXPECT_TRUE(log.lines().filter("C-FIND").size() == 1) << log.lines().join('\n').left(2000).toStdString();
}

TEST_F(Responder, LogsTheQueryAndEachAttribute) {
  responder.showRequests = true;
  const Result r = query({"0010,0020=00123", "0010,0010"});
  ASSERT_EQ(r.responses.size(), 1u) << r.output;
  const QStringList lines = log.lines();
  ASSERT_GE(lines.size(), 4) << lines.join('\n').toStdString();
  EXPECT_EQ(lines.first(), "Communicating...Done.");
  EXPECT_EQ(lines.at(1), "Communicating...");
  EXPECT_TRUE(lines.contains("Returning..Other"));
  // Each attribute by its tag, with the value answered.
  EXPECT_TRUE(lines.contains(" (0010,0020) 00123")) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains(" (0010,0010) Other^Eve"));
  EXPECT_TRUE(lines.contains("Patient ID 16 32"));
  EXPECT_TRUE(lines.contains("Patient's Name 16 16"));
}

TEST_F(Responder, OtherRootsAndClockFailuresEndWithAFailureStatus) {
  Result r = query({"0008,0052=STUDY", "0010,0020"}, "MODALITY", "-S");
  EXPECT_NE(r.output.find("0xc000"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Not worklist query"), std::string::npos) << r.output;
  EXPECT_TRUE(log.lines().contains("Not worklist query"));

  log.clear();
  responder.now = [] { return QDateTime(); };
  r = query({"0010,0010"});
  EXPECT_TRUE(r.responses.empty());
  EXPECT_NE(r.output.find("0xc000"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("error on search data."), std::string::npos) << r.output;
  EXPECT_EQ(log.lines().at(1), "error on search data.the clock cannot be read") << log.lines().join('\n').toStdString();
}

// A list that cannot be read is no empty list: the query fails and says why, and the rows of the
// last reading stay for the desk.
TEST_F(Responder, AListThatCannotBeReadIsAFailureNamingTheCause) {
  ASSERT_TRUE(list.ReadPatientList());
  ASSERT_EQ(list.rowCount(), 5);
  std::filesystem::remove(list.path());
  std::filesystem::create_directory(list.path());
  const Result r = query({"0010,0010", "0010,0020"});
  EXPECT_TRUE(r.responses.empty());
  EXPECT_NE(r.output.find("0x0063"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[Cannot read PatientList.txt: file to open is a directory]"), std::string::npos)
      << r.output;
  EXPECT_EQ(list.rowCount(), 5);
  EXPECT_EQ(list.count(), 5);
  EXPECT_EQ(list.queue(), "5");
}

// A list whose lock another program holds fails the query too, its cause cut between words to
// fit the Error Comment.
TEST_F(Responder, AListHeldByAnotherProgramFailsWithItsCauseCutBetweenWords) {
  ASSERT_TRUE(list.ReadPatientList());
  const std::string lockFile = list.path().string() + ".lock";
  const int held = ::open(lockFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(held, 0);
  ::close(held);
  dicom::DicomQueryRequest request;
  request.root = "WORKLIST";
  request.identifier.setString(dicom::tags::PatientName, "");
  const dicom::DicomFindAnswer answer = responder.DicomViewer1_QueryRequest(request);
  EXPECT_EQ(answer.status.code, kListFailureStatus);
  EXPECT_EQ(answer.status.errorComment, "Cannot read PatientList.txt: another program has held its lock");
  EXPECT_TRUE(answer.matches.empty());
  EXPECT_EQ(list.rowCount(), 5);
}

// A modality that asks again for the name it was answered finds the exam: a last name holding a
// character no name component holds (O=BRIEN, O\BRIEN) is answered, and found, as O BRIEN.
TEST_F(Responder, AQueryForTheNameAsAnsweredFindsTheExam) {
  std::ofstream(list.path(), std::ios::binary | std::ios::trunc)
      << "B1^O=BRIEN^Ann^^F^^1^N^^^^^\r\n"
         "B2^O\\BRIEN^Bob^^M^^2^N^^^^^\r\n"
         "B3^OBRIEN^Cy^^M^^3^N^^^^^\r\n";
  const struct {
    const char* key;
    std::vector<std::string> ids;
  } cases[] = {{"O BRIEN", {"B1", "B2"}},
               {"o brien^ann", {"B1", "B2"}},
               {"O=BRIEN", {"B1", "B2", "B3"}},  // its alphabetic group, O
               {"OBRIEN", {"B3"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const Result r = query({std::string("0010,0010=") + c.key, "0010,0020"});
    std::vector<std::string> ids;
    for (const auto& m : r.responses) ids.push_back(m.getString(0x0010, 0x0020));
    EXPECT_EQ(ids, c.ids) << r.output;
    if (!r.responses.empty() && ids[0] == "B1") EXPECT_EQ(r.responses[0].getString(0x0010, 0x0010), "O BRIEN^Ann");
  }
}

TEST_F(Responder, QueriesOnlyFromListedAEsEchoFromAny) {
  SaveSetting(kSettingsApp, "RemoteAETs", "HERE", "127.0.0.1");
  SaveSetting(kSettingsApp, "RemoteAETs", "FARAWAY", "10.254.254.254");
  struct Case {
    const char* ae;
    size_t matches;
  };
  // AE titles compare exactly, trailing blanks aside: "here" is not the listed "HERE".
  for (const Case& c : {Case{"STRANGER", 0}, Case{"FARAWAY", 0}, Case{"here", 0}, Case{"HERE", 3}}) {
    SCOPED_TRACE(c.ae);
    const Result r = query({"0010,0010"}, c.ae);
    EXPECT_EQ(r.responses.size(), c.matches) << r.output;
    if (c.matches == 0) {
      // C-FIND's own failure status, with the reason as its Error Comment.
      EXPECT_NE(r.output.find("0xc000"), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("Queries not allowed for"), std::string::npos) << r.output;
    }
  }
  const QString lines = log.lines().join('\n');
  EXPECT_TRUE(lines.contains("C-FIND refused for STRANGER")) << lines.toStdString();
  EXPECT_TRUE(lines.contains("Refused FARAWAY: calling from 127.0.0.1")) << lines.toStdString();

  std::string out;
  EXPECT_EQ(dicom::test::runTool({"echoscu", "-aet", "STRANGER", "-aec", "TAVREN", "127.0.0.1", std::to_string(port)},
                                 &out),
            0)
      << out;
}

// The window lets pending events through while it logs, so another modality's query may be
// answered inside one being answered: each gets the rows its own keys select.
TEST(ResponderInterrupted, AQueryAnsweredInsideAnotherLeavesItsKeysAlone) {
  class InterruptingLog : public RegistrationLog {
   public:
    void AddLogLine(const QString& text) override {
      if (!responder || inner || !text.contains("not answered")) return;
      dicom::DicomQueryRequest request;
      request.root = "WORKLIST";
      request.identifier.setString(dicom::tags::PatientID, "Q*");
      request.identifier.setString(dicom::tags::PatientName, "");
      inner = responder->DicomViewer1_QueryRequest(request);
    }
    void AppendLogLine(const QString&) override {}
    WorklistResponder* responder = nullptr;
    std::optional<dicom::DicomFindAnswer> inner;
  };
  test::TempDir dir;
  std::ofstream(dir / "PatientList.txt", std::ios::binary)
      << "Z1^LONG^^^^^" + std::string(20, '1') + "^N^^^^^\r\nZ2^ZED^^^^^2^N^^^^^\r\nQ1^QUE^^^^^3^N^^^^^\r\n"
         "Z3^ZED^^^^^4^N^^^^^\r\n";
  PatientList list(dir / "PatientList.txt");
  InterruptingLog log;
  WorklistResponder responder(list, log);
  log.responder = &responder;
  dicom::DicomQueryRequest request;
  request.root = "WORKLIST";
  request.identifier.setString(dicom::tags::PatientID, "Z*");
  request.identifier.setString(dicom::tags::PatientName, "");
  const dicom::DicomFindAnswer outer = responder.DicomViewer1_QueryRequest(request);
  const auto ids = [](const dicom::DicomFindAnswer& answer) {
    std::vector<std::string> ids;
    for (const DicomDataSet& match : answer.matches) ids.push_back(match.getString(dicom::tags::PatientID));
    return ids;
  };
  ASSERT_TRUE(log.inner.has_value());
  EXPECT_EQ(ids(*log.inner), std::vector<std::string>{"Q1"});
  EXPECT_EQ(ids(outer), (std::vector<std::string>{"Z2", "Z3"}));
}

}  // namespace
