#pragma once

#include <QTableView>

// A table view that announces when it takes the keyboard focus.
class QMTableView : public QTableView {
    Q_OBJECT
public:
    explicit QMTableView(QWidget* parent = nullptr);

signals:
    void firstResponderNotification(QMTableView* table);

protected:
    void focusInEvent(QFocusEvent* event) override;
};
