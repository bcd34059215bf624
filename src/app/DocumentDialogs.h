#pragma once

#include <QString>

#include <functional>

// What a document asks of the window it is shown in: the save dialog and the
// question whether to save changes before closing. The document window's
// dialogs answer (GMDocumentDialogs); the document keeps the decisions and
// the headless work. Both are non-blocking: the answer comes in a callback,
// possibly after the call has returned. Main thread only.
class DocumentDialogs {
public:
    virtual ~DocumentDialogs() = default;

    // Opens the save dialog over the window (window-modal); once it closes,
    // chosen() gets the file to write, or an empty string when it was
    // cancelled.
    virtual void runSavePanel(std::function<void(const QString& file)> chosen) = 0;

    // The answers to "save the changes before closing?".
    enum class CloseAnswer { Save, Cancel, DontSave };
    // Asks the user that question about the document.
    virtual void askToSaveChanges(std::function<void(CloseAnswer answer)> answered) = 0;
};
