/*
 * Lets the user choose paper size and orientation for a page layout. The constructor fills the
 * controls from the given layout, and pageLayout() builds the result from a copy of that layout
 * and the current choices. Entries of m_sizes and of the combo box share their indexes, so both
 * must be filled in the same order. The owner reads the result after accepting; cancelling changes
 * nothing.
 */
#include "GMPageSetupPanel.h"

#include "ViewExtras.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPageSize>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// "A4 (210 × 297 mm)", "Letter (8.5 × 11 in)": in the units the size is defined in.
QString paperTitle(const QPageSize& size)
{
    const bool inches = size.definitionUnits() == QPageSize::Inch;
    const QSizeF measures = size.size(inches ? QPageSize::Inch : QPageSize::Millimeter);
    const QLocale locale;
    // Four significant digits keep 8.5 as it is and drop longer fractions. Passing all the strings
    // in one arg() call keeps a percent sign in a paper name from being taken for a placeholder.
    return GMPageSetupPanel::tr("%1 (%2 × %3 %4)")
        .arg(size.name(), locale.toString(measures.width(), 'g', 4), locale.toString(measures.height(), 'g', 4),
             inches ? QStringLiteral("in") : QStringLiteral("mm"));
}

} // namespace

QList<QPageSize::PageSizeId> GMPageSetupPanel::offeredPaperSizes()
{
    return {QPageSize::A3,     QPageSize::A4,      QPageSize::A5,      QPageSize::B5,
            QPageSize::Letter, QPageSize::Legal,   QPageSize::Tabloid, QPageSize::Executive};
}

// An invalid layout is replaced by A4 portrait without margins, so the controls have a real size
// to show.
GMPageSetupPanel::GMPageSetupPanel(const QPageLayout& layout, QWidget* parent)
    : QDialog(parent), m_layout(layout.isValid() ? layout : QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, {}))
{
    setObjectName(QStringLiteral("PageSetupPanel"));
    setWindowTitle(tr("Page Setup"));
    qm_closeWithKeys(this); // Ctrl+W as well as Escape

    m_paperSize = new QComboBox(this);
    m_paperSize->setObjectName(QStringLiteral("paperSize"));
    for (QPageSize::PageSizeId id : offeredPaperSizes())
        m_sizes.append(QPageSize(id));
    // A size outside the offered ones is added at the end, so that the panel can show it and
    // accepting keeps it. A layout on A6, for instance, becomes entry 8, after the eight offered
    // at 0 to 7.
    if (!m_sizes.contains(m_layout.pageSize()))
        m_sizes.append(m_layout.pageSize());
    for (const QPageSize& size : m_sizes)
        m_paperSize->addItem(paperTitle(size));
    m_paperSize->setCurrentIndex(int(m_sizes.indexOf(m_layout.pageSize())));

    m_portrait = new QRadioButton(tr("Portrait"), this);
    m_portrait->setObjectName(QStringLiteral("portrait"));
    m_landscape = new QRadioButton(tr("Landscape"), this);
    m_landscape->setObjectName(QStringLiteral("landscape"));
    auto* orientations = new QButtonGroup(this);
    orientations->addButton(m_portrait);
    orientations->addButton(m_landscape);
    (m_layout.orientation() == QPageLayout::Landscape ? m_landscape : m_portrait)->setChecked(true);
    auto* orientationRow = new QHBoxLayout;
    orientationRow->addWidget(m_portrait);
    orientationRow->addWidget(m_landscape);
    orientationRow->addStretch();

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->addRow(tr("Paper size:"), m_paperSize);
    form->addRow(tr("Orientation:"), orientationRow);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 14);
    outer->setSpacing(16);
    outer->addLayout(form);
    outer->addWidget(buttons);
    // Taken once the layouts are filled, so the fixed size fits the finished contents.
    setFixedSize(sizeHint());
}

QPageLayout GMPageSetupPanel::pageLayout() const
{
    // Starting from the given layout carries over what the panel has no control for, such as
    // margins and units.
    QPageLayout layout = m_layout;
    // With no current entry the index is -1 and value() returns an invalid size; the layout then
    // keeps its own.
    const QPageSize size = m_sizes.value(m_paperSize->currentIndex());
    if (size.isValid())
        layout.setPageSize(size);
    layout.setOrientation(m_landscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
    return layout;
}
