#include "QMImage.h"

// Lives apart from QMImage.cpp: the render snapshot of a design is the only user.
std::shared_ptr<QMImage> QMImage::renderCopy() const
{
    std::shared_ptr<QMImage> copy(new QMImage);
    copy->m_originalSize = m_originalSize;
    copy->m_opacity = m_opacity;
    copy->m_colorSpace = m_colorSpace;
    copy->m_metadata = m_metadata;
    copy->m_rotation = m_rotation;
    copy->m_crop = m_crop;
    copy->m_pdfRotationDegrees = m_pdfRotationDegrees;
    copy->m_bitmap = m_bitmap; // implicitly shared; nobody writes a loaded bitmap
    copy->m_filters = m_filters;
    copy->m_filtersDirty = true;
    copy->m_isPDF = m_isPDF;
    copy->m_pdfDocument = m_pdfDocument;
    copy->m_pdfPageSize = m_pdfPageSize;
    return copy;
}
