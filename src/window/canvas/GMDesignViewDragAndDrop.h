#pragma once

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>

class AlertPresenter;
class GMDesignViewController;
class GMTemplate;
class PromisedFileMimeData;
class QDrag;
class QMimeData;
class QMouseEvent;
#include "StableFilePoller.h"
class XSDocument;

// The canvas's exchange of files with other programs.
//
// In: a photo file dropped on the canvas replaces the document's photo (only
// the first of several; a ".framing" file goes the same way). A promised file
// is awaited in a fresh temporary folder until it has stopped changing, with
// the canvas's busy overlay up; the wait has a time limit and ends with the
// window. Drags from inside the application and drops while the design is
// being drawn are refused; image data without a file ends in "Paste Error".
//
// Out: a Ctrl-press on the canvas drags the framed picture out as a promised
// file named like an export, written at the export size and in the format of
// the preferences when the drop target first asks for it.
class GMDesignViewDragAndDrop : public QObject {
    Q_OBJECT
public:
    static constexpr int kDragImageSide = 128;

    // A failed paste or drop is told about through `alerts`.
    GMDesignViewDragAndDrop(GMDesignViewController* canvas, AlertPresenter& alerts);
    ~GMDesignViewDragAndDrop() override;

    // Whether a drag is taken: the copy action, or Qt::IgnoreAction.
    static Qt::DropAction draggingEntered(const QMimeData* data, Qt::DropActions possibleActions,
                                          bool fromInsideApplication, bool designIsDrawing);
    // The drop; false when it is refused.
    bool performDragOperation(const QMimeData* data);

    // The promised file is polled at this interval and given up after the
    // limit (StableFilePoller's defaults; tests shorten both).
    void setPromisePolling(int intervalMilliseconds, int timeLimitMilliseconds);

    // ---- Drag out ----
    // Starts the drag of the framed picture (the Ctrl-press on the canvas).
    void startDragOut(QMouseEvent* event);
    // The data a drag-out offers.
    PromisedFileMimeData* makeDragOutData();
    // The file's name: the export name of the photo's file, or of "Untitled".
    QString promisedFileName() const;
    // Writes the framed picture at the export size of the preferences into the
    // file; returns once it is written (the event loop keeps turning).
    bool writeDragOutFile(const QString& path);
    QString dragSaveFilename() const { return m_dragSaveFilename; }
    // Runs a drag; QDrag::exec unless replaced (tests replace it; an empty
    // executor restores QDrag::exec).
    using DragExecutor = std::function<Qt::DropAction(QDrag* drag)>;
    void setDragExecutor(DragExecutor executor);

private:
    XSDocument* document() const;
    std::shared_ptr<GMTemplate> design() const;
    void checkFileURL(const QString& path, const QString& folder);
    void importPhoto(const QString& path, bool keepFileURL);

    QPointer<GMDesignViewController> m_canvas;
    AlertPresenter& m_alerts;
    QPointer<StableFilePoller> m_poller;
    int m_pollInterval = StableFilePoller::kDefaultIntervalMilliseconds;
    int m_pollLimit = StableFilePoller::kDefaultTimeLimitMilliseconds;
    DragExecutor m_dragExecutor;
    QString m_dragSaveFilename;
};
