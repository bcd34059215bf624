#pragma once

#include "ViewController.h"

// The design settings in the DESIGN SETTINGS panel (shadow pad, design
// report). Its represented object is the window's design. Declared here is what
// the window asks of it; the controls themselves fill it in.
class GMTemplateControlsViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("TemplateControlsView");

    explicit GMTemplateControlsViewController(WindowController* windowController, QObject* owner = nullptr);
};
