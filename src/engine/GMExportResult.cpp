/*
 * Builds a failed answer; a default-constructed result already means success.
 */
#include "GMExportResult.h"

GMExportResult GMExportResult::failed(Failure failure, const QString& reason)
{
    GMExportResult result;
    result.m_failure = failure;
    result.m_reason = reason;
    return result;
}
