#pragma once

// The main window's event list on a grid surface: a hidden count column 0
// and the event texts in column 1, most frequent first.

#include "view/event_list.h"

#include <QString>

#include <vector>

class EventStore;
class GridSurface;

// The grid's set-up at start-up: 2 columns, column 0 hidden (1 twip),
// column 1 3,000 twips, background RGB(230, 230, 230), header row hidden.
// From then on column 1 follows the grid's width (never below 3,000 twips),
// so the texts widen with the window, and a keyboard move of the highlight
// counts as a click on the new row (the window narrows map and chart to it).
void setupEventListGrid(GridSurface& grid);

// Clears the grid and shows the rows: at least 300 grid rows (299 for data),
// more when there are more events, so every distinct event is listed. Counts
// go to column 0, texts to column 1, then the rows are sorted by count,
// largest first; unused rows stay empty at the end. Each text cell's tooltip
// gives the whole event text and its number of alerts.
void fillEventList(GridSurface& grid, const std::vector<EventCount>& rows);

// Refresh the event list: queries the store and fills the grid. On a failing
// query returns false with *error set and leaves the grid as it was.
bool refresh_event_list(GridSurface& grid, EventStore& store, QString* error = nullptr);
