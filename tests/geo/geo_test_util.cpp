#include "geo_test_util.h"

#include "test_support.h"

#include <QDir>

namespace testgeo {

void writeCountryTxt(const QString& dir)
{
    testsupport::writeFile(QDir(dir).filePath("country.txt"), "Japan,\"Korea, Republic of\"\r\nUnited States\r\n");
}

void openOrFail(geoipcity& reader, const QString& path, const QString& dir)
{
    writeCountryTxt(dir);
    QString error;
    ASSERT_TRUE(reader.geoip_open(path, QVariant(), dir, &error)) << error.toStdString();
}

} // namespace testgeo
