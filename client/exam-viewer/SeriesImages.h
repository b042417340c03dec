#pragma once
// The image rows of a series as the exam viewer hands them to the outside 3D program, without a
// window: read on the client's shared connection with the series bound.

#include <QStringList>

namespace tavren::client {

// The stored file names (ImageTable.Filename, as stored) of the series' images in instance-number
// order. Throws ClientError without a connection or when the statement fails.
QStringList SeriesImageFiles(const QString& seriesUid);

}  // namespace tavren::client
