#pragma once

#include <QWidget>

class ManagedObject;
class QLabel;
class QPushButton;

// The small window that shows the details of the record selected in the
// library browser: name, description, maker, catalogue number and web page,
// as plain text. It follows the selection while it is open; the button
// beside the web page asks to open it (urlButtonClicked).
class GMLibraryDetailsPanel : public QWidget {
    Q_OBJECT
public:
    explicit GMLibraryDetailsPanel(QWidget* parent = nullptr);

    // Shows the record's fields; null (or a deleted record) empties them.
    void showRecord(ManagedObject* record);
    QString nameText() const;
    QString authorText() const;
    QString catalogText() const;
    QPushButton* urlButton() const { return m_urlButton; }

signals:
    void urlButtonClicked();

private:
    QLabel* m_name = nullptr;
    QLabel* m_description = nullptr;
    QLabel* m_author = nullptr;
    QLabel* m_catalog = nullptr;
    QLabel* m_url = nullptr;
    QPushButton* m_urlButton = nullptr;
};
