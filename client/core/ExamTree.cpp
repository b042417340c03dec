/*
 * Keeps an exam's keyed nodes in a plain list or in a QTreeWidget. Both search linearly by key and
 * return the first match. Adding checks the parent but not the key, so callers ask hasNode first
 * where a key must stay unique.
 */
#include "ExamTree.h"

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>

namespace tavren::client {

bool ExamTreeList::hasNode(const QString& key) const {
  return std::any_of(nodes_.begin(), nodes_.end(), [&](const Node& n) { return n.key == key; });
}

bool ExamTreeList::addNode(const QString& key, const QString& parentKey, const QString& text, int image) {
  if (!parentKey.isEmpty() && !hasNode(parentKey)) return false;
  nodes_.append({key, parentKey, text, image, true});
  return true;
}

void ExamTreeList::selectCollapsed(const QString& key) {
  for (Node& n : nodes_)
    if (n.key == key) {
      // A node starts expanded and stays so until selected here; an unknown key leaves the earlier
      // selection alone.
      n.expanded = false;
      selected_ = key;
      return;
    }
}

QTreeWidgetItem* ExamTreeWidget::item(const QString& key) const {
  if (!tree_) return nullptr;
  // The iterator walks every level, so a series is found under its study as well as a root.
  for (QTreeWidgetItemIterator it(tree_); *it; ++it)
    if ((*it)->data(0, Qt::UserRole).toString() == key) return *it;
  return nullptr;
}

bool ExamTreeWidget::hasNode(const QString& key) const { return item(key) != nullptr; }

bool ExamTreeWidget::addNode(const QString& key, const QString& parentKey, const QString& text, int image) {
  if (!tree_) return false;
  QTreeWidgetItem* parent = nullptr;
  if (!parentKey.isEmpty() && !(parent = item(parentKey))) return false;
  // Constructing the item with its parent or the tree inserts it and hands over ownership.
  auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
  node->setText(0, text);
  node->setData(0, Qt::UserRole, key);
  // The holder's image list gives the pictures; the index stays with the node.
  node->setData(0, Qt::UserRole + 1, image);
  return true;
}

void ExamTreeWidget::selectCollapsed(const QString& key) {
  if (QTreeWidgetItem* node = item(key)) {
    tree_->setCurrentItem(node);
    node->setExpanded(false);
  }
}

}  // namespace tavren::client
