#pragma once

#include <cstdint>

namespace Mirovia {
namespace EngineCore {

class XMLAttr;
class XMLNode;
class XMLTextSink;
struct XMLWriteOptions;

// Turns nodes back into text: CR LF and tabs between nodes when the
// options ask for it, references for the five characters in text and
// attribute values. The tree is walked with an explicit stack, so trees
// built by code deeper than the parser accepts are written too.
class XMLNodeWriter {
 public:
  // Appends node and its subtree; options.tabBase is back to its value on
  // return.
  static void Write(XMLTextSink& sink, const XMLNode& node, XMLWriteOptions& options);
  static void WriteAttribute(XMLTextSink& sink, const XMLAttr& attribute, const XMLWriteOptions& options);

 private:
  static void WriteLineStart(XMLTextSink& sink, const XMLWriteOptions& options, int32_t tabs);
  // Everything of a node up to its children; true when the node still
  // needs its closing part (an element with content).
  static bool WriteOpening(XMLTextSink& sink, const XMLNode& node, XMLWriteOptions& options);
  static void WriteClosing(XMLTextSink& sink, const XMLNode& node, XMLWriteOptions& options);
};

}  // namespace EngineCore
}  // namespace Mirovia
