/*
 * Hands the nib name, window controller and owner to ViewController, which does the rest.
 */
#include "GMTemplateControlsViewController.h"

GMTemplateControlsViewController::GMTemplateControlsViewController(WindowController* windowController,
                                                                   QObject* owner)
    : ViewController(kNibName, windowController, owner)
{
}
