#include "Images.h"

#include <QPainter>
#include <QSvgRenderer>

static void LoadResources() {
  // The pictures are compiled into the forms library, which a static link
  // does not register by itself.
  static const bool loaded = [] {
    Q_INIT_RESOURCE(velo_config);
    return true;
  }();
  (void)loaded;
}

QPixmap RenderSvg(const QString& resource, QSize size, qreal device_pixel_ratio) {
  LoadResources();
  QPixmap pixmap(size * device_pixel_ratio);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(resource);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  pixmap.setDevicePixelRatio(device_pixel_ratio);
  return pixmap;
}
