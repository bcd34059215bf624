#pragma once

#include "_Variation.h"

// A saved design (templates store) or a snapshot of this run (variations store).
class Variation : public _Variation {
};
