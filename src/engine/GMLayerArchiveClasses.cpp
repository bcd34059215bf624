#include "GMImageLayer.h"
#include "GMLayer.h"

// Every layer class a design archive may name, with its decode function.
// Each family of layers registers its classes in its own block below, with
// GMLayer::registerArchiveClass<Class>(table, name) or table.add(name, decode).
void GMRegisterEngineLayerClasses(ArchiveClassTable<GMLayer>& table)
{
    // Photo layer.
    GMLayer::registerArchiveClass<GMImageLayer>(table, QStringLiteral("GMImageLayer"));

    // Frame layers.

    // Overlay layers, and the names older versions wrote for them.
    table.addFormerName(QStringLiteral("GMImageWatermarkLayer"), QStringLiteral("GMImageOverlayLayer"));
    table.addFormerName(QStringLiteral("GMTextWatermarkLayer"), QStringLiteral("GMTextOverlayLayer"));
}
