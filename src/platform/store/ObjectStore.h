#pragma once

#include "GMError.h"
#include "ObjectModel.h"

#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class ManagedObject;
class ManagedObjectContext;
class SqliteDatabase;

// Where a context's records live: an SQLite file or memory only.
//
// File layout: one table per entity, named after it, with an integer "id" key,
// one typed column per attribute and one column per to-one relationship holding
// the other record's id; a to-many relationship whose inverse is also to-many
// gets a two-column link table "<Entity>_<relationship>". Typed columns keep the
// file readable with any SQLite tool, make loading a plain scan per entity (the
// whole graph is loaded at open) and let a save rewrite exactly the changed rows.
// Attributes added to the model later become new columns when an older file opens.
// The table "GMStoreMetadata" holds the store's metadata as typed key-value rows.
// A writable store file logs its saves ahead ("-wal" and "-shm" files beside it
// while it is open), and the log is copied into the file (checkpointed) on a
// worker thread with a connection of its own, so neither a save nor the disk
// syncs of a checkpoint hold up the main thread. A file that forbids writing
// is only read.
class ObjectStore {
public:
    // Opens or creates the store file. A file whose permissions forbid writing
    // opens read-only; its saves fail until the permissions allow writing. A
    // database that is not a store of this model is refused and left as it is.
    static std::shared_ptr<ObjectStore> openSQLite(const QString& path, std::shared_ptr<const ObjectModel> model,
                                                   GMError* error = nullptr);
    // A store whose records live only as long as the process.
    static std::shared_ptr<ObjectStore> inMemory(std::shared_ptr<const ObjectModel> model);
    // Turns a store file no one has open into one self-contained file, as the
    // stores shipped with the program must be: what its write-ahead log holds
    // is moved into it, the log goes, and the file switches to a rollback
    // journal, so it can be copied alone and read where nothing can be written
    // beside it. (Opened for writing, a store logs ahead again.)
    static bool writeAsSingleFile(const QString& path, GMError* error = nullptr);
    ~ObjectStore();

    bool isInMemory() const { return !m_db; }
    QString path() const { return m_path; }
    const ObjectModel& model() const { return *m_model; }

    // The metadata dictionary. Values may be strings, dates, integers, reals,
    // flags or data; read and written on the store's own connection.
    std::optional<QVariantMap> metadata(GMError* error = nullptr) const;
    bool setMetadata(const QVariantMap& metadata, GMError* error = nullptr);

    static const QString kErrorDomain;

private:
    friend class ManagedObjectContext;
    explicit ObjectStore(std::shared_ptr<const ObjectModel> model);

    // Whether the file is empty or holds a store of this model: the metadata
    // table, only tables the model makes, integer record keys and the column
    // types the store declares, and no other application's id in its header.
    bool isOurs(QString* message);
    bool m_foreign = false; // isOurs() found another program's file
    bool createSchema(QString* message);
    bool loadInto(ManagedObjectContext& context, GMError* error);
    bool write(const std::vector<ManagedObject*>& changed, GMError* error);
    bool reopenWritableIfAllowed();
    GMError makeError(const QString& what) const;

    struct Checkpointer;
    void checkpointInTheBackground();

    std::shared_ptr<const ObjectModel> m_model;
    std::shared_ptr<Checkpointer> m_checkpointer; // while the file logs ahead
    std::unique_ptr<SqliteDatabase> m_db;
    QString m_path;
    QVariantMap m_memoryMetadata;
};
