#pragma once

#include "ViewController.h"

#include <memory>

class GMTemplate;

// The templates browser in the TEMPLATES panel. Declared here is what the
// window asks of it; the browser's own view and behaviour fill it in.
class GMTemplatesViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("TemplatesView");

    explicit GMTemplatesViewController(WindowController* windowController, QObject* owner = nullptr);

    // Keeps the design as a new template.
    virtual void addVariation(const std::shared_ptr<GMTemplate>& design) { Q_UNUSED(design); }
    virtual void removeSelectedVariations() {}
    // The window closes: the browser lets go of the templates it shows.
    virtual void emptyTemplates() {}
};
