#pragma once

// The map's plotting tick under load: the time one tick takes to draw
// 1,000, 10,000 and 50,000 lines on a map picture of the design size
// (697 x 361 pixels), as a share of the tick's 500 ms period.

#include <vector>

struct TickFigure {
    int points = 0;
    bool realtime = false; // every line its own colour (the live feed's fading blues)
    // A full list that a live feed keeps appending to: every append drops the
    // oldest entry, so every tick rasterises all lines again (the worst case).
    bool fullAndGrowing = false;
    double msPerTick = 0;  // median over the measured ticks
    double share = 0;      // msPerTick / 500
};

struct TickFigures {
    std::vector<TickFigure> rows;
    double tickMs50k = 0; // the worst of the 50,000-point cases
    double tickShare50k = 0;
};

// Needs a QGuiApplication (the offscreen platform will do).
TickFigures measurePlottingTick();
