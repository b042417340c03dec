#pragma once
// The tree an exam puts its nodes into: a patient node, its studies, their series. The exam
// knows only this interface; ExamTreeWidget serves a window's QTreeWidget, ExamTreeList keeps
// the nodes for tools and tests.

#include <QString>
#include <QVector>

class QTreeWidget;
class QTreeWidgetItem;

namespace tavren::client {

class ExamTree {
 public:
  virtual ~ExamTree() = default;
  virtual bool hasNode(const QString& key) const = 0;
  // Adds a node under parentKey (a root node for an empty parentKey); false when the parent
  // is not in the tree, and nothing is added then.
  virtual bool addNode(const QString& key, const QString& parentKey, const QString& text, int image) = 0;
  // Makes the node the selected one and collapses it.
  virtual void selectCollapsed(const QString& key) = 0;
};

// The nodes in the order they were added.
class ExamTreeList : public ExamTree {
 public:
  struct Node {
    QString key, parentKey, text;
    int image = 0;
    bool expanded = true;
  };
  bool hasNode(const QString& key) const override;
  bool addNode(const QString& key, const QString& parentKey, const QString& text, int image) override;
  void selectCollapsed(const QString& key) override;

  const QVector<Node>& nodes() const { return nodes_; }
  const QString& selected() const { return selected_; }

 private:
  QVector<Node> nodes_;
  QString selected_;
};

// A window's tree view; the key of a node is kept in its item (Qt::UserRole of column 0).
class ExamTreeWidget : public ExamTree {
 public:
  explicit ExamTreeWidget(QTreeWidget* tree) : tree_(tree) {}
  bool hasNode(const QString& key) const override;
  bool addNode(const QString& key, const QString& parentKey, const QString& text, int image) override;
  void selectCollapsed(const QString& key) override;

  QTreeWidgetItem* item(const QString& key) const;

 private:
  QTreeWidget* tree_;
};

}  // namespace tavren::client
