#pragma once

// The one switch that makes every animation of the windows instant: tests and
// the screenshot tool turn it on (or set GILDMARK_INSTANT_ANIMATIONS=1), so
// what they look at is the final state at once. Main thread only.
class Animations {
public:
    static bool instant();
    static void setInstant(bool instant);
    // The duration an animation of `milliseconds` should run: 0 when instant.
    static int duration(int milliseconds);
};
