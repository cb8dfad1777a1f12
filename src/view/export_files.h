#pragma once

// File names and the bitmap writer of the two exports (report CSV, chart
// bitmap).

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

} // namespace export_files

// Writes image as a Windows bitmap (BMP) at its own size, replacing fileName
// only once the whole file is written. Fails with *error in Japanese.
bool saveImageAsBitmap(const QImage& image, const QString& fileName, QString* error = nullptr);
