#pragma once

#include <QObject>

class QAbstractButton;

// Lets a button that has the keyboard focus answer the keys users expect:
// Space (the button's own), Return and Enter press it; on a button with a menu
// they, and the Down arrow, open the menu (as a pop-up that does not wait).
// Lives as long as the button.
class ButtonKeys : public QObject {
    Q_OBJECT
public:
    static void install(QAbstractButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
