#pragma once

#include <QWidget>

class GMSavePanelAccessoryViewController;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSlider;

// The export options as the save dialog shows them: format and quality, size
// mode and units, width, height and resolution, and the estimated file size
// with its progress. It only mirrors and edits its controller.
class GMSavePanelAccessoryView : public QWidget {
    Q_OBJECT
public:
    GMSavePanelAccessoryView(GMSavePanelAccessoryViewController* controller, QWidget* parent = nullptr);

    QComboBox* formatPopUp() const { return m_format; }
    QSlider* qualitySlider() const { return m_quality; }
    QLineEdit* widthField() const { return m_width; }
    QLineEdit* heightField() const { return m_height; }
    QLineEdit* dpiField() const { return m_dpi; }

private:
    void refresh();
    void fieldEdited(QLineEdit* field, const QString& key);

    GMSavePanelAccessoryViewController* m_controller;
    QComboBox* m_format = nullptr;
    QLabel* m_qualityLabel = nullptr;
    QLabel* m_qualityValue = nullptr;
    QSlider* m_quality = nullptr;
    QComboBox* m_sizeMode = nullptr;
    QComboBox* m_units = nullptr;
    QLineEdit* m_width = nullptr;
    QLineEdit* m_height = nullptr;
    QLineEdit* m_dpi = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_fileSize = nullptr;
};
