#pragma once
// The program's pictures are SVG; they are drawn at the size the screen needs.

#include <QPixmap>

QPixmap RenderSvg(const QString& resource, QSize size, qreal device_pixel_ratio);
