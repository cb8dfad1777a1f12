#include "view/ui/report_icons.h"

#include "view/report_table.h"
#include "view/ui/picture_surface.h"

#include <QDir>

bool refreshReportIcons(const std::array<PictureSurface*, 5>& icons, const QString& programDir, int reportNumber,
                        QString* error)
{
    const QDir folder(programDir);
    for (int i = 0; i < 5; ++i) {
        const bool selected = reportNumber == i + 1;
        if (!icons[size_t(i)]->loadBackground(folder.filePath(reportIconFile(i, selected)), error))
            return false;
    }
    for (PictureSurface* icon : icons)
        icon->setVisible(true);
    return true;
}
