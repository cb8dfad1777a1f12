#pragma once

// Shared pieces of the view tests: a real event store file made from the
// schema, and pixel helpers for rendered pictures.

#include "store/event_store.h"
#include "test_support.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace viewtest {

// A fresh store with the real schema in a temporary folder.
struct StoreFixture {
    QTemporaryDir dir;
    EventStore store;

    StoreFixture()
    {
        QFile schema(testsupport::sourceDir() + QStringLiteral("/data/schema/log.sql"));
        EXPECT_TRUE(schema.open(QIODevice::ReadOnly));
        const QString path = dir.filePath(QStringLiteral("orvanta.db"));
        QString error;
        EXPECT_TRUE(EventStore::createFromSchema(path, QString::fromUtf8(schema.readAll()), &error))
            << error.toStdString();
        EXPECT_TRUE(store.open(path, &error)) << error.toStdString();
    }

    void insert(const QString& sip, const QString& event, const QString& wtime, const QString& city,
                const QString& country, const QVariant& latitude, const QVariant& longitude, int dport = 80)
    {
        QString error;
        ASSERT_TRUE(store.exec(QStringLiteral("insert into log (sip, dip, sport, dport, event, wtime, city, country, "
                                              "latitude, longitude) values (?, '10.0.0.1', 1024, ?, ?, ?, ?, ?, ?, ?)"),
                               { sip, dport, event, wtime, city, country, latitude, longitude }, &error))
            << error.toStdString();
    }
};

inline bool isColour(const QImage& image, int x, int y, QRgb colour)
{
    return image.valid(x, y) && (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
}

// Pixels of one colour inside a rectangle of the image.
inline int countColour(const QImage& image, const QRect& area, QRgb colour)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += isColour(image, x, y, colour);
    return n;
}

} // namespace viewtest
