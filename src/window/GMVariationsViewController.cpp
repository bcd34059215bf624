#include "GMVariationsViewController.h"

GMVariationsViewController::GMVariationsViewController(WindowController* windowController, QObject* owner)
    : ViewController(kNibName, windowController, owner)
{
}
