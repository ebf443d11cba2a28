/*
 * Tests XMLNode on its own: lookup by name and index, attribute queries, insertion and removal,
 * ownership checks in AddChild and AddAttribute, deep copy, refused allocations, and trees too
 * deep for recursion. Nodes on the stack own everything appended to them and destroy it with
 * themselves. Free nodes from Create must reach XMLNode::Destroy unless a parent adopts them,
 * which NodeHolder handles at scope end. Memory::FailNextAllocations arranges failing allocations
 * so that refused operations can be checked to leave the tree unchanged.
 */
#include "HighLevel/XML/XMLNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HighLevel/XML/XMLDoc.h"
#include "HighLevel/XML/XMLWriteOptions.h"
#include "LowLevel/Core/Memory.h"

using namespace Mirovia::EngineCore;

namespace {

// Copies the first GetCharacterCount() units of the buffer, not up to a terminator.
std::string Text(const String& s) { return std::string(s.GetBuffer(), s.GetCharacterCount()); }

// The names of a node's children, in order.
std::vector<std::string> ChildNames(const XMLNode& node) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < node.GetChildCount(); ++i) names.push_back(Text(node.GetChildAt(i)->GetName()));
  return names;
}

// Owns a free node for the test's duration.
struct NodeHolder {
  // Holds only nodes that end up without a parent; a node adopted by a tree would also be
  // destroyed by its parent.
  explicit NodeHolder(XMLNode* n) : node(n) {}
  ~NodeHolder() { XMLNode::Destroy(node); }
  XMLNode* node;
};

}  // namespace

// ---------------------------------------------------------------------------
// Queries

TEST(XMLNodeTest, NewNodeIsAnEmptyParentlessElement) {
  XMLNode node;
  EXPECT_EQ(node.GetType(), XMLNode::kElement);
  EXPECT_EQ(node.GetParent(), nullptr);
  EXPECT_EQ(node.GetChildCount(), 0u);
  EXPECT_EQ(node.GetAttributeCount(), 0u);
  EXPECT_TRUE(node.GetName().IsEmpty());
  EXPECT_TRUE(node.GetValue().IsEmpty());
}

TEST(XMLNodeTest, GetChildMatchesNullEmptyAndExactNames) {
  XMLNode node;
  // On a node with no children, a null name and an empty name both find nothing.
  EXPECT_EQ(node.GetChild(nullptr), nullptr);
  EXPECT_EQ(node.GetChild(""), nullptr);

  XMLNode* first = node.AppendChild("item", nullptr);
  XMLNode* unnamed = node.AppendChild("", nullptr);
  XMLNode* second = node.AppendChild("Item", nullptr);
  ASSERT_TRUE(first && unnamed && second);
  // A null name takes the first child whatever its name, while "" matches only the unnamed child.
  EXPECT_EQ(node.GetChild(nullptr), first);
  EXPECT_EQ(node.GetChild(""), unnamed);
  EXPECT_EQ(node.GetChild("item"), first);
  EXPECT_EQ(node.GetChild("Item"), second);  // case-sensitive
  EXPECT_EQ(node.GetChild("ITEM"), nullptr);
  // An index equal to the count is past the end.
  EXPECT_EQ(node.GetChildAt(3), nullptr);
}

TEST(XMLNodeTest, GetNextSiblingWalksTheParentsChildren) {
  XMLNode parent;
  XMLNode* a = parent.AppendChild("a", nullptr);
  XMLNode* b = parent.AppendChild("b", nullptr);
  XMLNode* a2 = parent.AppendChild("a", nullptr);
  ASSERT_TRUE(a && b && a2);
  EXPECT_EQ(a->GetNextSibling(nullptr), b);
  // Unlike GetChild, an empty name here accepts any sibling.
  EXPECT_EQ(a->GetNextSibling(""), b);
  EXPECT_EQ(a->GetNextSibling("a"), a2);
  EXPECT_EQ(b->GetNextSibling("b"), nullptr);
  EXPECT_EQ(a2->GetNextSibling(nullptr), nullptr);  // the last child
  EXPECT_EQ(parent.GetNextSibling(nullptr), nullptr);  // no parent
}

TEST(XMLNodeTest, AttributeQueriesAndValues) {
  XMLNode node;
  node.SetValue("own");
  node.AppendAttribute("x", "1");
  node.AppendAttribute("empty", nullptr);
  node.AppendAttribute("x", "2");  // names need not be unique
  ASSERT_EQ(node.GetAttributeCount(), 3u);
  // With duplicate names, the first match wins.
  EXPECT_STREQ(node.GetAttributeValue("x"), "1");
  EXPECT_STREQ(node.GetAttributeValue("empty"), "");
  EXPECT_EQ(node.GetAttributeValue("missing"), nullptr);
  // A null name returns the node's own value, and an empty string when it has none.
  EXPECT_STREQ(node.GetAttributeValue(nullptr), "own");
  // A null name also selects the first attribute.
  EXPECT_EQ(node.GetAttribute(nullptr), node.GetAttributeAt(0));
  EXPECT_EQ(node.GetAttributeAt(3), nullptr);

  XMLNode bare;
  EXPECT_STREQ(bare.GetAttributeValue(nullptr), "");
}

// ---------------------------------------------------------------------------
// Changes

TEST(XMLNodeTest, ElementWithValueRefusesEveryWayOfAddingChildren) {
  XMLNode node;
  node.SetName("e");
  node.SetValue("text");
  XMLNode other;
  other.SetName("o");
  NodeHolder free(XMLNode::Create("free"));

  // Every path for adding a child is refused, copies included, and the free node is left without a
  // parent.
  EXPECT_EQ(node.AppendChild("c", nullptr), nullptr);
  EXPECT_EQ(node.AddChild(free.node), nullptr);
  EXPECT_EQ(node.AppendChildCopy(&other), nullptr);
  EXPECT_EQ(node.InsertChildBefore(nullptr, free.node), nullptr);
  EXPECT_EQ(node.InsertChildAfter(nullptr, free.node), nullptr);
  EXPECT_EQ(node.InsertChildCopyBefore(nullptr, &other), nullptr);
  EXPECT_EQ(node.InsertChildCopyAfter(nullptr, &other), nullptr);
  EXPECT_EQ(node.GetChildCount(), 0u);
  EXPECT_EQ(Text(node.GetValue()), "text");
  EXPECT_EQ(free.node->GetParent(), nullptr);
}

TEST(XMLNodeTest, InsertionsPlaceNodesAroundTheReference) {
  XMLNode parent;
  XMLNode* b = parent.AppendChild("b", nullptr);
  // Nodes from Create are adopted by the insertions below and destroyed with parent.
  XMLNode* a = XMLNode::Create("a");
  XMLNode* c = XMLNode::Create("c");
  XMLNode* end = XMLNode::Create("end");
  XMLNode* tail = XMLNode::Create("tail");
  EXPECT_EQ(parent.InsertChildBefore(b, a), a);
  EXPECT_EQ(parent.InsertChildAfter(b, c), c);
  EXPECT_EQ(parent.InsertChildBefore(nullptr, end), end);  // null reference appends

  XMLNode stranger;
  EXPECT_EQ(parent.InsertChildAfter(&stranger, tail), tail);  // not a child: appends
  EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"a", "b", "c", "end", "tail"}));
  EXPECT_EQ(a->GetParent(), &parent);
  EXPECT_EQ(tail->GetParent(), &parent);
  // A null node is refused even with a valid reference.
  EXPECT_EQ(parent.InsertChildBefore(b, nullptr), nullptr);

  XMLNode source;
  source.SetName("copy");
  source.AppendChild("inner", nullptr);
  XMLNode* before = parent.InsertChildCopyBefore(a, &source);
  XMLNode* after = parent.InsertChildCopyAfter(tail, &source);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"copy", "a", "b", "c", "end", "tail", "copy"}));
  EXPECT_EQ(before->GetParent(), &parent);
  EXPECT_EQ(Text(after->GetChildAt(0)->GetName()), "inner");
  // The copy's inner child has the copy as its parent, not the source.
  EXPECT_EQ(after->GetChildAt(0)->GetParent(), after);
}

TEST(XMLNodeTest, RemovalsDestroyAndReportMisses) {
  XMLNode parent;
  XMLNode* a = parent.AppendChild("a", nullptr);
  parent.AppendChild("b", nullptr);
  a->AppendChild("grandchild", nullptr);
  XMLAttr* x = parent.AppendAttribute("x", "1");
  parent.AppendAttribute("y", "2");

  XMLNode stranger;
  EXPECT_FALSE(parent.RemoveChild(&stranger));
  EXPECT_FALSE(parent.RemoveChild(nullptr));
  EXPECT_FALSE(parent.RemoveChildAt(2));
  // a is destroyed together with its grandchild, so the pointer must not be used afterwards.
  EXPECT_TRUE(parent.RemoveChild(a));
  EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(parent.RemoveChildAt(0));
  EXPECT_EQ(parent.GetChildCount(), 0u);

  // foreign starts free; since the removal below misses, it is still free when AddAttribute adopts
  // it.
  XMLAttr* foreign = XMLAttr::Create("z", "3");
  EXPECT_FALSE(parent.RemoveAttribute(foreign));
  EXPECT_FALSE(parent.RemoveAttribute(nullptr));
  EXPECT_FALSE(parent.RemoveAttributeAt(2));
  EXPECT_TRUE(parent.RemoveAttribute(x));
  EXPECT_EQ(Text(parent.GetAttributeAt(0)->GetName()), "y");
  EXPECT_TRUE(parent.RemoveAttributeAt(0));
  EXPECT_EQ(parent.GetAttributeCount(), 0u);

  // AddAttribute takes the record over, once.
  EXPECT_EQ(parent.AddAttribute(foreign), foreign);
  EXPECT_EQ(parent.AddAttribute(foreign), nullptr);
  EXPECT_EQ(parent.AddAttribute(nullptr), nullptr);
  EXPECT_EQ(parent.GetAttributeCount(), 1u);
}

TEST(XMLNodeTest, AddChildRefusesNodesThatAreOwnedOrWouldMakeACycle) {
  XMLNode root;
  XMLNode* child = root.AppendChild("child", nullptr);
  XMLNode* grandchild = child->AppendChild("grandchild", nullptr);

  XMLNode other;
  // Already owned by root: a second owner would destroy it twice.
  EXPECT_EQ(other.AddChild(child), nullptr);
  // A node cannot hold itself or its ancestors.
  EXPECT_EQ(root.AddChild(&root), nullptr);
  NodeHolder top(XMLNode::Create("top"));
  XMLNode* below = top.node->AppendChild("below", nullptr);
  // below is a descendant of top, so adopting top would create a cycle.
  EXPECT_EQ(below->AddChild(top.node), nullptr);
  // A document node lives inside its document.
  XMLDoc document;
  // Refused because the node is its document's document node.
  EXPECT_EQ(grandchild->AddChild(&document.GetDocumentNode()), nullptr);
  EXPECT_EQ(other.GetChildCount(), 0u);
  EXPECT_EQ(child->GetParent(), &root);
}

TEST(XMLNodeTest, ClearDestroysAttributesAndChildren) {
  XMLNode node;
  node.SetName("keep");
  node.AppendAttribute("a", "1");
  node.AppendChild("c", nullptr)->AppendChild("d", nullptr);
  node.Clear();
  EXPECT_EQ(node.GetAttributeCount(), 0u);
  EXPECT_EQ(node.GetChildCount(), 0u);
  // Clear keeps the node's own name.
  EXPECT_EQ(Text(node.GetName()), "keep");
}

// ---------------------------------------------------------------------------
// Deep copies

TEST(XMLNodeTest, CopyIsDeepAndDropsWhiteOnlyValues) {
  XMLNode source;
  source.SetName("src");
  source.AppendAttribute("a", "1");
  source.AppendAttribute("b", "");
  XMLNode* child = source.AppendChild("child", nullptr);
  child->AppendChild("leaf", "\t");
  child->SetValue(" v ");  // as the parser leaves an element with both
  XMLNode* comment = source.AppendChild("#COMMENT", nullptr);
  comment->SetType(XMLNode::kComment);
  // A value of only blanks, like the "\t" on leaf, is dropped by Copy; " v " survives because it
  // holds a non-white character.
  source.SetValue("  \r\n");

  XMLNode holder;
  XMLNode* target = holder.AppendChild("old", nullptr);
  target->AppendAttribute("stale", "x");
  target->AppendChild("stale", nullptr);
  // Copy replaces the stale attributes and children but keeps the target's place under holder.
  ASSERT_TRUE(target->Copy(source));

  EXPECT_EQ(Text(target->GetName()), "src");
  EXPECT_TRUE(target->GetValue().IsEmpty());
  ASSERT_EQ(target->GetAttributeCount(), 2u);
  EXPECT_EQ(Text(target->GetAttributeAt(0)->GetName()), "a");
  EXPECT_EQ(Text(target->GetAttributeAt(1)->GetName()), "b");
  EXPECT_EQ(ChildNames(*target), (std::vector<std::string>{"child", "#COMMENT"}));
  EXPECT_EQ(Text(target->GetChildAt(0)->GetValue()), " v ");
  EXPECT_TRUE(target->GetChildAt(0)->GetChildAt(0)->GetValue().IsEmpty());
  EXPECT_EQ(target->GetChildAt(1)->GetType(), XMLNode::kComment);
  // The copy is a new tree, linked into its own place.
  EXPECT_NE(target->GetChildAt(0), child);
  EXPECT_EQ(target->GetChildAt(0)->GetParent(), target);
  EXPECT_EQ(target->GetParent(), &holder);
  EXPECT_EQ(target->GetNextSibling(nullptr), nullptr);

  // Copying a node into its own subtree reads the source before changing it.
  source.SetValue("");
  XMLNode* slot = source.AppendChild("slot", nullptr);
  // slot is still empty while the copy is made, so the copied slot has no children and the copy
  // does not contain itself.
  XMLNode* appended = slot->AppendChildCopy(&source);
  ASSERT_NE(appended, nullptr);
  EXPECT_EQ(appended->GetParent(), slot);
  EXPECT_EQ(ChildNames(*appended), (std::vector<std::string>{"child", "#COMMENT", "slot"}));
  EXPECT_EQ(appended->GetChildAt(2)->GetChildCount(), 0u);
  // Copying a descendant into its ancestor leaves source as "slot", whose single child is the copy
  // named "src".
  ASSERT_TRUE(source.Copy(*slot));
  EXPECT_EQ(Text(source.GetName()), "slot");
  EXPECT_EQ(ChildNames(source), (std::vector<std::string>{"src"}));
}

TEST(XMLNodeTest, RefusedMemoryLeavesTheTreeAsItWas) {
  XMLNode node;
  node.AppendChild("kept", nullptr);
  XMLNode source;
  source.SetName("s");

  // Each call arms a failure for the next allocation; 0 clears any failure left over.
  Memory::FailNextAllocations(1);
  EXPECT_EQ(node.AppendChild("lost", nullptr), nullptr);
  Memory::FailNextAllocations(1);
  EXPECT_EQ(node.AppendChildCopy(&source), nullptr);
  Memory::FailNextAllocations(1);
  EXPECT_EQ(node.AppendAttribute("a", "1"), nullptr);
  Memory::FailNextAllocations(1);
  EXPECT_FALSE(node.Copy(source));
  Memory::FailNextAllocations(0);
  EXPECT_EQ(ChildNames(node), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(node.GetAttributeCount(), 0u);
}

// Scripts may build trees far deeper than the parser accepts; copying,
// writing and destroying them must not follow the depth on the stack.
TEST(XMLNodeTest, VeryDeepTreesAreCopiedWrittenAndDestroyedWithoutRecursion) {
  constexpr uint32_t kDepth = 100000;
  XMLNode* root = XMLNode::Create("n");
  ASSERT_NE(root, nullptr);
  XMLNode* node = root;
  for (uint32_t i = 1; i < kDepth; ++i) {
    node = node->AppendChild("n", nullptr);
    ASSERT_NE(node, nullptr);
  }
  node->SetValue("bottom");

  XMLNode* copy = XMLNode::Create();
  ASSERT_TRUE(copy->Copy(*root));
  uint32_t depth = 1;
  for (const XMLNode* walk = copy; walk->GetChildCount() != 0; walk = walk->GetChildAt(0)) ++depth;
  EXPECT_EQ(depth, kDepth);

  XMLWriteOptions options;
  options.newline = false;
  String text;
  XMLNode::ToString(text, copy, options);
  const std::string written = Text(text);
  // Each of the 99999 outer levels adds "<n>" and "</n>", 7 characters, and the innermost
  // "<n>bottom</n>" adds 13, for 700006 in all.
  EXPECT_EQ(written.size(), (kDepth - 1) * (3 + 4) + 3 + 6 + 4);  // <n>...</n>
  // "<n>bottom" starts after 99999 opening tags of 3 characters, at offset 299997.
  EXPECT_EQ(written.find("<n>bottom</n></n>"), size_t{kDepth - 1} * 3);
  // The writer puts tabBase back to 0 even when no newlines are written.
  EXPECT_EQ(options.tabBase, 0);

  // Both trees are free nodes from Create, so each needs its own Destroy.
  XMLNode::Destroy(copy);
  XMLNode::Destroy(root);
}
