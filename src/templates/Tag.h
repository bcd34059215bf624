#pragma once

#include "_Tag.h"

// A keyword of saved templates.
class Tag : public _Tag {
};
