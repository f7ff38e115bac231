// The right pane's model: texts from AccountRowTexts, headers from the
// column set of the kind.
#include "manager/ui/accountlistmodel.h"

#include <QApplication>
#include <QStyle>

AccountListModel::AccountListModel(const ManagerDocument& doc, QObject* parent)
    : QAbstractTableModel(parent), doc_(doc), icon_(QApplication::style()->standardIcon(QStyle::SP_FileIcon))
{
}

void AccountListModel::SetColumns(const std::string& kind)
{
    beginResetModel();
    columns_ = ListColumnsOfKind(kind);
    shown_ = 0;
    endResetModel();
}

void AccountListModel::Fill(int count)
{
    beginResetModel();
    shown_ = std::max(0, std::min(count, doc_.RowCount()));
    endResetModel();
}

void AccountListModel::RefreshRow(int row)
{
    if (row >= 0 && row < shown_) {
        emit dataChanged(index(row, 0), index(row, std::max(0, columnCount() - 1)));
    }
}

void AccountListModel::DeleteRow(int row)
{
    if (row < 0 || row >= shown_) {
        return;
    }
    beginRemoveRows({}, row, row);
    --shown_;
    endRemoveRows();
}

int AccountListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : std::min(shown_, doc_.RowCount());
}

int AccountListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : std::max<int>(1, static_cast<int>(columns_.size()));
}

QVariant AccountListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        std::vector<std::string> texts = AccountRowTexts(doc_.rows[static_cast<size_t>(index.row())]);
        if (static_cast<size_t>(index.column()) < texts.size()) {
            return QString::fromStdString(texts[static_cast<size_t>(index.column())]);
        }
        return QString();
    }
    if (role == Qt::DecorationRole && index.column() == 0) {
        return icon_;
    }
    return {};
}

QVariant AccountListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    if (section >= 0 && static_cast<size_t>(section) < columns_.size()) {
        return QString::fromUtf8(columns_[static_cast<size_t>(section)].header);
    }
    return QString();
}
