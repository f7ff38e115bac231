// The domain tree of the left pane as data: items with a text and images,
// children in order, one selected item. The Qt tree mirrors it; the core
// changes it and tells the front end through ManagerUi::TreeChanged.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Images of the tree (indices into the front end's image list).
constexpr int kRootImage = 0;
constexpr int kRootSelectedImage = 1;
constexpr int kDomainImage = 5;
constexpr int kKindImage = 6;
constexpr int kKindSelectedImage = 7;

struct TreeItem {
    std::string text;
    int image = 0;
    int selectedImage = 0;
    TreeItem* parent = nullptr;
    std::vector<std::unique_ptr<TreeItem>> children;
};

class DomainTreeModel {
public:
    // The top-level items (the root "Domain Lists" once loaded).
    const std::vector<std::unique_ptr<TreeItem>>& TopLevel() const { return top_; }
    // Children of `parent`, or the top level for null.
    const std::vector<std::unique_ptr<TreeItem>>& Children(const TreeItem* parent) const;

    // Appends an item at the end of `parent`'s children (null: top level).
    TreeItem* Append(TreeItem* parent, const std::string& text, int image, int selectedImage);
    // Deletes `item` with everything below it; null deletes every item.
    // A selection inside the deleted part is cleared.
    void Delete(TreeItem* item);
    // The first child of `parent` (null: top level) whose text equals
    // `text` with case, or null.
    TreeItem* FindChildItem(const TreeItem* parent, const std::string& text) const;

    TreeItem* Selected() const { return selected_; }
    void Select(TreeItem* item) { selected_ = item; }

    // Whether `item` is still in the tree (front ends hold raw pointers).
    bool Contains(const TreeItem* item) const;

private:
    std::vector<std::unique_ptr<TreeItem>>& ChildList(TreeItem* parent);
    std::vector<std::unique_ptr<TreeItem>> top_;
    TreeItem* selected_ = nullptr;
};

// The name at position `index` (from 0) of a NUL-separated run of `size`
// bytes, or "" when the run has fewer names; the walk stops at the first
// empty name. Returns the number of names walked past.
int GetMultiSzItem(int index, const char* run, size_t size, std::string* out);
