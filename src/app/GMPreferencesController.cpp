/*
 * Builds the two preference panes and ties their controls to the settings. A change by the user
 * goes from the control's signal straight to an AppSettings setter. reloadFromDefaults() goes the
 * other way, with m_loading set so that filling the controls writes nothing back.
 * updateEnabledStates() then switches off the fields that the chosen format, size mode or name
 * mode does not use, asking value transformers that the constructor registers by name.
 */
#include "GMPreferencesController.h"

#include "AppSettings.h"
#include "BundleResources.h"
#include "ExportFormat.h"
#include "GMBoolTransformer.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Sizes in pixels; the upper end keeps far inside what the export can render.
constexpr int kMinimumSize = 1;
constexpr int kMaximumSize = 20000;

// An unknown transformer name gives false, so the field that depends on it is disabled.
bool transformed(const QString& transformerName, qint64 value)
{
    const auto transformer = ValueTransformer::valueTransformerForName(transformerName);
    return transformer && transformer->transformedValue(value).toBool();
}

QSpinBox* sizeBox(QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setRange(kMinimumSize, kMaximumSize);
    box->setSuffix(QCoreApplication::translate("GMPreferencesController", " px"));
    box->setAccelerated(true);
    box->setMinimumWidth(90);
    return box;
}

// A missing picture gives an empty icon, and the pane is still added with its title.
QIcon applicationImage(const QString& name)
{
    const QString path = BundleResources::pathForResource(name + QStringLiteral(".png"));
    return path.isEmpty() ? QIcon() : QIcon(path);
}

} // namespace

GMPreferencesController::GMPreferencesController(AppSettings& settings, QWidget* parent)
    : PreferencesWindow(QStringLiteral("PreferencesFrame"), settings, parent), m_settings(settings)
{
    // Done before the panes exist, because updateEnabledStates() looks the transformers up by
    // name.
    registerValueTransformers();
}

GMPreferencesController::~GMPreferencesController() = default;

void GMPreferencesController::registerValueTransformers()
{
    // Makes value0Transformer to value4Transformer, each true for its own number alone:
    // value2Transformer gives true for 2 and false for 3. The numbers are the button ids of the
    // radio groups.
    for (int i = 0; i <= 4; ++i)
        ValueTransformer::setValueTransformer(std::make_shared<GMBoolTransformer>(QVariantList{qint64(i)}),
                                              QStringLiteral("value%1Transformer").arg(i));
}

void GMPreferencesController::setupToolbar()
{
    // Both panes come before the reload, which fills controls of both but checks just for the
    // export pane.
    buildExportPane();
    buildUpdatesPane();
    addView(m_exportView, tr("Export"), applicationImage(QStringLiteral("Export")));
    addView(m_updatesView, tr("Updates"), applicationImage(QStringLiteral("Updates")));
    reloadFromDefaults();
}

void GMPreferencesController::showEvent(QShowEvent* event)
{
    // Read again at each showing, so settings changed elsewhere while the window was hidden
    // appear.
    reloadFromDefaults();
    PreferencesWindow::showEvent(event);
}

void GMPreferencesController::buildExportPane()
{
    m_exportView = new QWidget;
    m_exportView->setObjectName(QStringLiteral("exportPreferenceView"));
    auto* outer = new QVBoxLayout(m_exportView);
    outer->setContentsMargins(20, 16, 20, 20);
    outer->setSpacing(14);
    // Each control writes its setting, except while the window reads them.
    auto write = [this](auto set) {
        // Takes an AppSettings setter and returns a slot that calls it with the control's new
        // value. The slot is generic, so numbers and text share it, and it tests m_loading when
        // the signal arrives, not when it is connected.
        return [this, set](auto value) {
            if (!m_loading)
                (m_settings.*set)(value);
        };
    };

    // Format and quality.
    auto* format = new QGroupBox(tr("Image format"), m_exportView);
    auto* formatLayout = new QFormLayout(format);
    formatLayout->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_fileFormat = new QComboBox(format);
    // The stored index travels as item data, since a row's position in the list need not equal it.
    for (const ExportFormat& row : ExportFormat::all())
        m_fileFormat->addItem(row.name, row.storedIndex);
    // Connected after the rows are in: the first addItem() moves the current index from -1 to 0,
    // which would write a setting and reach controls that are not made yet.
    connect(m_fileFormat, &QComboBox::currentIndexChanged, this, [this, w = write(&AppSettings::setOutputImageFormat)](int position) {
        w(m_fileFormat->itemData(position).toInt());
        updateEnabledStates();
    });
    formatLayout->addRow(tr("Format:"), m_fileFormat);
    auto* qualityRow = new QHBoxLayout;
    m_qualitySlider = new QSlider(Qt::Horizontal, format);
    m_qualitySlider->setRange(0, 100);
    m_qualitySlider->setMinimumWidth(180);
    m_quality = new QSpinBox(format);
    m_quality->setRange(0, 100);
    m_quality->setSuffix(QStringLiteral(" %"));
    // Slider and box drive each other. It settles because setValue() with an unchanged value emits
    // nothing: the slider at 80 sets the box to 80, whose signal leaves the slider as it is. Just
    // the box writes the setting, so a change is stored once.
    connect(m_qualitySlider, &QSlider::valueChanged, m_quality, &QSpinBox::setValue);
    connect(m_quality, &QSpinBox::valueChanged, m_qualitySlider, &QSlider::setValue);
    connect(m_quality, &QSpinBox::valueChanged, this, [w = write(&AppSettings::setOutputImageQuality)](int value) { w(value); });
    qualityRow->addWidget(m_qualitySlider, 1);
    qualityRow->addWidget(m_quality);
    formatLayout->addRow(tr("JPEG quality:"), qualityRow);
    outer->addWidget(format);

    // Size of dragged-out and shared images.
    auto* size = new QGroupBox(tr("Size of images dragged out or shared"), m_exportView);
    auto* sizeGrid = new QGridLayout(size);
    sizeGrid->setHorizontalSpacing(8);
    m_sizeMatrix = new QButtonGroup(this);
    const QStringList sizeTitles = {tr("Original size of the photo"), tr("Size shown in the window"),
                                    tr("Fixed height:"), tr("Fixed width:"), tr("Fixed width and height:")};
    // The position in the title list is at once button id, stored mode and grid row. Reordering
    // the titles would change what saved settings mean: 2 is the fixed height, and its box sits in
    // row 2.
    for (int i = 0; i < sizeTitles.size(); ++i) {
        auto* radio = new QRadioButton(sizeTitles[i], size);
        m_sizeMatrix->addButton(radio, i);
        sizeGrid->addWidget(radio, i, 0);
    }
    m_height = sizeBox(size);
    m_width = sizeBox(size);
    // Mode 4 has its own pair of boxes and settings, so its numbers stay apart from those of modes
    // 2 and 3.
    m_width2 = sizeBox(size);
    m_height2 = sizeBox(size);
    sizeGrid->addWidget(m_height, 2, 1);
    sizeGrid->addWidget(m_width, 3, 1);
    sizeGrid->addWidget(m_width2, 4, 1);
    auto* times = new QLabel(QStringLiteral("\u00d7"), size);
    sizeGrid->addWidget(times, 4, 2);
    sizeGrid->addWidget(m_height2, 4, 3);
    sizeGrid->setColumnStretch(4, 1);
    connect(m_sizeMatrix, &QButtonGroup::idToggled, this, [this, w = write(&AppSettings::setExportSizeModification)](int id, bool on) {
        // A switch emits twice, for the button going off and the one going on. Without this test
        // the old mode could be written.
        if (!on)
            return;
        w(id);
        updateEnabledStates();
    });
    connect(m_height, &QSpinBox::valueChanged, this, write(&AppSettings::setExportFixHeight));
    connect(m_width, &QSpinBox::valueChanged, this, write(&AppSettings::setExportFixWidth));
    connect(m_width2, &QSpinBox::valueChanged, this, write(&AppSettings::setExportFixWidth2));
    connect(m_height2, &QSpinBox::valueChanged, this, write(&AppSettings::setExportFixHeight2));
    outer->addWidget(size);

    // File name.
    auto* name = new QGroupBox(tr("Name of exported files"), m_exportView);
    auto* nameGrid = new QGridLayout(name);
    m_fileNameMatrix = new QButtonGroup(this);
    const QStringList nameTitles = {tr("Same as the photo"), tr("Add before the name:"), tr("Add after the name:")};
    // Again the position is the stored mode: 1 is the prefix, 2 the suffix, each with its text
    // field in the same row.
    for (int i = 0; i < nameTitles.size(); ++i) {
        auto* radio = new QRadioButton(nameTitles[i], name);
        m_fileNameMatrix->addButton(radio, i);
        nameGrid->addWidget(radio, i, 0);
    }
    // A prefix or suffix becomes part of a file name: no folder separators or control characters.
    const QRegularExpression safe(QStringLiteral("[^/\\x{0}-\\x{1f}\\x{7f}]{0,64}"));
    m_prependText = new QLineEdit(name);
    // The pattern accepts up to 64 characters and also none, so the field can be cleared.
    m_prependText->setValidator(new QRegularExpressionValidator(safe, m_prependText));
    m_appendText = new QLineEdit(name);
    m_appendText->setValidator(new QRegularExpressionValidator(safe, m_appendText));
    nameGrid->addWidget(m_prependText, 1, 1);
    nameGrid->addWidget(m_appendText, 2, 1);
    nameGrid->setColumnStretch(1, 1);
    connect(m_fileNameMatrix, &QButtonGroup::idToggled, this,
            [this, w = write(&AppSettings::setExportFilenameModification)](int id, bool on) {
                if (!on)
                    return;
                w(id);
                updateEnabledStates();
            });
    // Stored at each change of the text, without waiting for the field to lose focus.
    connect(m_prependText, &QLineEdit::textChanged, this, write(&AppSettings::setExportFilenamePrependText));
    connect(m_appendText, &QLineEdit::textChanged, this, write(&AppSettings::setExportFilenameAppendText));
    outer->addWidget(name);
    outer->addStretch();
}

void GMPreferencesController::buildUpdatesPane()
{
    m_updatesView = new QWidget;
    m_updatesView->setObjectName(QStringLiteral("updatesPreferenceView"));
    auto* outer = new QVBoxLayout(m_updatesView);
    outer->setContentsMargins(20, 20, 20, 24);
    outer->setSpacing(8);
    m_libraryCheck = new QCheckBox(tr("Check for frame library updates at start-up"), m_updatesView);
    auto* note = new QLabel(tr("New frames and corrections from the frame library service are offered "
                               "a few seconds after Gildmark starts."),
                            m_updatesView);
    note->setWordWrap(true);
    note->setIndent(24);
    note->setMinimumWidth(420);
    QPalette quiet = note->palette();
    // Uses the palette's placeholder colour, so the note looks quieter than the check box without
    // a fixed colour.
    quiet.setColor(QPalette::WindowText, quiet.color(QPalette::PlaceholderText));
    note->setPalette(quiet);
    // The write helper is local to the export pane, so the m_loading test is repeated here.
    connect(m_libraryCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_loading)
            m_settings.setLibraryCheckAtStartup(on);
    });
    outer->addWidget(m_libraryCheck);
    outer->addWidget(note);
    outer->addStretch();
}

void GMPreferencesController::reloadFromDefaults()
{
    // A window shown before setupToolbar() has no controls to fill.
    if (!m_exportView)
        return;
    // Without this flag, values adjusted for display would replace the stored ones. A stored width
    // of 50000 shows as 20000 but stays 50000 until the user changes the field.
    m_loading = true;
    const AppSettings& s = m_settings;
    auto clampSize = [](int v) { return std::clamp(v, kMinimumSize, kMaximumSize); };
    m_fileFormat->setCurrentIndex(ExportFormat::positionForIndex(s.outputImageFormat()));
    m_quality->setValue(std::clamp(s.outputImageQuality(), 0, 100));
    // Any other mode means fixed width and height.
    const int sizeMode = s.exportSizeModification();
    // The range test also keeps button() from returning null for an unknown id: a stored 7 or -1
    // checks button 4.
    m_sizeMatrix->button(sizeMode >= 0 && sizeMode <= 3 ? sizeMode : 4)->setChecked(true);
    m_height->setValue(clampSize(s.exportFixHeight()));
    m_width->setValue(clampSize(s.exportFixWidth()));
    m_width2->setValue(clampSize(s.exportFixWidth2()));
    m_height2->setValue(clampSize(s.exportFixHeight2()));
    const int nameMode = s.exportFilenameModification();
    // Here an unknown mode falls back to 0, the photo's own name: a stored 5 checks the first
    // button.
    m_fileNameMatrix->button(nameMode >= 0 && nameMode <= 2 ? nameMode : 0)->setChecked(true);
    m_prependText->setText(s.exportFilenamePrependText());
    m_appendText->setText(s.exportFilenameAppendText());
    m_libraryCheck->setChecked(s.libraryCheckAtStartup());
    m_loading = false;
    // Called outright, because controls that already held the loaded values emitted no signal.
    updateEnabledStates();
}

void GMPreferencesController::updateEnabledStates()
{
    // Goes by the stored index in the item data, not by the row's position. The slider follows the
    // box.
    m_quality->setEnabled(ExportFormat::forIndex(m_fileFormat->currentData().toLongLong()).hasQuality);
    m_qualitySlider->setEnabled(m_quality->isEnabled());
    // The id is -1 while no button is checked, as can happen during the first load; no transformer
    // matches it, so the fields are disabled.
    const qint64 size = m_sizeMatrix->checkedId();
    m_height->setEnabled(transformed(QStringLiteral("value2Transformer"), size));
    m_width->setEnabled(transformed(QStringLiteral("value3Transformer"), size));
    // Mode 4 enables this pair together, while modes 2 and 3 enable one box each and modes 0 and 1
    // none.
    m_width2->setEnabled(transformed(QStringLiteral("value4Transformer"), size));
    m_height2->setEnabled(m_width2->isEnabled());
    const qint64 name = m_fileNameMatrix->checkedId();
    // The same transformers serve the name modes: 1 enables the prefix, 2 the suffix and 0
    // neither.
    m_prependText->setEnabled(transformed(QStringLiteral("value1Transformer"), name));
    m_appendText->setEnabled(transformed(QStringLiteral("value2Transformer"), name));
}
