#pragma once
// The grid's model and cell drawing over the window logic's device table.

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <array>
#include <vector>

#include "device_list.h"

class DeviceGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int LinkRole = Qt::UserRole + 1;
  static constexpr QRgb kNewDevice = 0xFFE1EFFB;  // light blue

  explicit DeviceGridModel(const velconfig::DeviceList& devices, QObject* parent = nullptr);

  // Shows the listed rows of the table as they are now.
  void refill();
  // The device of a grid row, or nullptr for the blank row.
  veludps_module* deviceAt(int row) const;
  int listedRows() const { return static_cast<int>(rows_.size()); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct Row {
    std::array<QString, velconfig::kColumnCount> cells;
    veludps_module* device;
    bool marked_new;
  };
  const velconfig::DeviceList& devices_;
  std::vector<Row> rows_;
};

// Link cells: underlined, in the highlight colour, black in the selected row.
class DeviceGridDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
