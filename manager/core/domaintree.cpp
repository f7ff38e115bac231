/*
 * Holds the tree as nested lists in which each item owns its children, while parent and the
 * selection are plain pointers into that structure. A null parent stands for the top level
 * throughout, which ChildList and Children resolve. Deleting an item frees its whole subtree, so
 * the selection is checked first. The name-list walker at the end is independent of the tree.
 */
#include "manager/core/domaintree.h"

#include <algorithm>
#include <cstring>

namespace {

// An item counts as below itself; a null item is below nothing.
bool Below(const TreeItem* item, const TreeItem* ancestor)
{
    for (; item; item = item->parent) {
        if (item == ancestor) {
            return true;
        }
    }
    return false;
}

// Compares addresses and never reads through `item`, so a pointer to an item already deleted can
// be asked about.
bool ContainsIn(const std::vector<std::unique_ptr<TreeItem>>& list, const TreeItem* item)
{
    for (const auto& child : list) {
        if (child.get() == item || ContainsIn(child->children, item)) {
            return true;
        }
    }
    return false;
}

} // namespace

const std::vector<std::unique_ptr<TreeItem>>& DomainTreeModel::Children(const TreeItem* parent) const
{
    return parent ? parent->children : top_;
}

std::vector<std::unique_ptr<TreeItem>>& DomainTreeModel::ChildList(TreeItem* parent)
{
    return parent ? parent->children : top_;
}

TreeItem* DomainTreeModel::Append(TreeItem* parent, const std::string& text, int image, int selectedImage)
{
    auto item = std::make_unique<TreeItem>();
    item->text = text;
    item->image = image;
    item->selectedImage = selectedImage;
    item->parent = parent;
    TreeItem* raw = item.get();
    ChildList(parent).push_back(std::move(item));
    return raw;
}

void DomainTreeModel::Delete(TreeItem* item)
{
    if (!item) {
        top_.clear();
        selected_ = nullptr;
        return;
    }
    // Must come before the erase: Below climbs the parents of the selected item, which the erase
    // may free.
    if (Below(selected_, item)) {
        selected_ = nullptr;
    }
    auto& list = ChildList(item->parent);
    list.erase(std::remove_if(list.begin(), list.end(), [item](const auto& p) { return p.get() == item; }),
               list.end());
}

TreeItem* DomainTreeModel::FindChildItem(const TreeItem* parent, const std::string& text) const
{
    for (const auto& child : Children(parent)) {
        if (child->text == text) {
            return child.get();
        }
    }
    return nullptr;
}

bool DomainTreeModel::Contains(const TreeItem* item) const
{
    return item && ContainsIn(top_, item);
}

int GetMultiSzItem(int index, const char* run, size_t size, std::string* out)
{
    out->clear();
    size_t at = 0;
    int walked = 0;
    while (at < size && run[at] != '\0') {
        // Bounded by the bytes left, so a run without a final NUL ends at `size`. For "a\0bc\0\0",
        // index 1 gives "bc" and returns 1; index 5 gives "" and returns 2.
        size_t len = strnlen(run + at, size - at);
        if (walked == index) {
            out->assign(run + at, len);
            return walked;
        }
        ++walked;
        at += len + 1;
    }
    return walked;
}
