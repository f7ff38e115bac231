// One table model over the document's rows for both views of the right
// pane: the column set of the loaded kind and the texts the core gives a
// row. It shows as many rows as the last fill asked for.
#pragma once
#include <QAbstractTableModel>
#include <QIcon>

#include <string>
#include <vector>

#include "manager/core/document.h"
#include "manager/core/listcolumns.h"

class AccountListModel : public QAbstractTableModel {
public:
    explicit AccountListModel(const ManagerDocument& doc, QObject* parent = nullptr);

    void SetColumns(const std::string& kind);
    const std::vector<ListColumn>& Columns() const { return columns_; }
    void Fill(int count);
    void RefreshRow(int row);
    void DeleteRow(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const ManagerDocument& doc_;
    std::vector<ListColumn> columns_;
    int shown_ = 0;
    QIcon icon_;
};
