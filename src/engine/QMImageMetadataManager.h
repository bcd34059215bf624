#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

class QAction;
class QObject;

// The photo-metadata placeholders text overlays may carry ("{{File name}}",
// "{{EXIF long date}}", ...): their names, their values for one photo's
// metadata tree, the menu offering them and the replacement in a text.
// Made by the design for each imported photo; its values never change after
// setMetadata, so processTemplateString may be called from any thread.
class QMImageMetadataManager {
public:
    QMImageMetadataManager();

    // The tags of the nine placeholders, in menu order.
    static QList<long> tags();
    // The tag as four zero-padded digits ("0005").
    static QString keyForTag(long tag);
    // "{{<display name>}}", or an empty string for a tag without placeholder.
    QString templateStringForTag(long tag) const;
    // The tag's value for the current metadata, or a null string.
    QString metadataValueForTag(long tag) const;

    QVariantMap metadata() const { return m_metadata; }
    void setMetadata(const QVariantMap& metadata);

    // The menu for choosing a placeholder, as its items (the window puts them
    // in its pop-up): "Select" (tag -1), then one item per placeholder titled
    // with its display name; each action's data() holds its tag. The parent
    // owns them.
    QList<QAction*> menuForMetadataSelection(QObject* parent) const;
    static QAction* menuItemWithTitle(const QString& title, long tag, QObject* parent);

    // The text with every placeholder of the value table replaced by its value
    // (empty when the photo lacks it), in one pass: inserted values are never
    // scanned again. A null text gives a null text.
    QString processTemplateString(const QString& text) const;

private:
    QMap<QString, QString> m_templateTextForTags;   // key text -> display name
    QMap<QString, QString> m_valueForTemplate;       // placeholder text -> value
    QVariantMap m_metadata;
};
