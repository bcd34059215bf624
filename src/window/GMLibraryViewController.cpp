/*
 * Opens the library browser's controller under its fixed view name.
 */
#include "GMLibraryViewController.h"

GMLibraryViewController::GMLibraryViewController(WindowController* windowController, QObject* owner)
    : ViewController(kNibName, windowController, owner)
{
}
