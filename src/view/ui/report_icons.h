#pragma once

// The report window's row of five report icons: each shows its normal image,
// the selected report its selected image.

#include <QString>

#include <array>

class PictureSurface;

// Refresh the report icons: loads the normal image of each report into
// icons[0..4] (from programDir/images), the selected image into the icon of
// reportNumber when it is 1 to 5, and makes all five visible. A missing or
// unreadable image stops the refresh with false and *error naming the file.
bool refreshReportIcons(const std::array<PictureSurface*, 5>& icons, const QString& programDir, int reportNumber,
                        QString* error = nullptr);
