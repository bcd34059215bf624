#pragma once

#include "ViewController.h"

#include <memory>

class GMTemplate;

// The variations browser in the VARIATIONS panel. Declared here is what the
// window asks of it; the browser's own view and behaviour fill it in.
class GMVariationsViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("VariationsView");

    explicit GMVariationsViewController(WindowController* windowController, QObject* owner = nullptr);

    // Keeps a snapshot of the design as a variation.
    virtual void addVariation(const std::shared_ptr<GMTemplate>& design) { Q_UNUSED(design); }
    virtual void removeSelectedVariations() {}
};
