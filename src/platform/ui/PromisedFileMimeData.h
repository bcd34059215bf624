#pragma once

#include <QMimeData>
#include <QUrl>

#include <functional>

// Drag data that promises one file. Other programs get a file URL
// ("text/uri-list"): the file is written only when a drop target first asks
// for the URL, into a fresh temporary folder (TemporaryFolders), so it exists
// when the target reads it, and a drag that ends without a drop writes
// nothing. The writer runs inside that first request; it may keep the event
// loop turning while it waits for a worker, but must return with the file
// complete. A failed write offers no URL (and is not tried again).
//
// A target that takes file promises (kFilePromiseMimeType) names a folder of
// its own instead: namesOfPromisedFilesDroppedAtDestination answers the file's
// name and has it written there; the target waits for the file to be complete.
// Main thread only.
class PromisedFileMimeData : public QMimeData {
    Q_OBJECT
public:
    // The file's name, asked for when the file is first needed.
    using NameProvider = std::function<QString()>;
    // Writes the complete file at the path; false when it could not.
    using Writer = std::function<bool(const QString& path)>;

    // Offered beside the URL list by drags that can write into a folder the target names.
    static inline const QString kFilePromiseMimeType = QStringLiteral("application/x-gildmark-file-promise");

    PromisedFileMimeData(NameProvider name, Writer writer);
    ~PromisedFileMimeData() override;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    // The promised file's name (asked of the provider once).
    QString promisedFileName() const;
    // Writes the file into the folder and answers its name; empty when it
    // could not be written.
    QStringList namesOfPromisedFilesDroppedAtDestination(const QString& folder);

    // Whether a target asked for the file.
    bool wasRequested() const { return m_requested; }

signals:
    // The promised file was written (or could not be: an empty path).
    void fileWritten(const QString& path);

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    void produce() const;

    NameProvider m_name;
    Writer m_writer;
    mutable bool m_requested = false;
    mutable bool m_producing = false;
    mutable QUrl m_url;
    mutable QString m_fileName;
};
