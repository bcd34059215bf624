/*
 * Copies the text attributes of one record into selectable labels laid out as a form. The
 * constructor builds the window once; showRecord then fills the labels, reading each attribute by
 * its key at that moment. No pointer to the record is kept, so a later change or deletion of it
 * appears here after another showRecord call. The web address lives only in its label, and the
 * Open button just emits a signal.
 */
#include "GMLibraryDetailsPanel.h"

#include "ManagedObject.h"
#include "ViewExtras.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

QLabel* field(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText); // names and texts come from library files
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    label->setMinimumWidth(220);
    return label;
}

// Reads one attribute as text. The key is looked up in the record's entity first, so a record of a
// kind that lacks the attribute gives an empty field and valueForKey is not reached.
QString text(const ManagedObject* record, const char* key)
{
    if (!record || record->isDeleted() || record->entity().attributeIndex(QString::fromLatin1(key)) < 0)
        return {};
    return record->valueForKey(QString::fromLatin1(key)).toString();
}

} // namespace

GMLibraryDetailsPanel::GMLibraryDetailsPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    setWindowTitle(tr("Details"));
    // A tool window may have no close button: the keys close it.
    qm_closeWithKeys(this);
    auto* form = new QFormLayout(this);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
    m_name = field(this);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);
    m_description = field(this);
    m_author = field(this);
    m_catalog = field(this);
    m_url = field(this);
    m_urlButton = new QPushButton(tr("Open"), this);
    m_urlButton->setEnabled(false);
    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(m_url, 1);
    urlRow->addWidget(m_urlButton, 0, Qt::AlignTop);
    form->addRow(tr("Name:"), m_name);
    form->addRow(tr("Description:"), m_description);
    form->addRow(tr("Author:"), m_author);
    form->addRow(tr("Catalog number:"), m_catalog);
    form->addRow(tr("Web page:"), urlRow);
    connect(m_urlButton, &QPushButton::clicked, this, &GMLibraryDetailsPanel::urlButtonClicked);
}

void GMLibraryDetailsPanel::showRecord(ManagedObject* record)
{
    m_name->setText(text(record, "name"));
    m_description->setText(text(record, "adescription"));
    m_author->setText(text(record, "author"));
    m_catalog->setText(text(record, "catalogRef"));
    m_url->setText(text(record, "url"));
    // Reads the label just filled above, so it has to come after it: a record without an address
    // leaves the button disabled.
    m_urlButton->setEnabled(!m_url->text().isEmpty());
}

QString GMLibraryDetailsPanel::nameText() const
{
    return m_name->text();
}

QString GMLibraryDetailsPanel::authorText() const
{
    return m_author->text();
}

QString GMLibraryDetailsPanel::catalogText() const
{
    return m_catalog->text();
}
