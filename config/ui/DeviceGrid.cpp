/*
 * Adapts the DeviceList to a Qt table. refill copies each listed row's cell texts, device pointer
 * and new-device flag into rows_, so the view reads only this snapshot until the next refill. The
 * delegate reads LinkRole to underline and colour link cells.
 */
#include "DeviceGrid.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

#include "main_logic.h"

DeviceGridModel::DeviceGridModel(const velconfig::DeviceList& devices, QObject* parent)
    : QAbstractTableModel(parent), devices_(devices) {}

void DeviceGridModel::refill() {
  beginResetModel();
  rows_.clear();
  // The list is walked with Row(i) until it returns null; shown_count only sizes the reservation.
  rows_.reserve(devices_.shown_count());
  const bool highlight = devices_.HighlightNew();
  for (int i = 0; const velconfig::DeviceEntry* entry = devices_.Row(i); ++i) {
    // A row is marked new only when the list's highlighting is on and the entry itself is flagged
    // as new.
    Row row{{}, entry->record, highlight && entry->is_new};
    for (int column = 0; column < velconfig::kColumnCount; ++column)
      row.cells[column] = QString::fromStdString(velconfig::CellText(*entry->record, column));
    rows_.push_back(std::move(row));
  }
  endResetModel();
}

veludps_module* DeviceGridModel::deviceAt(int row) const {
  return row >= 0 && row < listedRows() ? rows_[row].device : nullptr;
}

int DeviceGridModel::rowCount(const QModelIndex& parent) const {
  // Like the grid it replaces, an empty list still shows one blank row.
  return parent.isValid() ? 0 : std::max(1, listedRows());
}

int DeviceGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : velconfig::kColumnCount;
}

QVariant DeviceGridModel::data(const QModelIndex& index, int role) const {
  // The blank row of an empty list, and any row past the snapshot, return an empty value for every
  // role.
  if (!index.isValid() || index.row() >= listedRows()) return {};
  const Row& row = rows_[index.row()];
  switch (role) {
    case Qt::DisplayRole:
      return row.cells[index.column()];
    case Qt::BackgroundRole:
      return row.marked_new ? QVariant(QColor::fromRgb(kNewDevice)) : QVariant();
    case LinkRole:
      // Link status is decided per cell by IsLinkCell, from the row's device and the column.
      return velconfig::IsLinkCell(row.device, index.column(), true);
    default:
      return {};
  }
}

QVariant DeviceGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= velconfig::kColumnCount)
    return {};
  return QString::fromStdString(devices_.Headers()[section]);
}

void DeviceGridDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // Cells that are not links keep the default style unchanged.
  if (!index.data(DeviceGridModel::LinkRole).toBool()) return;
  option->font.setUnderline(true);
  const QColor link = option->palette.color(QPalette::Highlight);
  option->palette.setColor(QPalette::Text, link);
  option->palette.setColor(QPalette::HighlightedText, Qt::black);
}
