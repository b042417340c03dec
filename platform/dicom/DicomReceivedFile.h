#pragma once

// A received data set's bytes, written to a file as they come off the network once they pass a
// few megabytes instead of being gathered in memory: an object of gigabytes (a tomosynthesis, a
// long ultrasound loop, a whole slide) costs the receiver a buffer, not its size. Smaller data
// sets, the many slices of a study, stay in memory, where a file of their own would cost more
// than the rest of their handling. The file is a Part 10 file from the start: the meta
// information of the command's class and instance in the transfer syntax of the data set's
// presentation context, then the data set's bytes exactly as they arrived. Whatever needs what
// arrived (a quarantine copy, a file stored as received) takes those bytes, the file by a second
// name where it lies on the same file system, so they are kept once. Included only by the
// layer's sources.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcostrma.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavren::dicom {

class DicomReceivedFile {
 public:
  // Data sets up to this size are kept in memory; the file is made once one grows past it.
  static constexpr std::size_t kHeldInMemoryBytes = std::size_t(4) << 20;

  // Receives into memory, then into a file in `folder` (made when missing; the system's
  // temporary folder when empty) once the data set passes `heldInMemory` bytes. More than
  // `maxBytes` of data set (0: no limit) are counted and dropped rather than kept. A file that
  // cannot be made or written still takes the data set (so that the association stays in step)
  // and says why at finish.
  static std::unique_ptr<DicomReceivedFile> create(const std::string& folder, const std::string& sopClass,
                                                   const std::string& sopInstance, const std::string& transferSyntax,
                                                   uint64_t maxBytes,
                                                   std::size_t heldInMemory = kHeldInMemoryBytes);
  // Removes the file (names given to its bytes by placeAt stay).
  ~DicomReceivedFile();
  DicomReceivedFile(const DicomReceivedFile&) = delete;
  DicomReceivedFile& operator=(const DicomReceivedFile&) = delete;

  // Where the network receive writes the data set.
  DcmOutputStream& stream() { return *stream_; }
  // Ends the writing. The data set came on a context of another transfer syntax than the one the
  // meta information was written for (which no peer should do): the file is written again for
  // it. False, with the reason, when a write failed.
  bool finish(const std::string& transferSyntax, std::string& error);

  // The data set's bytes as they arrived, also those dropped past the limit.
  uint64_t dataSetBytes() const { return received_; }
  bool overLimit() const { return maxBytes_ != 0 && received_ > maxBytes_; }
  // Whether the data set stayed in memory (`bytes`), or went to the file at `path`, where it
  // begins at `dataSetOffset` (after the meta information).
  bool inMemory() const { return !spilled_; }
  const std::string& bytes() const { return memory_; }
  const std::string& path() const { return path_; }
  uint64_t dataSetOffset() const { return offset_; }
  const std::string& transferSyntax() const { return transferSyntax_; }

  // Puts the file at `target` (replacing a file there whole, never leaving half of one): a second
  // name of the same bytes where the two share a file system, else a copy; a data set held in
  // memory is written there with its meta information. False with the reason.
  bool placeAt(const std::string& target, std::string* error) const;

  // Removes from `folder` the files that receipts of a program that ended in the middle (killed)
  // left behind; the paths removed.
  static std::vector<std::string> removeLeftovers(const std::string& folder);

  // Called by the stream for each piece of the data set.
  bool append(const char* data, std::size_t length);

 private:
  DicomReceivedFile() = default;
  bool writeHeader(std::string& error);
  // Makes the file and moves what memory holds into it.
  bool spill();

  int fd_ = -1;
  std::string path_;
  std::string sopClass_, sopInstance_, transferSyntax_;
  uint64_t offset_ = 0;
  uint64_t received_ = 0;
  uint64_t maxBytes_ = 0;
  std::size_t heldInMemory_ = 0;
  bool spilled_ = false;
  std::string folder_;
  std::string memory_;  // the data set, while it is small
  std::string error_;   // why the file cannot be kept
  std::unique_ptr<DcmOutputStream> stream_;
};

}  // namespace tavren::dicom
