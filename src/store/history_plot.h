#pragma once

// HistoryPlot: what the period views draw of an alert, read from the
// history: when, which event, from where.
//   HistoryPlot plot;
//   plot.instantUs = ...; plot.event = ...;
//   plot.setPlace(latitude, longitude);   // the texts as the event table keeps them
// A plain value; a reader fills one and hands it on for every alert.

#include <QString>
#include <QStringView>

struct HistoryPlot {
    qint64 instantUs = 0;
    // The event's text; a reader that names it by eventKey may give the text
    // only the first time it meets the key in a read, and leave it empty after.
    QString event;
    qint64 eventKey = 0; // names the event text (the same key, the same text; 0: not known)
    // The attacking address; may be left empty when located (only the
    // sources of unlocated alerts are counted).
    QString sip;
    bool located = false;
    double latitude = 0;
    double longitude = 0;

    // Located when both texts are given, at the coordinates they read as.
    void setPlace(QStringView latitudeText, QStringView longitudeText);
};
