#pragma once
// The connection router: right-angled routes from an output to a target's input point.
#include "Diagramm.h"

namespace tavrix::designer {

// Staggers consecutive routings (2, 4, 6, 8, 0, ...) so parallel lines do not coincide. The
// canvas resets it before every paint and the printer before every page, so each pass lays
// the lines out the same way.
extern int RouteOffset;

inline constexpr int RouteGap = 40;
inline constexpr int RouteClearance = 60;
// Segments up to this length carry no arrow.
inline constexpr int ArrowMinLength = 30;

struct tRoute {
    tPoint Points[5] = {};
    int Count = 0;
};

// Advances RouteOffset and routes Start to End; the first point is Start, the last End.
void RouteConnection(tPoint Start, tPoint End, int Gap, int Clearance, tPoint (&Points)[5], int& Count,
                     bool FromErrorOutput);
tRoute RouteConnection(tPoint Start, tPoint End, bool FromErrorOutput);

// Arrow picture index of the segment A -> B: 0 up, 1 down, 2 left, 3 right, -1 too short.
int SegmentDirection(tPoint A, tPoint B);

}  // namespace tavrix::designer
