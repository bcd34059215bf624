#pragma once

#include <QListView>

// An item view that leaves Backspace, Delete, Return, keypad Enter and the
// space bar to its parent widget (where the browser's controller handles them);
// every other key, the arrows included, works as in any list view.
class QMCollectionView : public QListView {
    Q_OBJECT
public:
    explicit QMCollectionView(QWidget* parent = nullptr);

    // True for the keys the view passes on.
    static bool passesKeyToParent(const QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
