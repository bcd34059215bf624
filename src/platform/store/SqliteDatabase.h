#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// One SQLite connection, closed when the object goes away. Values reach SQL
// only as bound parameters; identifiers (table and column names) come from the
// program's own model and are quoted with quoteIdentifier().
class SqliteDatabase {
public:
    // Immutable reads a file that nothing changes while it is open: no locks,
    // and no file is made beside it (SQLite's "immutable" URI parameter).
    enum class Mode { ReadWriteCreate, ReadWrite, ReadOnly, Immutable };

    // A prepared statement, finalised when the object goes away.
    class Statement {
    public:
        Statement() = default;
        Statement(Statement&& other) noexcept;
        Statement& operator=(Statement&& other) noexcept;
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        ~Statement();

        bool isValid() const { return m_stmt != nullptr; }

        // Parameters are numbered from 1, as in SQL.
        void bindNull(int index);
        void bindInt64(int index, qint64 value);
        void bindDouble(int index, double value);
        void bindText(int index, const QString& value);
        void bindBlob(int index, const QByteArray& value);

        // Runs one step: true when a row is ready, false when done or failed
        // (check failed()).
        bool step();
        bool failed() const { return m_failed; }
        // Runs to completion; answers false on error.
        bool execute();
        void reset(); // also clears the bindings

        bool columnIsNull(int column) const;
        qint64 columnInt64(int column) const;
        double columnDouble(int column) const;
        QString columnText(int column) const;
        QByteArray columnBlob(int column) const;

    private:
        friend class SqliteDatabase;
        Statement(SqliteDatabase* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
        SqliteDatabase* m_db = nullptr;
        sqlite3_stmt* m_stmt = nullptr;
        bool m_failed = false;
    };

    // Opens (or creates) the database file; answers null with a message (and
    // SQLite's primary result code) on failure.
    static std::unique_ptr<SqliteDatabase> open(const QString& path, Mode mode, QString* error, int* code = nullptr);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // A prepared statement; invalid (with lastError()) when the SQL does not compile.
    Statement prepare(const QString& sql);
    // Runs SQL without parameters (schema, pragmas, transactions).
    bool exec(const QString& sql);

    // Called after every commit in write-ahead-log mode, with the number of
    // pages then in the log. Setting a handler turns off SQLite's own
    // checkpoints after commits: the handler decides when the log is copied
    // into the file. Runs on the committing thread, inside the commit.
    void setLogCommitHandler(std::function<void(int pages)> handler);
    // Makes the statement running on this connection stop soon; callable from any thread.
    void interrupt();

    QString lastError() const { return m_lastError; }
    // SQLite's primary result code of the last failure (SQLITE_CORRUPT, SQLITE_FULL...).
    int lastErrorCode() const { return m_lastErrorCode; }
    bool isReadOnly() const;
    QString path() const { return m_path; }

    static QString quoteIdentifier(const QString& name);

private:
    SqliteDatabase(sqlite3* db, QString path) : m_db(db), m_path(std::move(path)) {}
    void noteError();

    sqlite3* m_db = nullptr;
    QString m_path;
    QString m_lastError;
    int m_lastErrorCode = 0;
    std::function<void(int pages)> m_logCommitHandler;
};
