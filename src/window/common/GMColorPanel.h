#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

class GMColorWell;
class QColorDialog;

// The one colour panel the colour wells of every window share: a non-modal
// colour dialog with alpha, made on first use. At most one well is active;
// what the user picks in the panel goes to that well (and through it to the
// layer the well edits). Main thread only.
class GMColorPanel : public QObject {
    Q_OBJECT
public:
    static GMColorPanel& shared();
    ~GMColorPanel() override;

    // The dialog (made on first call).
    QColorDialog* dialog();
    bool isVisible() const;
    // Shows the panel in front.
    void orderFront();
    void orderOut();

    GMColorWell* activeWell() const { return m_activeWell; }
    // Makes the well the only active one; the panel shows its colour.
    void activateWell(GMColorWell* well);
    void deactivateWell(GMColorWell* well);

    QColor color() const;
    // Sets the panel's colour, which the active well takes.
    void setColor(const QColor& color);

private:
    GMColorPanel() = default;
    void panelColorChanged(const QColor& color);

    QPointer<QColorDialog> m_dialog;
    QPointer<GMColorWell> m_activeWell;
    bool m_settingColor = false;
};
