/*
 * Keeps the fetched types in a list and the selection as an index into it, with -1 for none.
 * Selecting by type or by index ends in setSelectionIndex(), which signals only a real change;
 * fetch() sets the index itself because the list beneath it is replaced.
 */
#include "GMEFrameTypesController.h"

#include "FrameType.h"
#include "QMBlocksAdditions.h"

GMEFrameTypesController::GMEFrameTypesController(ManagedObjectContext* library, QObject* parent)
    : QObject(parent), m_library(library)
{
    fetch();
}

void GMEFrameTypesController::fetch()
{
    FrameType* selected = lastSelectedObject();
    m_arranged.clear();
    const auto types = fetchObjectsOfEntityNamed(m_library, FrameType::entityName(),
                                                 {SortDescriptor{QStringLiteral("name"), true, {}}}, {});
    for (ManagedObject* object : types.value_or(QList<ManagedObject*>()))
        m_arranged.append(static_cast<FrameType*>(object));
    const int before = m_selection;
    // The type is found again by pointer because its index can move: when a new type sorts ahead
    // of it, 2 becomes 3 and selectionChanged() follows although the type is the same.
    m_selection = selected ? int(m_arranged.indexOf(selected)) : -1;
    emit contentChanged();
    if (before != m_selection)
        emit selectionChanged();
}

QList<FrameType*> GMEFrameTypesController::selectedObjects() const
{
    if (FrameType* type = lastSelectedObject())
        return {type};
    return {};
}

FrameType* GMEFrameTypesController::lastSelectedObject() const
{
    return m_selection >= 0 && m_selection < m_arranged.size() ? m_arranged[m_selection] : nullptr;
}

void GMEFrameTypesController::setSelectedObjects(const QList<FrameType*>& types)
{
    setSelectionIndex(types.isEmpty() ? -1 : int(m_arranged.indexOf(types.last())));
}

void GMEFrameTypesController::setSelectionIndex(int index)
{
    if (index < -1 || index >= m_arranged.size())
        index = -1;
    if (index == m_selection)
        return;
    m_selection = index;
    emit selectionChanged();
}
