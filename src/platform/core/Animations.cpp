#include "Animations.h"

#include <QtGlobal>

namespace {
int& state()
{
    // -1: not decided yet (read the environment on first use)
    static int instant = -1;
    return instant;
}
} // namespace

bool Animations::instant()
{
    int& s = state();
    if (s < 0)
        s = qEnvironmentVariableIntValue("GILDMARK_INSTANT_ANIMATIONS") != 0 ? 1 : 0;
    return s == 1;
}

void Animations::setInstant(bool instant)
{
    state() = instant ? 1 : 0;
}

int Animations::duration(int milliseconds)
{
    return instant() ? 0 : milliseconds;
}
