#pragma once

#include <QString>

// What became of an export: done, or the kind of failure and the reason in
// plain words (a clause that reads after "It could not be written: "). The
// engine answers these; the application decides what the user is told.
class GMExportResult {
public:
    enum class Failure {
        None,
        NoSize,        // less than a pixel on a side
        TooLarge,      // refused before anything was allocated
        OutOfMemory,   // memory ran out while the picture was drawn
        DrawingFailed, // something drawn could not be had (a photo that failed to decode)
        Cancelled,
        UnknownType,   // not a type the encoders write
        NotLocalFile,
        WriteFailed,   // encoding or writing the file failed (the path and the cause)
    };

    GMExportResult() = default; // done
    static GMExportResult failed(Failure failure, const QString& reason);

    bool ok() const { return m_failure == Failure::None; }
    explicit operator bool() const { return ok(); }
    Failure failure() const { return m_failure; }
    QString reason() const { return m_reason; }
    bool isMemoryFailure() const { return m_failure == Failure::TooLarge || m_failure == Failure::OutOfMemory; }

private:
    Failure m_failure = Failure::None;
    QString m_reason;
};
