#pragma once

#include "LibraryUpdateProtocol.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QVariantMap>

// A published root as the library server serves it (standard/, vantor/,
// graphics/), filled record by record by the tests.
class PublishedLibrary {
public:
    explicit PublishedLibrary(const QString& root);

    QString root() const { return m_root; }
    QString folder(bool vantor) const;

    // Writes a record file "<stamp>-<guid>" of the kind; answers its name.
    QString publish(bool vantor, LibraryUpdateProtocol::RecordKind kind, const QString& stamp,
                    const QVariantMap& record);
    // Writes a file of the kind's folder under any name with any bytes.
    void publishRaw(bool vantor, LibraryUpdateProtocol::RecordKind kind, const QString& name, const QByteArray& bytes);
    // An image: its record under FrameImages and its bytes under graphics/.
    void publishImage(const QString& guid, const QByteArray& bytes, const QString& displayName = QString(),
                      bool vantor = false);

    // A small picture as PNG bytes.
    static QByteArray png(const QColor& color, const QSize& size = QSize(16, 8));

    static QVariantMap collection(const QString& guid, const QString& name, const QString& iconGuid = QString());
    static QVariantMap set(const QString& guid, const QString& name, const QString& collectionGuid,
                           const QString& iconGuid = QString());
    // A moulding whose four sides are the given image GUIDs.
    static QVariantMap moulding(const QString& guid, const QString& name, const QString& setGuid,
                                const QStringList& sideImages);
    static QVariantMap mat(const QString& guid, const QString& name, const QString& setGuid, const QColor& color);

private:
    QString m_root;
};
