#include "view/colour_value.h"

namespace colour_value {

QColor toColor(qint64 value)
{
    const quint32 v = quint32(value) & 0xffffffu;
    return QColor(int(v & 0xff), int((v >> 8) & 0xff), int((v >> 16) & 0xff));
}

qint64 fromColor(const QColor& colour) { return rgb(colour.red(), colour.green(), colour.blue()); }

} // namespace colour_value
