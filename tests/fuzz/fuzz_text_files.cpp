// The readers of the small text files beside the program, on arbitrary bytes:
// orvanta.ini, securitysite.txt and country.txt. None may crash; a settings
// file that reads well and holds only values the layout can store must read
// back the same after it is written again.

#include "geo/country_list.h"
#include "net/security_links.h"
#include "shell/settings_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

void checkSettings(const QString& path)
{
    const SettingsLoad first = loadSettings(path);
    if (!first.ok || !settingsFileProblem(first.settings).isEmpty())
        return;
    const std::optional<QByteArray> bytes = settingsFileBytes(first.settings);
    if (!bytes || !writeBytes(path, *bytes))
        std::abort();
    const SettingsLoad again = loadSettings(path);
    if (!again.ok || !(again.settings == first.settings))
        std::abort();
}

void checkCountryList(const QDir& folder)
{
    QStringList names;
    QString error;
    if (geo::readCountryList(folder.path(), &names, &error) && (names.isEmpty() || !names.first().isEmpty()))
        std::abort(); // slot 0 is always the empty name
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QDir folder(dir.path());

    const QString ini = folder.filePath(QStringLiteral("orvanta.ini"));
    if (writeBytes(ini, bytes))
        checkSettings(ini);

    const QString links = folder.filePath(QStringLiteral("securitysite.txt"));
    if (writeBytes(links, bytes)) {
        const SecurityLinksLoad load = loadSecurityLinks(links);
        if (!load.error.isEmpty() || load.pairs < 0 || load.pairs > SecurityLinks::count)
            std::abort();
        for (const QString& address : load.links.addresses)
            securityLinkUrl(address);
    }

    if (writeBytes(folder.filePath(QStringLiteral("country.txt")), bytes))
        checkCountryList(folder);
    return 0;
}
