#pragma once

#include "PreferencesWindow.h"

#include <QPointer>

class AppSettings;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

// The preferences window: the Export pane (format, quality, the size of
// dragged-out and shared images, the export file name) and the Updates pane
// (the library check at start-up). Every control writes its setting the
// moment it changes; the panes read the settings again whenever the window is
// shown. Sizes are at least 1 pixel, quality 0 to 100.
class GMPreferencesController : public PreferencesWindow {
    Q_OBJECT
public:
    // The application's services keep the one window, made on first use over
    // the application's settings (which outlive it).
    explicit GMPreferencesController(AppSettings& settings, QWidget* parent = nullptr);
    ~GMPreferencesController() override;

    // Registers "value0Transformer" ... "value4Transformer" (yes-set {0} ... {4}).
    static void registerValueTransformers();

    // Reads every control's value from the settings.
    void reloadFromDefaults();

    // The panes and their controls.
    QWidget* exportPreferenceView() const { return m_exportView; }
    QWidget* updatesPreferenceView() const { return m_updatesView; }
    QSpinBox* ExQuality() const { return m_quality; }
    QSlider* ExQualitySlider() const { return m_qualitySlider; }
    QComboBox* ExFileFormat() const { return m_fileFormat; }
    QButtonGroup* ExSizeMatrix() const { return m_sizeMatrix; }
    QSpinBox* ExWidth() const { return m_width; }
    QSpinBox* ExHeight() const { return m_height; }
    QSpinBox* ExWidth2() const { return m_width2; }
    QSpinBox* ExHeight2() const { return m_height2; }
    QButtonGroup* ExFileNameMatrix() const { return m_fileNameMatrix; }
    QLineEdit* ExPrependText() const { return m_prependText; }
    QLineEdit* ExAppendText() const { return m_appendText; }
    QCheckBox* libraryCheckAtStartup() const { return m_libraryCheck; }

protected:
    void setupToolbar() override;
    void showEvent(QShowEvent* event) override;

private:
    void buildExportPane();
    void buildUpdatesPane();
    void updateEnabledStates();

    AppSettings& m_settings;
    QWidget* m_exportView = nullptr;
    QWidget* m_updatesView = nullptr;
    QSpinBox* m_quality = nullptr;
    QSlider* m_qualitySlider = nullptr;
    QComboBox* m_fileFormat = nullptr;
    QButtonGroup* m_sizeMatrix = nullptr;
    QSpinBox* m_width = nullptr;
    QSpinBox* m_height = nullptr;
    QSpinBox* m_width2 = nullptr;
    QSpinBox* m_height2 = nullptr;
    QButtonGroup* m_fileNameMatrix = nullptr;
    QLineEdit* m_prependText = nullptr;
    QLineEdit* m_appendText = nullptr;
    QCheckBox* m_libraryCheck = nullptr;
    bool m_loading = false;
};
