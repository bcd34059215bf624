#pragma once

class QThreadPool;

// The program's own worker threads, and how far each kind of work stands
// back for the window.
//
// Qt's own image work (smooth scaling, format conversions) splits itself into
// pieces on QThreadPool::globalInstance() and waits for them, on the main
// thread too: anything of the program queued there holds up the window's
// painting. So the program's work runs on pools of its own, one per kind:
//  - Screen: what the window is about to show (the photo's rendition for the
//    screen, the parallel parts of the canvas's drawing);
//  - Background: everything else (the whole photo's decode, the renders and
//    encodes of saves, shares and copies, icons, estimates).
//
// Every worker runs below the main thread, the background ones lowest, so on a
// busy machine the window answers first and the screen's rendition comes
// before the rest. The priority is the thread's own nice value (Linux keeps
// one per thread; QThread::setPriority does nothing under the normal
// scheduler): the process's nice value plus kScreenNice or kBackgroundNice.
// Without privileges a nice value only ever goes up, and a new thread starts
// with the nice value of the thread that made it, so a thread's priority is
// only ever lowered, never raised again.
namespace WorkerThreads {

enum class Kind { Screen, Background };

constexpr int kScreenNice = 4;
constexpr int kBackgroundNice = 10;

// The pool of that kind: as many threads as cores. Made on first use; what is
// queued on it when the application object goes away is dropped and what runs
// is awaited.
QThreadPool* pool(Kind kind);

// Lowers the calling thread to the kind's priority (never raising it) and
// marks it as doing that kind of work. Every body of work on a thread of the
// program's own calls it first; the main thread never does.
void enter(Kind kind);
// enter() for a thread of one of the program's pools, also noting the pool as
// the thread's own; nothing for any other pool, or when the calling thread is
// not one of the pool's (a task taken back by the thread that waits for it).
void enterPool(QThreadPool* pool);

// The kind of work the calling thread does: what it entered; Screen for the
// main thread, Background for any other thread.
Kind currentKind();
// The pool of that kind.
QThreadPool* poolForCurrentThread();
// The program's pool the calling thread is a thread of; null for any other
// thread. A worker that waits for other work gives its place in this pool
// to others meanwhile (QThreadPool::releaseThread).
QThreadPool* currentPool();

// The nice value of the calling thread.
int currentNiceValue();

// Makes the threads of Qt's pool now, from the calling thread (the main
// thread, at start-up, before any worker runs), and keeps them for the life
// of the program: Qt makes a thread of its pool from whichever thread first
// needs one, a lowered worker among them, and the new thread would keep that
// worker's priority while it serves the window's painting.
void prepareQtPool();

} // namespace WorkerThreads
