/*
 * Passes its nib name, window controller and owner on to ViewController.
 */
#include "GMTemplatesViewController.h"

GMTemplatesViewController::GMTemplatesViewController(WindowController* windowController, QObject* owner)
    : ViewController(kNibName, windowController, owner)
{
}
