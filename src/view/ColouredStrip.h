#pragma once

class QSGGeometryNode;

// A node drawing one triangle strip of coloured points, owning its geometry
// and material: the waveform's columns, the clip's frame and its level line
// all draw this way. With 16-bit indices when `indexed`.
QSGGeometryNode* newColouredStrip(int vertexCount, bool indexed = false);
