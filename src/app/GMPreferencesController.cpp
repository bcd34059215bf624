#include "GMPreferencesController.h"

#include "BundleResources.h"
#include "ExportFormat.h"
#include "GMBoolTransformer.h"
#include "UserDefaults.h"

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

const QString kQuality = QStringLiteral("OutputImageQuality");
const QString kFormat = QStringLiteral("OutputImageFormat");
const QString kSizeModification = QStringLiteral("ExportSizeModification");
const QString kFixWidth = QStringLiteral("ExportFixWidth");
const QString kFixHeight = QStringLiteral("ExportFixHeight");
const QString kFixWidth2 = QStringLiteral("ExportFixWidth2");
const QString kFixHeight2 = QStringLiteral("ExportFixHeight2");
const QString kFilenameModification = QStringLiteral("ExportFilenameModification");
const QString kPrependText = QStringLiteral("ExportFilenamePrependText");
const QString kAppendText = QStringLiteral("ExportFilenameAppendText");
const QString kLibraryCheck = QStringLiteral("LibraryCheckAtStartup");

// Sizes in pixels; the upper end keeps far inside what the export can render.
constexpr int kMinimumSize = 1;
constexpr int kMaximumSize = 20000;

QPointer<GMPreferencesController> g_shared;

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

QIcon applicationImage(const QString& name)
{
    const QString path = BundleResources::pathForResource(name + QStringLiteral(".png"));
    return path.isEmpty() ? QIcon() : QIcon(path);
}

} // namespace

GMPreferencesController* GMPreferencesController::sharedPreferencesController()
{
    if (!g_shared) {
        g_shared = new GMPreferencesController;
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, g_shared.data(), [] { delete g_shared.data(); });
    }
    return g_shared;
}

GMPreferencesController::GMPreferencesController(QWidget* parent)
    : PreferencesWindow(QStringLiteral("PreferencesFrame"), parent)
{
    registerValueTransformers();
}

GMPreferencesController::~GMPreferencesController() = default;

void GMPreferencesController::registerValueTransformers()
{
    for (int i = 0; i <= 4; ++i)
        ValueTransformer::setValueTransformer(std::make_shared<GMBoolTransformer>(QVariantList{qint64(i)}),
                                              QStringLiteral("value%1Transformer").arg(i));
}

void GMPreferencesController::setupToolbar()
{
    buildExportPane();
    buildUpdatesPane();
    addView(m_exportView, tr("Export"), applicationImage(QStringLiteral("Export")));
    addView(m_updatesView, tr("Updates"), applicationImage(QStringLiteral("Updates")));
    reloadFromDefaults();
}

void GMPreferencesController::showEvent(QShowEvent* event)
{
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
    UserDefaults& defaults = UserDefaults::standard();
    auto write = [this, &defaults](const QString& key) {
        return [this, key, &defaults](const QVariant& value) {
            if (!m_loading)
                defaults.setValue(value, key);
        };
    };

    // Format and quality.
    auto* format = new QGroupBox(tr("Image format"), m_exportView);
    auto* formatLayout = new QFormLayout(format);
    formatLayout->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_fileFormat = new QComboBox(format);
    for (const ExportFormat& row : ExportFormat::all())
        m_fileFormat->addItem(row.name, row.storedIndex);
    connect(m_fileFormat, &QComboBox::currentIndexChanged, this, [this, w = write(kFormat)](int position) {
        w(m_fileFormat->itemData(position).toLongLong());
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
    connect(m_qualitySlider, &QSlider::valueChanged, m_quality, &QSpinBox::setValue);
    connect(m_quality, &QSpinBox::valueChanged, m_qualitySlider, &QSlider::setValue);
    connect(m_quality, &QSpinBox::valueChanged, this, [w = write(kQuality)](int value) { w(qint64(value)); });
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
    for (int i = 0; i < sizeTitles.size(); ++i) {
        auto* radio = new QRadioButton(sizeTitles[i], size);
        m_sizeMatrix->addButton(radio, i);
        sizeGrid->addWidget(radio, i, 0);
    }
    m_height = sizeBox(size);
    m_width = sizeBox(size);
    m_width2 = sizeBox(size);
    m_height2 = sizeBox(size);
    sizeGrid->addWidget(m_height, 2, 1);
    sizeGrid->addWidget(m_width, 3, 1);
    sizeGrid->addWidget(m_width2, 4, 1);
    auto* times = new QLabel(QStringLiteral("\u00d7"), size);
    sizeGrid->addWidget(times, 4, 2);
    sizeGrid->addWidget(m_height2, 4, 3);
    sizeGrid->setColumnStretch(4, 1);
    connect(m_sizeMatrix, &QButtonGroup::idToggled, this, [this, w = write(kSizeModification)](int id, bool on) {
        if (!on)
            return;
        w(qint64(id));
        updateEnabledStates();
    });
    connect(m_height, &QSpinBox::valueChanged, this, [w = write(kFixHeight)](int v) { w(qint64(v)); });
    connect(m_width, &QSpinBox::valueChanged, this, [w = write(kFixWidth)](int v) { w(qint64(v)); });
    connect(m_width2, &QSpinBox::valueChanged, this, [w = write(kFixWidth2)](int v) { w(qint64(v)); });
    connect(m_height2, &QSpinBox::valueChanged, this, [w = write(kFixHeight2)](int v) { w(qint64(v)); });
    outer->addWidget(size);

    // File name.
    auto* name = new QGroupBox(tr("Name of exported files"), m_exportView);
    auto* nameGrid = new QGridLayout(name);
    m_fileNameMatrix = new QButtonGroup(this);
    const QStringList nameTitles = {tr("Same as the photo"), tr("Add before the name:"), tr("Add after the name:")};
    for (int i = 0; i < nameTitles.size(); ++i) {
        auto* radio = new QRadioButton(nameTitles[i], name);
        m_fileNameMatrix->addButton(radio, i);
        nameGrid->addWidget(radio, i, 0);
    }
    // A prefix or suffix becomes part of a file name: no folder separators or control characters.
    const QRegularExpression safe(QStringLiteral("[^/\\x{0}-\\x{1f}\\x{7f}]{0,64}"));
    m_prependText = new QLineEdit(name);
    m_prependText->setValidator(new QRegularExpressionValidator(safe, m_prependText));
    m_appendText = new QLineEdit(name);
    m_appendText->setValidator(new QRegularExpressionValidator(safe, m_appendText));
    nameGrid->addWidget(m_prependText, 1, 1);
    nameGrid->addWidget(m_appendText, 2, 1);
    nameGrid->setColumnStretch(1, 1);
    connect(m_fileNameMatrix, &QButtonGroup::idToggled, this,
            [this, w = write(kFilenameModification)](int id, bool on) {
                if (!on)
                    return;
                w(qint64(id));
                updateEnabledStates();
            });
    connect(m_prependText, &QLineEdit::textChanged, this, [w = write(kPrependText)](const QString& t) { w(t); });
    connect(m_appendText, &QLineEdit::textChanged, this, [w = write(kAppendText)](const QString& t) { w(t); });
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
    quiet.setColor(QPalette::WindowText, quiet.color(QPalette::PlaceholderText));
    note->setPalette(quiet);
    connect(m_libraryCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_loading)
            UserDefaults::standard().setValue(on, kLibraryCheck);
    });
    outer->addWidget(m_libraryCheck);
    outer->addWidget(note);
    outer->addStretch();
}

void GMPreferencesController::reloadFromDefaults()
{
    if (!m_exportView)
        return;
    m_loading = true;
    const UserDefaults& d = UserDefaults::standard();
    auto clampSize = [](qint64 v) { return int(std::clamp<qint64>(v, kMinimumSize, kMaximumSize)); };
    m_fileFormat->setCurrentIndex(ExportFormat::positionForIndex(d.integerForKey(kFormat)));
    m_quality->setValue(int(std::clamp<qint64>(d.integerForKey(kQuality), 0, 100)));
    // Any other mode means fixed width and height.
    const qint64 sizeMode = d.integerForKey(kSizeModification);
    m_sizeMatrix->button(sizeMode >= 0 && sizeMode <= 3 ? int(sizeMode) : 4)->setChecked(true);
    m_height->setValue(clampSize(d.integerForKey(kFixHeight)));
    m_width->setValue(clampSize(d.integerForKey(kFixWidth)));
    m_width2->setValue(clampSize(d.integerForKey(kFixWidth2)));
    m_height2->setValue(clampSize(d.integerForKey(kFixHeight2)));
    const qint64 nameMode = d.integerForKey(kFilenameModification);
    m_fileNameMatrix->button(nameMode >= 0 && nameMode <= 2 ? int(nameMode) : 0)->setChecked(true);
    m_prependText->setText(d.stringForKey(kPrependText));
    m_appendText->setText(d.stringForKey(kAppendText));
    m_libraryCheck->setChecked(d.boolForKey(kLibraryCheck));
    m_loading = false;
    updateEnabledStates();
}

void GMPreferencesController::updateEnabledStates()
{
    m_quality->setEnabled(ExportFormat::forIndex(m_fileFormat->currentData().toLongLong()).hasQuality);
    m_qualitySlider->setEnabled(m_quality->isEnabled());
    const qint64 size = m_sizeMatrix->checkedId();
    m_height->setEnabled(transformed(QStringLiteral("value2Transformer"), size));
    m_width->setEnabled(transformed(QStringLiteral("value3Transformer"), size));
    m_width2->setEnabled(transformed(QStringLiteral("value4Transformer"), size));
    m_height2->setEnabled(m_width2->isEnabled());
    const qint64 name = m_fileNameMatrix->checkedId();
    m_prependText->setEnabled(transformed(QStringLiteral("value1Transformer"), name));
    m_appendText->setEnabled(transformed(QStringLiteral("value2Transformer"), name));
}
