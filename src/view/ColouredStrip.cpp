/*
 * Builds the scene graph node for a vertex-coloured triangle strip; callers fill in the vertices.
 */
#include "ColouredStrip.h"

#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>

QSGGeometryNode* newColouredStrip(int vertexCount, bool indexed)
{
    auto* node = new QSGGeometryNode;
    // The indexed form starts with no indices, so its caller must allocate them too.
    auto* geometry = indexed ? new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), vertexCount, 0,
                                               QSGGeometry::UnsignedShortType)
                             : new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), vertexCount);
    geometry->setDrawingMode(QSGGeometry::DrawTriangleStrip);
    node->setGeometry(geometry);
    node->setMaterial(new QSGVertexColorMaterial);
    // Deleting the node then frees both.
    node->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
    return node;
}
