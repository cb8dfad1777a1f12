#pragma once

// File names and the file writers of the two exports (report CSV, chart
// bitmap).
//   replaceFileWith("/home/op/20040512.csv", bytes, &error);
//
// A target is replaced only by a whole file: the bytes go to a temporary file
// beside it that is renamed over the target once complete. Where no
// temporary file can be made beside it or put in its place (a folder in which
// the operator may overwrite a file but not create one) the target is
// written in place instead. A target that exists and is not a regular file (a folder, a FIFO,
// a device) is refused and left as it is. Failures come back as false with a
// Japanese text naming the file, the system's reason in brackets. Any thread.

#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QString>

namespace export_files {

// The name the file dialog starts with: the date in the short form yyyy/MM/dd
// with the "/" removed, then the extension: "20040512.csv" on 12 May 2004.
QString defaultExportFileName(const QDate& date, const QString& extension);

// A dialog filter given as "description|pattern" in the form the file dialog
// takes ("description (pattern)", or the description alone when it already
// ends with the pattern in brackets).
QString dialogNameFilter(const QString& filter);

// Replaces (or creates) fileName with bytes, as described above.
bool replaceFileWith(const QString& fileName, const QByteArray& bytes, QString* error = nullptr);

} // namespace export_files

// Writes image as a Windows bitmap (BMP) at the picture's size (an image drawn
// for a high-density screen, whose device pixel ratio is above 1, is scaled
// down to it), replacing fileName as replaceFileWith does. Fails with *error
// in Japanese.
bool saveImageAsBitmap(const QImage& image, const QString& fileName, QString* error = nullptr);
