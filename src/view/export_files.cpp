#include "view/export_files.h"

#include <QDir>
#include <QImageWriter>
#include <QSaveFile>

namespace export_files {

QString defaultExportFileName(const QDate& date, const QString& extension)
{
    return date.toString(QStringLiteral("yyyy/MM/dd")).remove(QLatin1Char('/')) + extension;
}

QString dialogNameFilter(const QString& filter)
{
    const qsizetype bar = filter.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return filter;
    const QString description = filter.left(bar);
    const QString pattern = filter.mid(bar + 1);
    if (description.endsWith(QLatin1Char('(') + pattern + QLatin1Char(')')))
        return description;
    return description + QStringLiteral(" (") + pattern + QLatin1Char(')');
}

} // namespace export_files

bool saveImageAsBitmap(const QImage& image, const QString& fileName, QString* error)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("保存する図がないため、%1 に書き出せませんでした。").arg(shown);
        return false;
    }
    QSaveFile file(fileName);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("%1 に書き出せませんでした。(%2)").arg(shown, file.errorString());
        return false;
    }
    // An image drawn for a high-density screen is saved at its pixel size.
    QImage pixels = image;
    pixels.setDevicePixelRatio(1);
    QImageWriter writer(&file, "bmp");
    if (!writer.write(pixels) || !file.commit()) {
        const QString why = writer.error() != QImageWriter::UnknownError ? writer.errorString() : file.errorString();
        if (error)
            *error = QStringLiteral("%1 に書き出せませんでした。(%2)").arg(shown, why);
        return false;
    }
    return true;
}
