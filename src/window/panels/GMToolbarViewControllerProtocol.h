#pragma once

#include <QString>
#include <QtGlobal>

// What an icon toolbar tells its delegate: an icon was selected, by a click or
// by code. The default does nothing.
class GMToolbarViewControllerProtocol {
public:
    virtual ~GMToolbarViewControllerProtocol() = default;
    virtual void toolbarIconClicked(qsizetype icon, const QString& name)
    {
        Q_UNUSED(icon);
        Q_UNUSED(name);
    }
};
