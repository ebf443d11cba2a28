/*
 * Turns a node and its subtree into text in an XMLTextSink, using an iterative depth-first walk.
 * Write keeps a stack of frames, each holding a node and the index of its next child. WriteOpening
 * writes the start of a node and reports whether that node needs a frame; WriteClosing writes the
 * value and end tag when the frame is popped. Indentation travels in options.tabBase: it is raised
 * when an element with children opens, lowered when that element closes, and restored before Write
 * returns, on failure too.
 */
#include "HighLevel/XML/XMLNodeWriter.h"

#include "HighLevel/XML/XMLAttr.h"
#include "HighLevel/XML/XMLNode.h"
#include "HighLevel/XML/XMLTextSink.h"
#include "HighLevel/XML/XMLWriteOptions.h"
#include "LowLevel/Core/Array.h"

namespace Mirovia {
namespace EngineCore {

namespace {

const XMLEntityTable* EncodingTable(const XMLWriteOptions& options) {
  return options.encodeEntities ? options.entities : nullptr;
}

void WriteAttributes(XMLTextSink& sink, const XMLNode& node, const XMLWriteOptions& options) {
  const uint32_t count = node.GetAttributeCount();
  if (count == 0) return;
  // A space follows the name and each written attribute ends with its own space, so two attributes
  // come out as <a x="1" y="2" >.
  sink.Append(' ');
  for (uint32_t i = 0; i < count; ++i) XMLNodeWriter::WriteAttribute(sink, *node.GetAttributeAt(i), options);
}

}  // namespace

void XMLNodeWriter::WriteAttribute(XMLTextSink& sink, const XMLAttr& attribute, const XMLWriteOptions& options) {
  const String& name = attribute.GetName();
  const String& value = attribute.GetValue();
  // An attribute with neither a name nor a value writes nothing at all.
  if (name.IsEmpty() && value.IsEmpty()) return;
  sink.Append(name);
  if (value.IsEmpty()) {
    // An empty value is written with double quotes, whatever valueQuote holds.
    sink.Append("=\"\" ");
    return;
  }
  sink.Append('=');
  sink.Append(options.valueQuote);
  sink.AppendEncoded(EncodingTable(options), value.GetBuffer(), value.GetCharacterCount());
  sink.Append(options.valueQuote);
  sink.Append(' ');
}

void XMLNodeWriter::WriteLineStart(XMLTextSink& sink, const XMLWriteOptions& options, int32_t tabs) {
  if (!options.newline) return;
  sink.Append("\r\n", 2);
  sink.AppendRepeated('\t', tabs);
}

bool XMLNodeWriter::WriteOpening(XMLTextSink& sink, const XMLNode& node, XMLWriteOptions& options) {
  WriteLineStart(sink, options, options.tabBase);
  switch (node.GetType()) {
    case XMLNode::kProcessingInstruction:
      sink.Append("<?", 2);
      sink.Append(node.GetName());
      WriteAttributes(sink, node, options);
      sink.Append("?>", 2);
      // These kinds have no closing part, so no frame is pushed for them; comment, CDATA and
      // DOCTYPE values are written as they are, without encoding.
      return false;
    case XMLNode::kComment:
      sink.Append("<!--", 4);
      sink.Append(node.GetValue());
      sink.Append("-->", 3);
      return false;
    case XMLNode::kCDATA:
      sink.Append("<![CDATA[", 9);
      sink.Append(node.GetValue());
      sink.Append("]]>", 3);
      return false;
    case XMLNode::kDocType:
      sink.Append("<!DOCTYPE", 9);
      sink.Append(node.GetValue());
      sink.Append('>');
      return false;
    case XMLNode::kDocument:
      return true;
    default:
      break;
  }
  sink.Append('<');
  sink.Append(node.GetName());
  WriteAttributes(sink, node, options);
  // An element with no value and no children closes itself.
  if (node.GetValue().IsEmpty() && node.GetChildCount() == 0) {
    sink.Append("/>", 2);
    return false;
  }
  sink.Append('>');
  if (options.newline && node.GetChildCount() != 0) ++options.tabBase;
  return true;
}

void XMLNodeWriter::WriteClosing(XMLTextSink& sink, const XMLNode& node, XMLWriteOptions& options) {
  if (node.GetType() == XMLNode::kDocument) return;
  const String& value = node.GetValue();
  // The value is written after the children, just before the end tag: an element a with value t
  // and child b becomes <a><b/>t</a> when newlines are off.
  if (!value.IsEmpty()) sink.AppendEncoded(EncodingTable(options), value.GetBuffer(), value.GetCharacterCount());
  const bool grew = options.newline && node.GetChildCount() != 0;
  // The end tag gets one tab fewer than the children, because the opening raised tabBase. With
  // newlines on and tabBase 0, the output is "\r\n<a>", then "\r\n\t<b/>", then "\r\n</a>".
  if (grew) WriteLineStart(sink, options, options.tabBase - 1);
  sink.Append("</", 2);
  sink.Append(node.GetName());
  sink.Append('>');
  if (grew) --options.tabBase;
}

void XMLNodeWriter::Write(XMLTextSink& sink, const XMLNode& node, XMLWriteOptions& options) {
  struct Frame {
    const XMLNode* node;
    uint32_t nextChild;
  };
  Array<Frame, kMemoryXML> stack;
  const int32_t tabBase = options.tabBase;
  // Only nodes whose closing part is still pending get a frame; the document node gets one too, so
  // that its children are walked.
  if (WriteOpening(sink, node, options)) {
    if (stack.Add(Frame{&node, 0}) == Array<Frame>::kInvalidIndex) {
      sink.MarkFailed();
      options.tabBase = tabBase;
      return;
    }
  }
  while (!stack.IsEmpty()) {
    Frame& top = stack[stack.GetCount() - 1];
    // The frame's counter selects the next child; once every child is done, the node is closed and
    // its frame popped.
    if (top.nextChild < top.node->GetChildCount()) {
      const XMLNode* child = top.node->GetChildAt(top.nextChild++);
      // Grown by doubling: code-built trees can be very deep.
      if (WriteOpening(sink, *child, options) &&
          ((stack.GetCount() == stack.GetCapacity() && !stack.Grow(stack.GetCapacity())) ||
           stack.Add(Frame{child, 0}) == Array<Frame>::kInvalidIndex)) {
        // Without room for the walk the text would be wrong: give up on it.
        sink.MarkFailed();
        options.tabBase = tabBase;
        return;
      }
      continue;
    }
    WriteClosing(sink, *top.node, options);
    stack.RemoveAt(stack.GetCount() - 1, 1);
  }
  options.tabBase = tabBase;
}

}  // namespace EngineCore
}  // namespace Mirovia
