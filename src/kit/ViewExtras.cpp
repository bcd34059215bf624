#include "ViewExtras.h"

#include "Rounding.h"

#include <QCursor>
#include <QWidget>

QPointF qm_mouseLocation(const QWidget* widget)
{
    if (!widget)
        return {};
    return widget->mapFromGlobal(QPointF(QCursor::pos()));
}

bool qm_mouseInside(const QWidget* widget)
{
    if (!widget)
        return false;
    return PointInRect(qm_mouseLocation(widget), QRectF(widget->rect()));
}
