#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

// The controls a guide may point at, by name. Windows register the controls a
// guide can name ("frameLibrary", "designCanvas", ...); a guide reaches nothing
// else. Several windows may register the same name (one per document window):
// the control in the active window wins, else the visible one registered last.
// A control that is destroyed drops out by itself. The application's context
// keeps the one its windows and guides share. Main thread only.
class GuideTargets {
public:
    // Registering the same control under the same name again does nothing.
    void registerControl(const QString& name, QWidget* control);
    // Every control registered under any name that lives in this window.
    void unregisterWindow(QWidget* window);

    // The control to point at for the name; null when none is registered,
    // alive and visible.
    QWidget* controlNamed(const QString& name) const;
    QStringList names() const;

private:
    mutable QHash<QString, QList<QPointer<QWidget>>> m_controls;
};
