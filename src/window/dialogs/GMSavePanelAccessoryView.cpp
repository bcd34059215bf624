/*
 * Shows the state of the export options controller and sends the user's edits back to it. An edit
 * goes to a setter of the controller; its change signals then call refresh(), which reloads every
 * control from the controller, so no option is stored in the view itself. refresh() blocks the
 * signals of the pop-ups and the slider, so that showing a value is not taken for an edit. Text
 * fields are read when editing finishes, the slider when it is released or moved without dragging.
 */
#include "GMSavePanelAccessoryView.h"

#include "ExportFormat.h"
#include "GMSavePanelAccessoryViewController.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

namespace {

QString numberText(double value)
{
    // At most two fraction digits, no trailing zeros.
    QString text = QString::number(value, 'f', 2);
    // The decimal point is tested first because zeros may be cut only after it: "2.50" becomes
    // "2.5" and "300.00" becomes "300", while a text without a point, such as "inf", stays whole.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

} // namespace

GMSavePanelAccessoryView::GMSavePanelAccessoryView(GMSavePanelAccessoryViewController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("GMSavePanelAccessoryView"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 8, 0, 0);

    m_format = new QComboBox(this);
    // Each item carries the format's stored index as its data, because the position in the pop-up
    // need not be the same number. The activated handler reads the data, and refresh() goes the
    // other way with positionForIndex.
    for (const ExportFormat& row : ExportFormat::all())
        m_format->addItem(row.name, row.storedIndex);
    m_qualityLabel = new QLabel(tr("Quality:"), this);
    m_quality = new QSlider(Qt::Horizontal, this);
    m_quality->setRange(0, 100);
    grid->addWidget(new QLabel(tr("Format:"), this), 0, 0);
    grid->addWidget(m_format, 0, 1);
    // The number beside the slider follows it while it is dragged.
    m_qualityValue = new QLabel(this);
    // Room for the widest value is reserved, so the row does not shift when the number goes from 9
    // to 100.
    m_qualityValue->setMinimumWidth(m_qualityValue->fontMetrics().horizontalAdvance(QStringLiteral("100")) + 4);
    m_qualityValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(m_quality, &QSlider::valueChanged, m_qualityValue,
            [this](int value) { m_qualityValue->setNum(value); });
    grid->addWidget(m_qualityLabel, 0, 2);
    grid->addWidget(m_quality, 0, 3);
    grid->addWidget(m_qualityValue, 0, 4, Qt::AlignLeft);

    m_sizeMode = new QComboBox(this);
    m_sizeMode->addItems({tr("Original size"), tr("Custom proportional"), tr("Custom")});
    m_units = new QComboBox(this);
    m_units->addItems({tr("pixels"), tr("inches"), tr("cm"), tr("mm")});
    grid->addWidget(new QLabel(tr("Size:"), this), 1, 0);
    grid->addWidget(m_sizeMode, 1, 1);
    grid->addWidget(new QLabel(tr("Units:"), this), 1, 2);
    grid->addWidget(m_units, 1, 3);

    m_width = new QLineEdit(this);
    m_height = new QLineEdit(this);
    m_dpi = new QLineEdit(this);
    for (QLineEdit* field : {m_width, m_height, m_dpi})
        field->setMaximumWidth(90);
    grid->addWidget(new QLabel(tr("Width:"), this), 2, 0);
    grid->addWidget(m_width, 2, 1);
    grid->addWidget(new QLabel(tr("Height:"), this), 2, 2);
    grid->addWidget(m_height, 2, 3);
    grid->addWidget(new QLabel(tr("Resolution:"), this), 3, 0);
    auto* dpiRow = new QHBoxLayout;
    dpiRow->addWidget(m_dpi);
    dpiRow->addWidget(new QLabel(tr("pixels/inch"), this));
    dpiRow->addStretch();
    grid->addLayout(dpiRow, 3, 1);

    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(80);
    m_progress->setMaximumHeight(10);
    m_fileSize = new QLabel(this);
    // QLabel would otherwise guess from the text whether it is rich text.
    m_fileSize->setTextFormat(Qt::PlainText);
    grid->addWidget(new QLabel(tr("File size:"), this), 3, 2);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(m_fileSize);
    sizeRow->addWidget(m_progress);
    sizeRow->addStretch();
    grid->addLayout(sizeRow, 3, 3, 1, 2);
    grid->setColumnStretch(4, 1);

    // activated is sent for a choice by the user, not for setCurrentIndex, so refresh() cannot
    // trigger it.
    connect(m_format, &QComboBox::activated, controller, [this, controller](int position) {
        controller->setFileFormatIndex(m_format->itemData(position).toLongLong());
    });
    // During a drag nothing goes to the controller; sliderReleased hands over the final value
    // once. Keyboard steps and clicks that move the slider without holding it arrive here
    // directly. The slider counts 0 to 100, the controller 0 to 1: 85 is passed as 0.85.
    connect(m_quality, &QSlider::valueChanged, controller, [this, controller](int value) {
        if (!m_quality->isSliderDown())
            controller->setQuality(value / 100.0);
    });
    connect(m_quality, &QSlider::sliderReleased, controller, [this, controller] {
        controller->setQuality(m_quality->value() / 100.0);
    });
    connect(m_sizeMode, &QComboBox::activated, controller, [controller](int index) {
        controller->setImageSizePopUpIndex(index);
    });
    connect(m_units, &QComboBox::activated, controller, [controller](int index) {
        controller->setUnitsPopUpIndex(index);
    });
    connect(m_width, &QLineEdit::editingFinished, this, [this] { fieldEdited(m_width, QStringLiteral("width")); });
    connect(m_height, &QLineEdit::editingFinished, this, [this] { fieldEdited(m_height, QStringLiteral("height")); });
    connect(m_dpi, &QLineEdit::editingFinished, this, [this] { fieldEdited(m_dpi, QStringLiteral("dpi")); });

    // A loop over a braced list needs elements of one type, so the signals are grouped by their
    // signature. refresh() takes no arguments and simply drops what they carry.
    for (auto signal : {&GMSavePanelAccessoryViewController::widthChanged,
                        &GMSavePanelAccessoryViewController::heightChanged,
                        &GMSavePanelAccessoryViewController::dpiChanged,
                        &GMSavePanelAccessoryViewController::qualityChanged})
        connect(controller, signal, this, &GMSavePanelAccessoryView::refresh);
    for (auto signal : {&GMSavePanelAccessoryViewController::fileFormatIndexChanged,
                        &GMSavePanelAccessoryViewController::imageSizePopUpIndexChanged,
                        &GMSavePanelAccessoryViewController::unitsPopUpIndexChanged})
        connect(controller, signal, this, &GMSavePanelAccessoryView::refresh);
    connect(controller, &GMSavePanelAccessoryViewController::fileSizeChanged, this, &GMSavePanelAccessoryView::refresh);
    connect(controller, &GMSavePanelAccessoryViewController::estimateChanged, this,
            &GMSavePanelAccessoryView::refresh);
    refresh();
}

void GMSavePanelAccessoryView::fieldEdited(QLineEdit* field, const QString& key)
{
    const QString text = field->text().trimmed();
    // An emptied field is no number to parse: the controller decides what a missing value means
    // for this key and is then told that a field was edited.
    if (text.isEmpty()) {
        m_controller->setNilValueForKey(key);
        m_controller->textFieldEdited();
        return;
    }
    bool ok = false;
    // The user's locale is tried first, then the plain form with a decimal point, which numberText
    // also writes. Where the comma is the decimal sign, "2,5" is read by the first attempt as 2.5.
    double value = QLocale().toDouble(text, &ok);
    if (!ok)
        value = text.toDouble(&ok);
    // The parser accepts words such as "inf" and "nan" as numbers, so success alone is not enough.
    if (!ok || !std::isfinite(value)) {
        refresh(); // back to the value the options hold
        return;
    }
    // Width and height pass through the controller's validators before they are set. A value equal
    // to the one held is not set again and ends in the refresh() below.
    if (key == QLatin1String("width") && value != m_controller->width())
        m_controller->setWidth(GMSavePanelAccessoryViewController::validateWidth(value));
    else if (key == QLatin1String("height") && value != m_controller->height())
        m_controller->setHeight(GMSavePanelAccessoryViewController::validateHeight(value));
    else if (key == QLatin1String("dpi") && value != m_controller->dpi())
        m_controller->setDpi(value);
    else
        refresh();
}

void GMSavePanelAccessoryView::refresh()
{
    const QSignalBlocker b1(m_format), b2(m_quality), b3(m_sizeMode), b4(m_units);
    m_format->setCurrentIndex(ExportFormat::positionForIndex(m_controller->fileFormatIndex()));
    // Rounding matters because 0.29 * 100 is slightly below 29 in floating point; plain truncation
    // would show 28 and a later release of the slider would store it.
    m_quality->setValue(int(std::lround(m_controller->quality() * 100)));
    // The slider's signals are blocked here, so its link to the number label does not run and the
    // label is set by hand.
    m_qualityValue->setNum(m_quality->value());
    m_quality->setVisible(m_controller->showQuality());
    m_qualityLabel->setVisible(m_controller->showQuality());
    m_qualityValue->setVisible(m_controller->showQuality());
    // A value outside the items is shown as the nearest one: 5 selects item 2, and a negative
    // value item 0.
    m_sizeMode->setCurrentIndex(int(std::clamp<qint64>(m_controller->imageSizePopUpIndex(), 0, 2)));
    m_units->setCurrentIndex(int(std::clamp<qint64>(m_controller->unitsPopUpIndex(), 0, 3)));
    m_width->setEnabled(m_controller->enableWidthHeight());
    m_height->setEnabled(m_controller->enableWidthHeight());
    // Text being typed is left alone when another option or the estimate changes. setText clears
    // the modified flag, so a focused field without new typing still follows the controller.
    if (!m_width->hasFocus() || !m_width->isModified())
        m_width->setText(numberText(m_controller->width()));
    if (!m_height->hasFocus() || !m_height->isModified())
        m_height->setText(numberText(m_controller->height()));
    if (!m_dpi->hasFocus() || !m_dpi->isModified())
        m_dpi->setText(numberText(m_controller->dpi()));
    m_fileSize->setText(m_controller->fileSize());
    // Until the first part is done the bar moves on its own: an empty bar
    // beside "Calculating..." would look like a blank box.
    m_progress->setVisible(m_controller->isEstimating());
    const int progress = int(m_controller->estimateProgress());
    // A range of 0 to 0 turns the bar into a busy indicator. Progress 0 gives that range; progress
    // 35 gives 0 to 100 with the bar at 35.
    m_progress->setRange(0, progress > 0 ? 100 : 0);
    m_progress->setValue(progress);
}
