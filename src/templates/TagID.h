#pragma once

#include "ManagedObject.h"

// The identifier of a Tag record: the store's identifier, typed so that it
// cannot be mistaken for another entity's.
struct TagID : ManagedObjectID {
};
