#pragma once

#include <QtGlobal>

class GMNavigationBarView;

// What a navigation bar tells its delegate: the user clicked a segment, which
// the bar has made active. The delegate may set the active component back.
// The default does nothing.
class GMNavigationBarViewProtocol {
public:
    virtual ~GMNavigationBarViewProtocol() = default;
    virtual void selectedComponent(qsizetype component, GMNavigationBarView* bar)
    {
        Q_UNUSED(component);
        Q_UNUSED(bar);
    }
};
