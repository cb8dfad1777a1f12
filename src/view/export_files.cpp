#include "view/export_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace {

bool failed(QString* error, const QString& fileName, const QString& why)
{
    if (error)
        *error
            = QStringLiteral("%1 に書き出せませんでした。(%2)").arg(QDir::toNativeSeparators(fileName), why);
    return false;
}

// Overwrites (or creates) fileName itself. A file this call made is removed
// again when the bytes cannot all be written.
bool writeInPlace(const QString& fileName, const QByteArray& bytes, QString* error)
{
    const bool existed = QFileInfo::exists(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failed(error, fileName, file.errorString());
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close(); // keeps the error of a failed write or flush
    if (written && file.error() == QFileDevice::NoError)
        return true;
    const QString why = file.errorString();
    if (!existed)
        file.remove();
    return failed(error, fileName, why);
}

} // namespace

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

bool replaceFileWith(const QString& fileName, const QByteArray& bytes, QString* error)
{
    const QFileInfo target(fileName);
    if (target.exists() && !target.isFile()) {
        if (error)
            *error = QStringLiteral(
                "%1 は通常のファイルではない（フォルダーや特殊ファイル）ため、書き出しませんでした。"
                "別の名前を指定してください。")
                         .arg(QDir::toNativeSeparators(fileName));
        return false;
    }
    QSaveFile file(fileName);
    // Qt's own fallback covers only some reasons a temporary file cannot be
    // made; every one of them falls back here. So does a temporary file that
    // could not be put in the target's place (a name too long for the
    // temporary name, a folder whose sticky bit keeps the operator from
    // replacing a file he may write); a write that failed (a full disk) does
    // not, lest it destroy the previous file too.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return writeInPlace(fileName, bytes, error);
    if (file.write(bytes) == bytes.size() && file.commit())
        return true;
    // Qt tells a temporary file it could not put in place as a rename error,
    // or as an unspecified one for the unnamed temporary file of Linux.
    if (file.error() == QFileDevice::RenameError || file.error() == QFileDevice::UnspecifiedError)
        return writeInPlace(fileName, bytes, error);
    return failed(error, fileName, file.errorString());
}

} // namespace export_files

bool saveImageAsBitmap(const QImage& image, const QString& fileName, QString* error)
{
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("保存する図がないため、%1 に書き出せませんでした。")
                         .arg(QDir::toNativeSeparators(fileName));
        return false;
    }
    // The picture's own size, not the device pixels of a high-density screen.
    const QSize pictureSize = image.deviceIndependentSize().toSize();
    QImage picture = image.size() == pictureSize
        ? image
        : image.scaled(pictureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    picture.setDevicePixelRatio(1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(picture))
        return failed(error, fileName, writer.errorString());
    return export_files::replaceFileWith(fileName, bytes, error);
}
