/*
 * Builds a right-angled line of three to five points, choosing its shape from where the end lies
 * relative to the start. Each routing first advances the shared stagger, then the normal or the
 * error-output branch fills the caller's array and count. The result depends on how many routings
 * ran before, so two passes draw alike only if they begin at the same RouteOffset and route in the
 * same order.
 */
#include "DiagrammRoute.h"

#include <algorithm>

namespace tavrix::designer {

int RouteOffset = 0;

namespace {

int Advance() {
    RouteOffset += 2;
    if (RouteOffset >= 10) RouteOffset = 0;
    return RouteOffset;
}

void Set(tPoint (&p)[5], int& count, std::initializer_list<tPoint> points) {
    count = 0;
    for (tPoint q : points) p[count++] = q;
}

// Around the target's side at x and into it from that side.
void Around(tPoint S, tPoint E, int x, int clearance, tPoint (&p)[5], int& count) {
    // Passes at least clearance below the target's input but never above the start: from Y 300 to
    // 200 with clearance 60 this is max(300, 260) = 300.
    const int y = std::max(S.Y, E.Y + clearance);
    Set(p, count, {S, {S.X, y}, {x, y}, {x, E.Y}, E});
}

void RouteNormal(tPoint S, tPoint E, int gap, int clearance, int offset, tPoint (&p)[5], int& count) {
    const int side = offset + 60;
    const int drop = offset + 10;
    if (S.Y <= E.Y) {
        // A target nearer than the drop is met at its own height, so the line never overshoots: at
        // offset 2, Y 100 to 105 bends at 105, not 112.
        const int y1 = E.Y - S.Y > drop ? S.Y + drop : E.Y;
        Set(p, count, {S, {S.X, y1}, {E.X, y1}, E});
    } else if (S.X < E.X) {
        if (S.X + gap < E.X - gap) {
            const int x1 = E.X - S.X > side ? S.X + side : E.X;
            Set(p, count, {S, {x1, S.Y}, {x1, E.Y}, E});
        } else {
            Around(S, E, E.X + gap, clearance, p, count);
        }
    } else if (S.X - gap > E.X + gap) {
        const int x1 = S.X - E.X > side ? S.X - side : E.X;
        Set(p, count, {S, {x1, S.Y}, {x1, E.Y}, E});
    } else {
        Around(S, E, E.X - gap, clearance, p, count);
    }
}

void RouteError(tPoint S, tPoint E, int gap, int clearance, tPoint (&p)[5], int& count) {
    const int over = std::min(E.Y, S.Y - gap);
    if (S.Y + clearance > E.Y && S.X > E.X && E.X + clearance < S.X) {
        Set(p, count, {S, {S.X, over}, {E.X, over}, E});
    } else if (S.Y <= E.Y) {
        const tPoint corner = S.X > E.X ? tPoint{S.X, E.Y} : tPoint{E.X, S.Y};
        Set(p, count, {S, corner, E});
    } else if (S.X < E.X) {
        if (S.X + gap < E.X - gap || E.Y + 2 * gap > S.Y)
            Set(p, count, {S, {S.X, E.Y}, E});
        else
            Around(S, E, E.X + gap, clearance, p, count);
    } else {
        Set(p, count, {S, {S.X, over}, {E.X, over}, E});
    }
}

}  // namespace

void RouteConnection(tPoint Start, tPoint End, int Gap, int Clearance, tPoint (&Points)[5], int& Count,
                     bool FromErrorOutput) {
    // Error routes ignore the offset but still use up a step, which shifts the normal routes after
    // them.
    const int offset = Advance();
    if (FromErrorOutput)
        RouteError(Start, End, Gap, Clearance, Points, Count);
    else
        RouteNormal(Start, End, Gap, Clearance, offset, Points, Count);
}

tRoute RouteConnection(tPoint Start, tPoint End, bool FromErrorOutput) {
    tRoute r;
    RouteConnection(Start, End, RouteGap, RouteClearance, r.Points, r.Count, FromErrorOutput);
    return r;
}

int SegmentDirection(tPoint A, tPoint B) {
    if (B.Y < A.Y - ArrowMinLength) return 0;
    if (B.Y > A.Y + ArrowMinLength) return 1;
    if (B.X < A.X - ArrowMinLength) return 2;
    if (B.X > A.X + ArrowMinLength) return 3;
    return -1;
}

}  // namespace tavrix::designer
